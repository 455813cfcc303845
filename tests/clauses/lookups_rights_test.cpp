// The filter look-ups (language, employee type, leave-date condition, braces) and the data
// rights pieces (rights batch, department lists, right type) on the fixture database.
#include <gtest/gtest.h>

#include <string>

#include "PAEnums/DataRights.h"
#include "PAEnums/FilterLookups.h"
#include "clauses/clause_database.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "support/error_testing.h"

namespace ORVPAIns::PAEnums {
namespace {

using orvtest::ClauseDatabase;
using orvtest::IdSet;
using orvtest::kLi;
using orvtest::kONeil;
using orvtest::kQian;
using orvtest::kWang;
using orvtest::kZhang;
using orvtest::kZhao;

// Adds a set of filters to the fixture database. They cover the types 1, 2 and 3, a Null type, a
// zero and the unlisted type 7, so the tests can tell a stored odd value from a missing one.
class ClauseLookups : public orvtest::ClauseSuite<> {
 protected:
  // This hides the base class function of the same name, so the base must be called explicitly,
  // and first: it makes db_ usable for the insert. The rows are added once per suite and shared by
  // its tests.
  static void SetUpTestSuite() {
    ClauseSuite::SetUpTestSuite();
    db_->Run(
        {"INSERT INTO t_PAFilter (FFilterID, FName, FEmpType) VALUES (1, 'employed', 1), "
         "(2, 'left', 2), (3, 'all', 3), (4, 'null type', NULL), (5, 'zero', 0), "
         "(6, 'odd', 7)"});
  }
};

// The stored spelling is returned untouched, so "cht" is not turned into upper case. A value made
// only of blanks counts as blank and gives the default.
TEST_F(ClauseLookups, LanguageIsReadAsStoredAndBlankMeansChs) {
  EXPECT_EQ(GetLanguageID(*db_->DataSource("EN")), "EN");
  EXPECT_EQ(GetLanguageID(*db_->DataSource("cht")), "cht");
  EXPECT_EQ(GetLanguageID(*db_->DataSource("")), "CHS");
  EXPECT_EQ(GetLanguageID(*db_->DataSource("{   }")), "CHS");
}

// A missing setting is an error, unlike a blank one, which falls back to CHS. The two errors
// differ: no parser object at all, or a parser whose text has no Language key.
TEST_F(ClauseLookups, LanguageWithoutParserOrKeyRaises) {
  CDataSource bare;
  EXPECT_EQ(orvtest::ErrorOf([&] { GetLanguageID(bare); }), orv::err::kObjectNotSet);
  auto parser = std::make_shared<CParse>();
  parser->ParseString("UserID=1;");
  CDataSource no_language;
  no_language.SetParseObject(parser);
  EXPECT_EQ(orvtest::ErrorOf([&] { GetLanguageID(no_language); }), orv::err::kInvalidCall);
}

// A Null type and an id without a row, such as 99, both give 0, the same as a stored 0, so a
// caller cannot tell them apart. The type is not checked against a range: 7 comes back as 7. A
// negative id gives -1.
TEST_F(ClauseLookups, EmployeeTypeOfAFilter) {
  auto ds = db_->DataSource();
  struct Case {
    int32_t filter;
    int32_t type;
  };
  const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 0}, {6, 7}, {99, 0}, {-5, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(GetFilterEmpType(*ds, c.filter), c.type);
  }
}

TEST_F(ClauseLookups, ANegativeFilterIdTouchesNoDatabase) {
  // A data source without a connection string fails as soon as a connection is asked for.
  auto parser = std::make_shared<CParse>();
  parser->ParseString("Language=CHS;");
  CDataSource no_database;
  no_database.SetParseObject(parser);
  EXPECT_EQ(GetFilterEmpType(no_database, -5), -1);
  // The counter-check: with an id that is not negative the same source does fail, so the -1 above
  // was reached without asking for a connection.
  EXPECT_EQ(orvtest::ErrorOf([&] { GetFilterEmpType(no_database, 1); }), orv::err::kInvalidCall);
  EXPECT_EQ(GetLeaveDateCondition(no_database, -1),
            " And ( datediff(day, b.fLeavedate,getdate())<=0 or b.fLeavedate is null ) ");
}

// The arguments are filter ids, which the seeded rows map to types. Only types 2 and 3 change the
// condition; Null, 0, 7, an unknown filter and a negative id all fall back to the employed.
TEST_F(ClauseLookups, LeaveDateConditionByEmployeeType) {
  auto ds = db_->DataSource();
  const std::string employed =
      " And ( datediff(day, b.fLeavedate,getdate())<=0 or b.fLeavedate is null ) ";
  // datediff counts from the leave date to today, so someone leaving today gives 0 and still
  // counts as employed. With a Null leave date the comparison is not true, which is why the
  // employed condition has to ask for Null separately.
  const std::string left = " And ( datediff(day, b.fLeavedate,getdate())>0 ) ";
  EXPECT_EQ(GetLeaveDateCondition(*ds, 1), employed);
  EXPECT_EQ(GetLeaveDateCondition(*ds, 2), left);
  EXPECT_EQ(GetLeaveDateCondition(*ds, 3), " ");
  for (int32_t other : {4, 5, 6, 99, -5}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(GetLeaveDateCondition(*ds, other), employed);
  }
}

TEST_F(ClauseLookups, LeaveDateConditionsSelectTheEmployedTheLeftAndEveryone) {
  // Employee 103 left in 2022; 104 leaves in 2999; the others have no leave date.
  auto ds = db_->DataSource();
  auto select = [&](int32_t filter) {
    return db_->Ids(ClauseDatabase::PayrollStatement(GetLeaveDateCondition(*ds, filter)));
  };
  EXPECT_EQ(select(1), (IdSet{kZhang, kONeil, kWang, kZhao, kQian}));
  EXPECT_EQ(select(2), (IdSet{kLi}));
  EXPECT_EQ(select(3), ClauseDatabase::Everyone());
}

// Braces are removed singly, without regard to pairs or order, so "}{" becomes empty. Blanks
// around other text are kept, and a text of blanks alone comes back as it was.
TEST(RemoveBraces, RemovesEveryBraceUnlessTheTextIsBlank) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"{3C9A7E52-1F4B}", "3C9A7E52-1F4B"},
      {"{{a}b}", "ab"},
      {"}{", ""},
      {"no braces", "no braces"},
      {"   ", "   "},
      {"", ""},
      {" {x} ", " x "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RemoveBraces(c.text), c.expected);
  }
}

