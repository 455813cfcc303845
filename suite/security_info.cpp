// "ORVBase.SecurityInfo": stand-in for the suite's security service (also created under
// the spelling "ORVbase.SecurityInfo"; program ids compare without regard to case).
//
// It keeps nothing itself and answers every question from the database that the caller's
// property string names ("ConnectString"), by these rules:
//
//  * The current user is the property string's "UserID". It must be a row of t_user
//    (FUserID): a property string without "UserID" raises 5, one whose UserID is not a
//    number 13, and a user id without a row 0x80044041. An unknown user is never taken
//    for an administrator or granted anything.
//  * Administrators: the administrators' group is group 1. A user is an administrator
//    when it is that group itself (user id 1) or a member of it (a row of t_Group with
//    FGroupID 1 and its FUserID).
//  * Access: AccessCheck grants when the user, or a group the user belongs to (t_Group)
//    other than group 0, holds a row of t_AccessControl with the object type asked for,
//    the object id asked for or 0 (every object of the type), and every bit of the mask
//    asked for in FAccessMask. Otherwise it raises 0x80070005 (access denied) naming the
//    object, or answers False when the caller asked it not to raise. Administrators pass
//    by the same rule (the demo database grants them the objects they need).
//
// Members (positional arguments, late-bound):
//   GetCurrentUserID(sDsn)                      -> Long: the current user's id
//   IsAdministrator(sDsn, [lUserID])            -> Boolean: whether the current user, or
//                                                  the user lUserID when given, is an
//                                                  administrator (a user given by id needs
//                                                  no row of t_user; without one it is no
//                                                  member of group 1 unless it is group 1)
//   AccessCheck(sDsn, lObjectType, lObjectID, lAccessMask, bRaiseError, sObjectText)
//                                               -> Boolean: True when granted; on refusal
//                                                  raises when bRaiseError is True, else
//                                                  answers False
#include <string>

#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "suite/caller_database.h"
#include "suite/suite_module.h"

namespace orvsuite {

namespace {

constexpr const char* kSource = "ORVBase.SecurityInfo";
constexpr int32_t kAdministratorsGroup = 1;
constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005u);

constexpr const char* kSelectUser = "SELECT FUserID FROM t_user WHERE FUserID = ?";
constexpr const char* kSelectMembership =
    "SELECT FUserID FROM t_Group WHERE FGroupID = ? AND FUserID = ?";
constexpr const char* kSelectGrant =
    "SELECT a.FUserID FROM t_AccessControl a WHERE a.FObjectType = ? "
    "AND (a.FObjectID = ? OR a.FObjectID = 0) AND (a.FAccessMask & ?) = ? "
    "AND (a.FUserID = ? OR a.FUserID IN "
    "(SELECT g.FGroupID FROM t_Group g WHERE g.FUserID = ? AND g.FGroupID <> 0))";

class SecurityInfo : public orv::Object {
 public:
  std::string type_name() const override { return "SecurityInfo"; }
  const orv::MemberTable* members() const override;

  int32_t GetCurrentUserID(const std::string& sDsn) {
    CallerDatabase db(sDsn, kSource);
    return CurrentUser(db, sDsn);
  }

  bool IsAdministrator(const std::string& sDsn, const orv::Variant& user) {
    CallerDatabase db(sDsn, kSource);
    const int32_t user_id = user.is_missing() ? CurrentUser(db, sDsn) : user.to_i4();
    return IsAdmin(db, user_id);
  }

  bool AccessCheck(const std::string& sDsn, int32_t object_type, int32_t object_id, int32_t mask,
                   bool raise_error, const std::string& object_text) {
    CallerDatabase db(sDsn, kSource);
    const int32_t user_id = CurrentUser(db, sDsn);
    if (db.HasRow(kSelectGrant, {object_type, object_id, mask, mask, user_id, user_id})) {
      return true;
    }
    if (!raise_error) return false;
    std::string object =
        "object " + std::to_string(object_id) + " of type " + std::to_string(object_type);
    if (!object_text.empty()) object = "\"" + object_text + "\" (" + object + ")";
    orv::Raise(kAccessDenied, kSource,
               "Access denied: user " + std::to_string(user_id) + " may not use " + object +
                   " with access mask " + std::to_string(mask));
  }

 private:
  static int32_t CurrentUser(CallerDatabase& db, const std::string& sDsn) {
    const std::optional<std::string> text = CallerProperty(sDsn, "UserID", kSource);
    if (!text) orv::Raise(orv::err::kInvalidCall, kSource, "The property string names no user");
    int32_t user_id = 0;
    try {
      user_id = orv::Variant(*text).to_i4();
    } catch (const orv::ComError& e) {
      orv::Raise(e.number(), kSource, "The user id of the property string is not a number");
    }
    if (!db.HasRow(kSelectUser, {user_id})) {
      orv::Raise(orv::err::kErrNotFound, kSource,
                 "User " + std::to_string(user_id) + " is not a user of this database");
    }
    return user_id;
  }

  static bool IsAdmin(CallerDatabase& db, int32_t user_id) {
    if (user_id == kAdministratorsGroup) return true;
    return db.HasRow(kSelectMembership, {kAdministratorsGroup, user_id});
  }
};

orv::ParamInfo Required(const char* name) { return {name, false, orv::Variant::Missing()}; }

const orv::MemberTable* SecurityInfo::members() const {
  static const orv::MemberTable table{
      {1,
       "GetCurrentUserID",
       orv::InvokeKind::Method,
       {Required("sDsn")},
       [](orv::Object& self, std::vector<orv::Variant>& args) {
         return orv::Variant(
             static_cast<SecurityInfo&>(self).GetCurrentUserID(args[0].to_string()));
       }},
      {2,
       "IsAdministrator",
       orv::InvokeKind::Method,
       {Required("sDsn"), {"lUserID", true, orv::Variant::Missing()}},
       [](orv::Object& self, std::vector<orv::Variant>& args) {
         return orv::Variant(
             static_cast<SecurityInfo&>(self).IsAdministrator(args[0].to_string(), args[1]));
       }},
      {3,
       "AccessCheck",
       orv::InvokeKind::Method,
       {Required("sDsn"), Required("lObjectType"), Required("lObjectID"), Required("lAccessMask"),
        Required("bRaiseError"), Required("sObjectText")},
       [](orv::Object& self, std::vector<orv::Variant>& args) {
         return orv::Variant(static_cast<SecurityInfo&>(self).AccessCheck(
             args[0].to_string(), args[1].to_i4(), args[2].to_i4(), args[3].to_i4(),
             args[4].to_bool(), args[5].to_string()));
       }},
  };
  return &table;
}

}  // namespace

ORV_SUITE_CLASS(SecurityInfo, "ORVBase.SecurityInfo", "{8C2D4E61-3A5B-4F79-B0C8-5D1E2F3A4B67}");

}  // namespace orvsuite
