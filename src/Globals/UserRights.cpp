// User identity and rights.
#include "Globals/UserRights.h"

#include <string>

#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "platform/data/ado.h"
#include "platform/data/scoped_connection.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"

namespace Globals {

namespace {

// Answers questions about users from two sources: the security service, which knows identity and
// administrator status, and queries over the user tables, which hold rights and flags. The flag
// checks that take a data source first ask the service for the current user's id and then query
// with it. The checks that take a connection work on a user id given by the caller. The two flag-2
// checks ask different things: one whether nobody in the set has the flag, the other whether
// everybody has it.
constexpr const char* kSecurityProgId = "ORVBase.SecurityInfo";
// The spelling under which IsUserAdministrator creates the same service.
constexpr const char* kSecurityProgIdDirect = "ORVbase.SecurityInfo";

// Turns a data source without a parse object into the "object not set" error before the pointer is
// used.
const std::string& PropsOf(const ORVPAIns::CDataSource& ds) {
  if (!ds.ParseObject()) orv::Raise(orv::err::kObjectNotSet);
  return ds.ParseObject()->PropsString();
}

orv::ObjectRef SecurityServiceInContext() {
  return orv::GetObjectContext().CreateInstance(kSecurityProgId);
}

std::shared_ptr<orv::ado::Recordset> RunText(const std::shared_ptr<orv::ado::Connection>& cn,
                                             const std::string& sql) {
  orv::ado::Command cmd;
  cmd.SetActiveConnection(cn);
  cmd.SetCommandType(orv::ado::adCmdText);
  cmd.SetCommandTimeout(0);
  cmd.SetCommandText(sql);
  return cmd.Execute();
}

// The state is tested before Eof because a closed recordset raises an error when asked for its
// position.
bool HasRows(const std::shared_ptr<orv::ado::Recordset>& rs) {
  return rs && rs->State() == orv::ado::adStateOpen && !rs->Eof();
}

// Compares whole values instead of testing the low bit: 5 counts as set, but 9 does not, although
// its low bit is 1.
bool IsVokeFlag1(int16_t value) { return value == 1 || value == 3 || value == 5 || value == 7; }

}  // namespace

int32_t CurrentUserID(const ORVPAIns::CDataSource& ds) {
  const orv::ObjectRef security = SecurityServiceInContext();
  return security->call("GetCurrentUserID", {orv::Variant(PropsOf(ds))}).to_i4();
}

int16_t IsCurrentUserAdmin(const ORVPAIns::CDataSource& ds) {
  const orv::ObjectRef security = SecurityServiceInContext();
  return security->call("IsAdministrator", {orv::Variant(PropsOf(ds))}).to_i2();
}

int32_t IsUserAdministrator(std::string_view propsText, int32_t userId) {
  const orv::ObjectRef security = orv::CreateObject(kSecurityProgIdDirect);
  return security->call("IsAdministrator", {orv::Variant(propsText), orv::Variant(userId)}).to_i4();
}

void CheckAccess(const ORVPAIns::CDataSource& ds, int32_t lFirst, int32_t lSecond, int32_t lThird,
                 std::string_view sText) {
  const orv::ObjectRef security = SecurityServiceInContext();
  security->call("AccessCheck",
                 {orv::Variant(PropsOf(ds)), orv::Variant(lFirst), orv::Variant(lSecond),
                  orv::Variant(lThird), orv::Variant(true), orv::Variant(sText)});
}

int32_t GetUserItemClassRight(const ORVPAIns::CDataSource& ds, int32_t userId,
                              int32_t itemClassId) {
  orv::ado::ScopedConnection own{ds.Connection()};
  const auto rs = RunText(
      own.get(), "Select FUserItemClassRight From t_UserItemClassRight Where FUserID =" +
                     std::to_string(userId) + " and FItemClassID=" + std::to_string(itemClassId));
  if (!HasRows(rs)) return 0;
  return rs->GetFields().Item("FUserItemClassRight")->Value().to_i4();
}

bool UserFreeOfVokeFlag1(const ORVPAIns::CDataSource& ds) {
  // The id is fetched before the connection is opened, so a failing security service leaves no
  // connection to release.
  const int32_t user_id = CurrentUserID(ds);
  orv::ado::ScopedConnection own{ds.Connection()};
  const auto user =
      RunText(own.get(), "Select FDataVokeType,FPrimaryGroup From t_user Where FUserID =" +
                             std::to_string(user_id));
  if (!HasRows(user)) return true;
  const int16_t user_value = user->GetFields().Item("FDataVokeType")->Value().to_i2();
  const int32_t primary_group = user->GetFields().Item("FPrimaryGroup")->Value().to_i4();
  // Groups have their rows in the same table as users, so the primary group's id is looked up as a
  // FUserID. Without such a row the value 0 is used, which leaves the user's own flag to decide.
  const auto group = RunText(own.get(), "Select FDataVokeType From t_user Where FUserID =" +
                                            std::to_string(primary_group));
  const int16_t group_value =
      HasRows(group) ? group->GetFields().Item("FDataVokeType")->Value().to_i2() : int16_t{0};
  return !IsVokeFlag1(user_value) && !IsVokeFlag1(group_value);
}

bool UserFreeOfVokeFlag2(const ORVPAIns::CDataSource& ds) {
  const int32_t user_id = CurrentUserID(ds);
  // The inner union gathers the user's row and the rows of the user's groups, and the outer filter
  // keeps those with the bit set: 6 & 2 = 2 stays, 5 & 2 = 0 goes. A Null fails the comparison and
  // so counts as not set.
  const std::string batch =
      std::string("declare @UserID nvarchar(40)\r\n") + "select @UserID = '" +
      std::to_string(user_id) + "'\r\n" + "select * from\r\n" + "(\r\n" +
      "Select FName,FDataVokeType,FPrimaryGroup From t_user Where FUserID =@UserID\r\n" +
      "Union \r\n" +
      "Select FName,FDataVokeType,FPrimaryGroup From t_user Where FUserID in (select FGroupID "
      "from t_group where FuseriD=@UserID)\r\n" +
      ")a where FDataVokeType & 2 = 2\r\n";
  orv::ado::ScopedConnection own{ds.Connection()};
  // A single remaining row means that the user or a group has the flag, so only an empty result
  // gives True.
  return !HasRows(RunText(own.get(), batch));
}

bool UserAndGroupsHaveVokeFlag2(const std::shared_ptr<orv::ado::Connection>& cn, int32_t userId) {
  if (!cn) orv::Raise(orv::err::kObjectNotSet);
  const std::string id = std::to_string(userId);
  // In t_Group, FuseriD is the member and FGroupID the group, so the join leads from the member to
  // the group's own row in t_user. The filter is on the group ids; the user's own row is read
  // whatever its id.
  const std::shared_ptr<orv::ado::Recordset> rs =
      cn->Execute("SELECT FuserID,FDataVokeType FROM t_user WHERE FUserID =" + id + " Union " +
                  " SELECT u.FuserID,u.FDataVokeType From t_user u " +
                  " INNER JOIN t_Group g ON u.FUserID = g.FGroupID " +
                  " WHERE g.FGroupID <> 1 AND g.FGroupID != 0 AND g.FuseriD=" + id);
  if (HasRows(rs)) {
    // Going to the last row and back lets the count taken next cover the whole result and puts the
    // loop at the first row.
    rs->MoveLast();
    rs->MoveFirst();
    const int32_t count = rs->RecordCount();
    for (int32_t i = 0; i < count; ++i) {
      const orv::Variant& value = rs->GetFields().Item("FDataVokeType")->Value();
      const int32_t flags = value.is_null() ? 0 : value.to_i4();
      // One row without the bit settles the answer, so the rest are not read. A value of 3 passes
      // (3 & 2 = 2); 4, or a Null taken as 0, ends with False.
      if ((flags & 2) != 2) return false;
      rs->MoveNext();
    }
  }
  // The connection belongs to the caller and stays open, so just the recordset is closed here.
  if (rs && rs->State() == orv::ado::adStateOpen) rs->Close();
  return true;
}

bool VokeFlag2AppliesToUser(std::string_view propsText,
                            const std::shared_ptr<orv::ado::Connection>& cn, int32_t userId) {
  // The administrator test comes first and can end the call before cn is touched; an empty cn
  // raises an error only for other users.
  if (IsUserAdministrator(propsText, userId) != 0) return false;
  return UserAndGroupsHaveVokeFlag2(cn, userId);
}

}  // namespace Globals
