// User identity and rights over the security stand-in and the user tables of a small
// fixture database.
#include <gtest/gtest.h>

#include <string>

#include "Globals/UserRights.h"
#include "globals/globals_fixture.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"
#include "support/error_testing.h"

namespace {

using globals_test::DataSourceFor;
using orvtest::CaughtError;
using orvtest::ErrorOf;

// 0x80070005 is larger than the biggest int32_t, so it is cast to match the signed error numbers
// it is compared with; the result is -2147024891.
constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005u);

// Users 1..12 and groups 101..104 (groups are rows of t_user too). User 1 is the
// administrators' group itself; users 8 and 11 are members of it.
class UserRights : public globals_test::SchemaDatabase {
 protected:
  // The base set-up has to come first, because the inserts below need its database and tables.
  void SetUp() override {
    SchemaDatabase::SetUp();
    // Membership comes from t_Group, while FPrimaryGroup is a separate link: user 10 reaches group
    // 104 through it alone, and user 12 points at 999, which has no row. User 9 has NULL, not 0,
    // as its flag value. The tests below depend on these exact rows, so a changed number can turn
    // a case meaningless without making it fail.
    Run(
        {"insert into t_user (FUserID, FName, FDataVokeType, FPrimaryGroup) values "
         "(1, 'admin', 0, 0), (2, 'plain', 0, 101), (3, 'voke3', 3, 0), (4, 'voke2', 2, 0), "
         "(5, 'voke9', 9, 0), (6, 'inFlag2Group', 0, 102), (7, 'groupLacksBit', 2, 103), "
         "(8, 'adminWithBit', 2, 102), (9, 'nullVoke', NULL, 0), (10, 'primaryFlag1', 0, 104), "
         "(11, 'adminMember', 0, 0), (12, 'primaryWithoutRow', 0, 999), "
         "(101, 'group101', 0, 0), (102, 'group102', 2, 0), (103, 'group103', 0, 0), "
         "(104, 'group104', 1, 0)",
         "insert into t_Group (FGroupID, FUserID) values (101, 2), (102, 6), (103, 7), "
         "(102, 8), (1, 8), (1, 11), (0, 3)",
         "insert into t_UserItemClassRight (FUserID, FItemClassID, FUserItemClassRight) values "
         "(2, 1, 7), (3, 1, 3)",
         "insert into t_AccessControl (FUserID, FObjectType, FObjectID, FAccessMask) values "
         "(2, 89, 5, 3), (101, 89, 0, 1), (0, 89, 0, 7)"});
  }

  // The id is passed as a text so that tests can also put an empty or non-numeric user into the
  // property string.
  std::shared_ptr<ORVPAIns::CDataSource> User(const std::string& user_id) {
    return DataSourceFor(DsnForUser(user_id));
  }
};

// The id from the property string must also be found in t_user. Groups are rows of that table, so
// 101 passes as a user, while 77 is well formed but has no row.
TEST_F(UserRights, CurrentUserIsTheUserOfThePropertyStringAndMustExist) {
  // Without this scope the calls would end in kNoContext before the user is looked at.
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  EXPECT_EQ(Globals::CurrentUserID(*User("2")), 2);
  EXPECT_EQ(Globals::CurrentUserID(*User("101")), 101);
  struct Case {
    const char* what;
    const char* user_id;
    int32_t error;
  };
  // Three different numbers let a caller tell a user that does not exist from an id that is absent
  // or malformed.
  const Case failures[] = {
      {"unknown user", "77", orv::err::kErrNotFound},
      {"no user at all", "", orv::err::kInvalidCall},
      {"not a number", "abc", orv::err::kTypeMismatch},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.what);
    // The whole error is kept, not just its number, because the source must still name the
    // security service after passing through the Globals function.
    const orv::ComError e = CaughtError([&] { Globals::CurrentUserID(*User(c.user_id)); });
    EXPECT_EQ(e.number(), c.error);
    EXPECT_EQ(e.source(), "ORVBase.SecurityInfo");
    // Whatever fails, an unknown user is never taken for an administrator.
    EXPECT_EQ(ErrorOf([&] { Globals::IsCurrentUserAdmin(*User(c.user_id)); }), c.error);
  }
}

