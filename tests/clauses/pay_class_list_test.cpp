// Payroll class lists: all single classes, and the single classes of a saved filter that
// the current user may access through t_AccessControl.
#include <gtest/gtest.h>

#include <string>

#include "PAEnums/PayClassList.h"
#include "clauses/clause_database.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"
#include "suite/suite_module.h"
#include "support/error_testing.h"

namespace ORVPAIns::PAEnums {
namespace {

using orvtest::ClauseDatabase;
using orvtest::IdSet;

class PayClassList : public orvtest::ClauseSuite<> {
 protected:
  static void SetUpTestSuite() {
    orvsuite::RegisterLinkedClasses();
    ClauseSuite::SetUpTestSuite();
    // Filter 1 chooses classes 1, 2, 3 (combined) and 4; filter 2 only the combined class.
    db_->Run(
        {"INSERT INTO t_PAFilterPama (FFilterID, FClsID) VALUES (1, 4), (1, 3), (1, 1), "
         "(1, 2), (2, 3)",
         // User 2: class 2; a mask without bit 1 on class 4; another object type.
         // Group 100 (users 2, 3): every class. User 5: object id 0. Group 0 (user 6)
         // is never a group. User 4: classes 1 and 3.
         "INSERT INTO t_AccessControl (FUserID, FObjectType, FObjectID, FAccessMask) VALUES "
         "(2, 89, 2, 1), (2, 89, 4, 2), (2, 90, 1, 1), (7, 89, 1, 6), (7, 88, 0, 1), "
         "(100, 89, 0, 3), (5, 89, 0, 1), (0, 89, 0, 1), (4, 89, 1, 5), (4, 89, 3, 1)"});
  }
};

TEST_F(PayClassList, AllSingleClassesAscending) {
  EXPECT_EQ(GetPayClassList(*db_->DataSource()), " ( 1,2,4 ) ");
  db_->Run({"UPDATE T_PA_pama SET FMulti = 1"});
  const std::string none = GetPayClassList(*db_->DataSource());
  db_->Run({"UPDATE T_PA_pama SET FMulti = 0 WHERE FClsID <> 3"});
  EXPECT_EQ(none, "");
  // The list works after IN in a statement.
  EXPECT_EQ(db_->Ids("select FClsID from T_PA_pama where FClsID IN" +
                     GetPayClassList(*db_->DataSource())),
            (IdSet{1, 2, 4}));
}

TEST_F(PayClassList, FilterClassesTheCurrentUserMayAccess) {
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  struct Case {
    const char* what;
    int32_t user;
    int32_t filter;
    std::string expected;
  };
  const Case cases[] = {
      {"administrator", 1, 1, " ( 1,2,4 ) "},
      {"member of the administrators' group", 8, 1, " ( 1,2,4 ) "},
      {"grant through a group, and a mask without bit 1 or another type gives nothing", 2, 1,
       " ( 1,2,4 ) "},
      {"object id 0 of a group grants every class", 3, 1, " ( 1,2,4 ) "},
      {"object id 0 of the user itself", 5, 1, " ( 1,2,4 ) "},
      {"group 0 is never a group", 6, 1, ""},
      {"a combined class never counts", 4, 1, " ( 1 ) "},
      {"masks without bit 1 and other object types", 7, 1, ""},
      {"only combined classes", 1, 2, ""},
      {"a filter without classes", 1, 3, ""},
      {"a filter without classes for a user", 5, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GetFilterPayClassList(*db_->DataSourceForUser(c.user), c.filter), c.expected);
  }
}

TEST_F(PayClassList, GrantsOfTheUserAloneWhenItsGroupGrantsNothing) {
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  db_->Run({"DELETE FROM t_AccessControl WHERE FUserID = 100"});
  const std::string own = GetFilterPayClassList(*db_->DataSourceForUser(2), 1);
  db_->Run(
      {"INSERT INTO t_AccessControl (FUserID, FObjectType, FObjectID, FAccessMask) VALUES "
       "(100, 89, 0, 3)"});
  EXPECT_EQ(own, " ( 2 ) ");
}

TEST_F(PayClassList, SecurityErrorsReachTheCaller) {
  // Outside a host call there is no object context to create the security service in.
  EXPECT_EQ(orvtest::ErrorOf([&] { GetFilterPayClassList(*db_->DataSource(), 1); }),
            orv::err::kNoContext);
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  // A current user without a row of t_user.
  EXPECT_EQ(orvtest::ErrorOf([&] { GetFilterPayClassList(*db_->DataSourceForUser(999), 1); }),
            orv::err::kErrNotFound);
}

}  // namespace
}  // namespace ORVPAIns::PAEnums