// An empty subclass gives these tests a suite of their own, with the inherited set-up run again
// for it.
class DataRights : public ClauseLookups {};

// The user id is needed twice: once to find the user's groups and once, through the Union, to add
// the user as a holder of rights alongside them. The negative id checks that both places take the
// number with its sign.
TEST_F(DataRights, RightsBatchNamesTheUserInBothPlaces) {
  const std::string sql = GetRightTempTableSql(5);
  EXPECT_EQ(sql,
            "set nocount on  SELECT FGROUPUSERID INTO #GROUP FROM(  SELECT FGroupID AS "
            "FGROUPUSERID   FROM t_Group WHERE FGroupID <> 0 And FUserID=5  Union  SELECT 5  AS "
            "FGROUPUSERID) A  SELECT DISTINCT r.FitemID,r.ftype  INTO #tempRight FROM  (  SELECT "
            "a.fitemid ,b.ftype   FROM t_pa_item a   INNER JOIN ( SELECT "
            "a.Fnumber,ir.fuserid,ir.fitemid ,ir.ftype   FROM t_paitemright ir   INNER JOIN "
            "t_pa_item a   ON ir.FItemID=a.FitemID AND ir.Ftype=2 ) b   ON a.fnumber=b.fnumber "
            "OR a.fnumber LIKE b.fnumber+'.%'   INNER JOIN #GROUP ON #GROUP.FGROUPUSERID=b.fuserid "
            "  Union All   SELECT fitemid ,ftype From t_paitemright   INNER JOIN #GROUP ON "
            "#GROUP.FGROUPUSERID=t_paitemright.fuserid   Where ftype = 1) r  ");
  EXPECT_NE(GetRightTempTableSql(-12).find("FUserID=-12  Union  SELECT -12  AS FGROUPUSERID"),
            std::string::npos);
}