// No ObjectContextScope is open in this test. User 2 exists and its own row covers mask 1 on
// object 5, so the same calls succeed inside a scope and kNoContext can only come from the absent
// context.
TEST_F(UserRights, ServicesOfTheCallAreCreatedThroughTheObjectContext) {
  EXPECT_EQ(ErrorOf([&] { Globals::CurrentUserID(*User("2")); }), orv::err::kNoContext);
  EXPECT_EQ(ErrorOf([&] { Globals::IsCurrentUserAdmin(*User("2")); }), orv::err::kNoContext);
  EXPECT_EQ(ErrorOf([&] { Globals::CheckAccess(*User("2"), 89, 5, 1, "x"); }),
            orv::err::kNoContext);
  // IsUserAdministrator creates the service directly.
  EXPECT_NE(Globals::IsUserAdministrator(DsnForUser("2"), 1), 0);
}

// Being group 1 or having a t_Group row for it decides the answer. The flag value of user 8 plays
// no part, and membership of group 0 does not count.
TEST_F(UserRights, AdministratorsAreTheAdministratorsGroupAndItsMembers) {
  struct Case {
    const char* what;
    int32_t user_id;
    bool admin;
  };
  const Case cases[] = {
      {"the group itself", 1, true},       {"a member", 11, true},
      {"a member with flags", 8, true},    {"a plain user", 2, false},
      {"a member of group 0", 3, false},   {"another group", 101, false},
      {"a user without a row", 77, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The property string names user 2 throughout while the id varies, so the answer has to follow
    // the second argument and not the current user.
    EXPECT_EQ(Globals::IsUserAdministrator(DsnForUser("2"), c.user_id) != 0, c.admin);
    // User 77 is left out because IsCurrentUserAdmin raises kErrNotFound for a current user
    // without a row, whereas IsUserAdministrator simply answers no.
    if (c.user_id != 77) {
      orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
      const int16_t current = Globals::IsCurrentUserAdmin(*User(std::to_string(c.user_id)));
      EXPECT_EQ(current != 0, c.admin);
    }
  }
}

TEST_F(UserRights, TheServiceAnswersUnderBothSpellingsOfItsProgramId) {
  for (const char* prog_id : {"ORVBase.SecurityInfo", "ORVbase.SecurityInfo"}) {
    SCOPED_TRACE(prog_id);
    // The object is created directly here, so no context scope is needed. The call by name takes
    // the property string as its one argument and returns the id as a Variant.
    orv::ObjectRef security = orv::CreateObject(prog_id);
    EXPECT_EQ(security->call("GetCurrentUserID", {orv::Variant(DsnForUser("4"))}).to_i4(), 4);
  }
}

// A row grants access when it holds all the bits asked for: mask 3 covers a request for 3 or 1,
// but not for 4, since 3 & 4 is 0. A row with object 0 stands for every object of its type, which
// is how group 101 lets user 2 into object 6 with mask 1.
TEST_F(UserRights, AccessIsGrantedByARowOfTheUserOrOfOneOfItsGroupsHoldingTheWholeMask) {
  struct Case {
    const char* what;
    const char* user_id;
    int32_t type, object, mask;
    bool granted;
  };
  // The group 0 case has a real trap behind it: user 3 is a member of group 0, whose row carries
  // mask 7 for type 89 and would cover the request if that membership counted.
  const Case cases[] = {
      {"own row, whole mask", "2", 89, 5, 3, true},
      {"own row, part of the mask", "2", 89, 5, 1, true},
      {"own row lacks a bit", "2", 89, 5, 4, false},
      {"group row for every object", "2", 89, 6, 1, true},
      {"group row lacks the bit", "2", 89, 6, 2, false},
      {"another object type", "2", 88, 5, 1, false},
      {"group 0 grants nothing", "3", 89, 5, 1, false},
      {"a user without rows", "4", 89, 5, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    // A call that raises nothing yields an error with number 0, so one capture serves both the
    // granted and the refused cases.
    const orv::ComError e = CaughtError(
        [&] { Globals::CheckAccess(*User(c.user_id), c.type, c.object, c.mask, "工资类别 A"); });
    if (c.granted) {
      EXPECT_EQ(e.number(), 0) << e.description();
    } else {
      EXPECT_EQ(e.number(), kAccessDenied);
      EXPECT_EQ(e.source(), "ORVBase.SecurityInfo");
      // The refusal must say what was refused, so the description carries both the caller's own
      // text and the object number.
      EXPECT_NE(e.description().find("工资类别 A"), std::string::npos) << e.description();
      EXPECT_NE(e.description().find("object " + std::to_string(c.object)), std::string::npos);
    }
  }
  // An unknown user gets the not-found error and not access denied, so a wrong identity is not
  // mistaken for a missing right.
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  EXPECT_EQ(ErrorOf([&] { Globals::CheckAccess(*User("77"), 89, 5, 1, ""); }),
            orv::err::kErrNotFound);
}

// A missing pair gives 0 and no error, whether the user has a row for another class, like user 2
// with class 2, or none at all, like 77. The user is an argument here, so no context scope is
// needed.
TEST_F(UserRights, ItemClassRightIsTheStoredValueOrZero) {
  EXPECT_EQ(Globals::GetUserItemClassRight(*ds_, 2, 1), 7);
  EXPECT_EQ(Globals::GetUserItemClassRight(*ds_, 3, 1), 3);
  EXPECT_EQ(Globals::GetUserItemClassRight(*ds_, 2, 2), 0);
  EXPECT_EQ(Globals::GetUserItemClassRight(*ds_, 77, 1), 0);
}

// Flag one is matched against a list of values and not tested as a bit: 9 is 8 + 1 and has the
// lowest bit set, yet user 5 stays free. The primary group's value counts too, so user 10 with
// value 0 is bound through group 104.
TEST_F(UserRights, VokeFlagOneCountsOnlyTheValuesOneThreeFiveAndSeven) {
  struct Case {
    const char* what;
    const char* user_id;
    bool free;
  };
  const Case cases[] = {
      {"nothing set", "2", true},
      {"value 3", "3", false},
      {"value 2", "4", true},
      {"value 9", "5", true},
      {"primary group has value 1", "10", false},
      {"primary group without a row counts as 0", "12", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    EXPECT_EQ(Globals::UserFreeOfVokeFlag1(*User(c.user_id)), c.free);
  }
  // A NULL in the user's own row raises an error here, although a missing row of the primary group
  // is taken as 0. Flag two reads the same NULL as holding no bit.
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  EXPECT_EQ(ErrorOf([&] { Globals::UserFreeOfVokeFlag1(*User("9")); }), orv::err::kInvalidNull);
}

// A security service that names a current user without a row in t_user (the stand-in
// refuses such users, a service of another make may not).
class UserWithoutRow : public orv::Object {
 public:
  std::string type_name() const override { return "SecurityInfo"; }
  const orv::MemberTable* members() const override {
    // The caller gets a pointer to this table, so it is static and outlives the call. Its single
    // method ignores the property string and answers 500, an id the fixture does not insert.
    static const orv::MemberTable table{
        {1,
         "GetCurrentUserID",
         orv::InvokeKind::Method,
         {"sDsn"},
         [](orv::Object&, std::vector<orv::Variant>&) { return orv::Variant(int32_t{500}); }},
    };
    return &table;
  }
};

TEST_F(UserRights, VokeFlagOneDoesNotBindAUserWithoutARow) {
  orv::RegisterClass("ORVBase.SecurityInfo", "",
                     [] { return orv::ObjectRef(std::make_shared<UserWithoutRow>()); });
  // The destructor puts the linked classes back even if a call below throws; otherwise later tests
  // would get 500 as their current user.
  struct Restore {
    ~Restore() { orvsuite::RegisterLinkedClasses(); }
  } restore;
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  // Shows that the replacement is the one answering, since the property string names user 2.
  // Without this check the next two could pass for user 2, who is free of both flags anyway.
  EXPECT_EQ(Globals::CurrentUserID(*User("2")), 500);
  EXPECT_TRUE(Globals::UserFreeOfVokeFlag1(*User("2")));
  EXPECT_TRUE(Globals::UserFreeOfVokeFlag2(*User("2")));
}

// Flag two is the bit with value 2, so 3 holds it and 9 does not. One row with the bit is enough:
// user 6 has 0 but belongs to group 102 with 2, and user 7 has 2 although group 103 has 0.
TEST_F(UserRights, VokeFlagTwoOfTheUserOrAnyOfItsGroupsTakesTheFreedomAway) {
  struct Case {
    const char* what;
    const char* user_id;
    bool free;
  };
  const Case cases[] = {
      {"nothing set", "2", true},
      {"own bit", "4", false},
      {"only one group has the bit", "6", false},
      {"own bit, group lacks it", "7", false},
      {"value 3 holds the bit", "3", false},
      {"value 9 does not", "5", true},
      {"Null holds no bit", "9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    EXPECT_EQ(Globals::UserFreeOfVokeFlag2(*User(c.user_id)), c.free);
  }
}

// Here one row without the bit makes the answer false. User 77 gives true because there is no row
// that lacks it. For user 8 its own row and group 102 both have 2; group 1 has 0 and would turn
// the result false if it were counted.
TEST_F(UserRights, UserAndGroupsHaveFlagTwoOnlyWhenEveryRowHoldsIt) {
  struct Case {
    const char* what;
    int32_t user_id;
    bool all;
  };
  const Case cases[] = {
      {"a user without a row", 77, true},
      {"own bit, group lacks it", 7, false},
      {"own bit, group has it, group 1 does not count", 8, true},
      {"own bit, no groups", 4, true},
      {"no bit", 2, false},
      {"Null counts as 0", 9, false},
      {"only the group has it", 6, false},
  };
  auto cn = orvtest::OpenSqlite(db_path_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Globals::UserAndGroupsHaveVokeFlag2(cn, c.user_id), c.all);
  }
  // The connection belongs to the caller, so it must still be open after the calls.
  EXPECT_EQ(cn->State(), orv::ado::adStateOpen);
  EXPECT_EQ(ErrorOf([&] { Globals::UserAndGroupsHaveVokeFlag2(nullptr, 4); }),
            orv::err::kObjectNotSet);
}

TEST_F(UserRights, VokeFlagTwoNeverAppliesToAnAdministratorAndReadsNoUserRowForOne) {
  auto cn = orvtest::OpenSqlite(db_path_);
  // By its rows user 8 has the flag, but membership of group 1 overrides that. User 4 has it and
  // is no administrator, and user 7 fails because group 103 lacks the bit.
  EXPECT_FALSE(Globals::VokeFlag2AppliesToUser(DsnForUser("2"), cn, 8));
  EXPECT_TRUE(Globals::VokeFlag2AppliesToUser(DsnForUser("2"), cn, 4));
  EXPECT_FALSE(Globals::VokeFlag2AppliesToUser(DsnForUser("2"), cn, 7));

  // With the table renamed, a query on t_user fails. The false answers for 1 and 11 therefore come
  // from the administrator check alone, and the error for user 4 proves that the rename does break
  // the lookup.
  Run({"alter table t_user rename to t_user_gone"});
  EXPECT_FALSE(Globals::VokeFlag2AppliesToUser(DsnForUser("2"), cn, 1));
  EXPECT_FALSE(Globals::VokeFlag2AppliesToUser(DsnForUser("2"), cn, 11));
  EXPECT_NE(ErrorOf([&] { Globals::VokeFlag2AppliesToUser(DsnForUser("2"), cn, 4); }), 0);
}

}  // namespace