TEST_F(DataRights, RightsBatchMaterialisesTheUsersRightsOnItsConnection) {
  auto cn = db_->Open();
  // The batch leaves its results in # temp tables, which belong to the connection that made them,
  // so the queries below must run on this same cn.
  cn->Execute(GetRightTempTableSql(2));
  auto ids = [&](const std::string& sql) {
    IdSet out;
    auto rs = cn->Execute(sql);
    if (rs)
      for (const auto& row : rs->Rows()) out.insert(row[0].to_i4());
    return out;
  };
  // User 2 is in group 100 (group 0 is never a group): department 01.01 with 01.01.03
  // from its own right, employee 105 through the group; department 02 of group 0 stays out.
  EXPECT_EQ(ids("select FGROUPUSERID from #GROUP"), (IdSet{2, 100}));
  // The user's own right names 11, number 01.01. The batch adds numbers like 01.01.%, which brings
  // in 12, number 01.01.03. Type 1 rights are taken as they are, without descendants.
  EXPECT_EQ(ids("select FitemID from #tempRight where ftype = 2"), (IdSet{11, 12}));
  EXPECT_EQ(ids("select FitemID from #tempRight where ftype = 1"), (IdSet{kZhao}));
  cn->Close();
}

// The department asked for heads the list even if it has no row, as 999 shows, so the text after
// IN is never an empty pair of brackets.
TEST_F(DataRights, DepartmentSubtreeLists) {
  auto cn = db_->Open();
  EXPECT_EQ(GetDeptSubtreeList(*cn, 10), " ( 10,11,12,13 ) ");
  EXPECT_EQ(GetDeptSubtreeList(*cn, 11), " ( 11,12 ) ");
  EXPECT_EQ(GetDeptSubtreeList(*cn, 12), " ( 12 ) ");
  EXPECT_EQ(GetDeptSubtreeList(*cn, 999), " ( 999 ) ");
  // Only detail descendants: 11 (01.01) is no detail department; 10 itself stays first.
  EXPECT_EQ(GetDetailDeptSubtreeList(*cn, 10), " ( 10,12,13 ) ");
  EXPECT_EQ(GetDetailDeptSubtreeList(*cn, 11), " ( 11,12 ) ");
  // Clearing the detail flag of 12 takes it out of the list of 11. The fixture is shared with
  // other tests, so the flag is put back two lines below; EXPECT rather than ASSERT in between
  // lets that happen even after a mismatch.
  cn->Execute("UPDATE t_PA_Item SET FDetail = 0 WHERE FItemID = 12");
  EXPECT_EQ(GetDetailDeptSubtreeList(*cn, 11), " ( 11 ) ");
  cn->Execute("UPDATE t_PA_Item SET FDetail = 1 WHERE FItemID = 12");
  // The list works after IN in a payroll statement.
  EXPECT_EQ(db_->Select("b.FItemDepID IN" + GetDeptSubtreeList(*cn, 11)), (IdSet{kZhang, kWang}));
  cn->Close();
}

// The result is 1 for an employee right, 2 for a department right and -1 for neither, with rights
// of the user's groups counted as the user's own.
TEST_F(DataRights, RightTypeOfUsersAndTheirGroups) {
  auto ds = db_->DataSource();
  EXPECT_EQ(GetUserRightType(*ds, 5), 2);   // only a department right
  EXPECT_EQ(GetUserRightType(*ds, 3), 1);   // an employee right through group 100
  EXPECT_EQ(GetUserRightType(*ds, 6), -1);  // group 0 holds department 02: not a group
  EXPECT_EQ(GetUserRightType(*ds, 7), -1);  // only a right of another type
  EXPECT_EQ(GetUserRightType(*ds, 4), 1);
  EXPECT_EQ(GetUserRightType(*ds, 999), -1);
  // Both types: whichever the database returns first.
  const int32_t both = GetUserRightType(*ds, 2);
  // User 2 holds both types and no order is defined between them, so the expected value is read
  // from the database with the same selection instead of being fixed as 1 or 2.
  auto first = db_->Ids(
      "select ftype from (select distinct ftype from t_paitemright where fuserid in (select "
      "FGroupID From t_Group where FGroupID <> 0 And FUserID = 2 ) or fuserid = 2) limit 1");
  // This has to be an ASSERT: the next line dereferences begin(), which is undefined on an empty
  // set.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(both, *first.begin());
}

}  // namespace
}  // namespace ORVPAIns::PAEnums
