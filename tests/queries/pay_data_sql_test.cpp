// The payroll data statement over a caller-named table: exact texts of the roster and
// data ways for the flag combinations, and what failing look-ups leave.
#include <gtest/gtest.h>

#include "PAEnums/PayDataSql.h"
#include "expected_pieces.h"
#include "payroll_fixture.h"
#include "platform/runtime/error.h"

namespace ORVPAIns::PAEnums {
namespace {

// Expected when the last argument is true. It ends in a comma because the department and group
// columns must follow.
const std::string kFull =
    "Select Distinct a.FItemClassID,a.FNumber,a.FName,a.FItemID FEmployID,b.* ,";
// Expected when the last argument is false. No further columns follow, so it has no trailing comma
// and FROM comes next.
const std::string kShort = "Select Distinct a.FitemID FEmployID,a.FNumber,a.FName ";
// These joins refer to alias b, so they stand after the join that introduces b, and after the
// rights join if there is one.
const std::string kJoins =
    " LEFT OUTER JOIN t_PA_Item d ON b.FItemDepID = d.FItemID "
    " LEFT OUTER JOIN t_PA_department dep ON dep.FItemID = d.FItemID "
    " LEFT OUTER JOIN t_PA_ItemRef u ON b.FEmpGroupID = u.FItemRefID "
    " INNER JOIN t_PA_Personal per ON per.FItemID = b.FItemID "
    " LEFT OUTER JOIN t_PA_Item k ON per.FBankID = k.FItemID AND k.FItemclassId=81 "
    " LEFT OUTER JOIN t_PA_ItemRef m ON per.FEmpGroupID = m.FItemRefID AND m.FType=90 ";

// The database behind db_ comes from the base fixture, and the builder reads periods and filters
// from it. Texts are compared character by character, so the uneven spacing in the expected pieces
// is significant and must not be tidied.
class PayDataSqlText : public orvtest::PayrollSuite {};

TEST_F(PayDataSqlText, RosterWithAndWithoutRights) {
  auto ds = db_->DataSource();
  // The roster way starts from the employees and puts the period into the ON condition of an outer
  // join, so employees without a row for that period stay in the result. The period 2026, 11, 1 is
  // not passed in but looked up for class 1.
  EXPECT_EQ(GetPayDataSql(*ds, 1, 0, 1, "t_PANewData", "", 5, false, false, true, "", "", true),
            kFull + " d.FNumber FDepNumber,d.FName FDepName,u.FName FEmpGroupName  " +
                " FROM t_PA_Item a LEFT OUTER JOIN  " + "t_PANewData" +
                " p ON a.FItemID=p.FEmpID " +
                " and p.Fyear=2026 AND p.FclsID=1 and p.Fperiod=11 AND p.FputNo=1" +
                " INNER JOIN t_PA_Emp b on a.FItemID = b.FItemID And a.FItemClassID=1" + kJoins +
                " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID = 1" +
                " where a.FDetail<>0 ");
  // Class 7 has its own period: 2025, 5, 3. With rights on, the join for user 8 sits between the
  // employee join and the shared joins, and the spacing around the column list, the table name and
  // the where clause changes slightly.
  EXPECT_EQ(GetPayDataSql(*ds, 7, 0, 1, "t_PANewData", "", 8, true, false, true, "", "", true),
            kFull + " d.FNumber FDepNumber,d.FName FDepName,u.FName FEmpGroupName" +
                " FROM t_PA_Item a LEFT OUTER JOIN " + "t_PANewData" + " p ON a.FItemID=p.FEmpID " +
                " and p.Fyear=2025 AND p.FclsID=7 and p.Fperiod=5 AND p.FputNo=3" +
                " INNER JOIN t_PA_Emp b on a.FItemID = b.FItemID And a.FItemClassID=1" +
                orvtest::GroupedRights(8, "") + kJoins +
                " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID = 7" +
                " where a.FDetail<>0  ");
}

TEST_F(PayDataSqlText, DataWayWithAndWithoutRights) {
  auto ds = db_->DataSource();
  // One operand is wrapped in std::string because C++ cannot add two string literals with +.
  const std::string from = " FROM t_PANewData p INNER JOIN t_PA_Item a ON p.FEmpID = a.FItemID " +
                           std::string(
                               " inner join t_PA_Emp b on a.FItemID = b.FItemID And "
                               "a.FItemClassID=1");
  // The data way starts from the payroll rows, so class and period are conditions of the where
  // clause here, not of a join.
  const std::string after_joins =
      " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID = 1" +
      std::string(" where a.FDetail<>0 ") + " AND p.FclsID=1" +
      " AND p.Fyear=2026 AND p.Fperiod=11 AND p.FputNo=1";
  EXPECT_EQ(GetPayDataSql(*ds, 1, 0, 1, "t_PANewData", "", 5, false, false, false, "", "", true),
            kFull + " d.FNumber FDepNumber,d.FName FDepName,u.FName FEmpGroupName  " + from +
                kJoins + after_joins);
  // With rights on, the space moves from after FEmpGroupName to before the comma, besides the
  // added rights join.
  EXPECT_EQ(GetPayDataSql(*ds, 1, 0, 1, "t_PANewData", "", 5, true, false, false, "", "", true),
            kFull + " d.FNumber FDepNumber,d.FName FDepName ,u.FName FEmpGroupName " + from +
                orvtest::GroupedRights(5, "") + kJoins + after_joins);
  // The roster text with rights must stay on one line too, which matches the empty eol given to
  // GroupedRights above.
  EXPECT_EQ(orvtest::LineBreaks(
                GetPayDataSql(*ds, 1, 0, 1, "t_PANewData", "", 5, true, false, true, "", "", true)),
            0u);
}

TEST_F(PayDataSqlText, DataTableIsNamedOnceAsTheJoinedTable) {
  auto ds = db_->DataSource();
  for (bool roster : {true, false}) {
    const std::string text =
        GetPayDataSql(*ds, 1, 0, 1, "t_PAMyData", "", 5, true, true, roster, "", "", false);
    const size_t at = text.find("t_PAMyData");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find("t_PAMyData", at + 1), std::string::npos);
    // The table name has 10 characters and " p " adds 3, which makes the 13 compared here.
    EXPECT_EQ(text.compare(at, 13, "t_PAMyData p "), 0);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind(kShort, 0), 0u);
  }
}

TEST_F(PayDataSqlText, MultiClassKeepsTheSingleIdOnTheRosterJoin) {
  auto ds = db_->DataSource();
  // The list (1,2) goes into the join with the class table, while the payroll join keeps the
  // single id 3. The expected period numbers are all 0.
  const std::string roster =
      GetPayDataSql(*ds, 3, 0, 1, "t_PANewData", "", 5, false, false, true, "(1,2)", "", false);
  EXPECT_EQ(roster,
            kShort + " FROM t_PA_Item a LEFT OUTER JOIN  t_PANewData p ON a.FItemID=p.FEmpID " +
                " and p.Fyear=0 AND p.FclsID=3 and p.Fperiod=0 AND p.FputNo=0" +
                " INNER JOIN t_PA_Emp b on a.FItemID = b.FItemID And a.FItemClassID=1" + kJoins +
                " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID IN " + "(1,2)" +
                " where a.FDetail<>0 ");
  // In the data way the list replaces the single id in both places, so -2 does not appear in the
  // expected ending.
  const std::string data =
      GetPayDataSql(*ds, -2, 0, 1, "t_PANewData", "", 5, false, false, false, "(1,2)", "", false);
  EXPECT_TRUE(
      data.ends_with(" inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID IN "
                     "(1,2) where a.FDetail<>0  AND p.FclsID IN (1,2) AND p.Fyear=0 AND "
                     "p.Fperiod=0 AND p.FputNo=0"))
      << data;
  // A list of one space is not the same as an empty one: it drops the class join altogether,
  // whereas an empty list gives a join on the single id.
  const std::string no_list =
      GetPayDataSql(*ds, 3, 0, 1, "t_PANewData", "", 5, false, false, false, " ", "", false);
  EXPECT_EQ(no_list.find("t_PA_ItemClsV"), std::string::npos);
  EXPECT_EQ(no_list.find("FclsID IN"), std::string::npos);
}

TEST_F(PayDataSqlText, PeriodConditionReplacesTheFixedOneInTheDataWay) {
  auto ds = db_->DataSource();
  const std::string text = GetPayDataSql(*ds, 1, 0, 1, "t_PANewData", "", 5, false, false, false,
                                         "", "p.FYear >= 2025", false);
  EXPECT_TRUE(text.ends_with(" AND p.FclsID=1 AND ( p.FYear >= 2025) ")) << text;
  // The search is case-sensitive, so the caller's own p.FYear does not match and a hit could come
  // just from the fixed period condition.
  EXPECT_EQ(text.find("p.Fyear="), std::string::npos);
}

TEST_F(PayDataSqlText, FilterConditionAndSortOnlyWithAFilterId) {
  auto ds = db_->DataSource();
  // Filter id 0 gives the text without condition or sort, which the next two checks build on.
  const std::string base =
      GetPayDataSql(*ds, 1, 0, 1, "t_PANewData", "", 5, false, true, true, "", "", false);
  EXPECT_EQ(base.find("ORDER BY"), std::string::npos);
  // Without a filter id the extra condition x=1 is ignored.
  EXPECT_EQ(GetPayDataSql(*ds, 1, 0, 1, "t_PANewData", "x=1", 5, false, true, true, "", "", false),
            base);
  // The order is fixed: the stored filter's condition, then the caller's condition, then the sort,
  // since ORDER BY must end the statement.
  EXPECT_EQ(
      GetPayDataSql(*ds, 1, 1, 1, "t_PANewData", "x=1", 5, false, true, true, "", "", false),
      base + " AND ( (a.FNumber  <> 'E002') )" + " AND ( x=1 )" + " ORDER BY a.FNumber  DESC");
  // Filter 2 contributes a sort but no condition, so ORDER BY follows the period directly.
  const std::string data =
      GetPayDataSql(*ds, 1, 2, 1, "t_PANewData", "", 5, false, true, false, "", "", false);
  EXPECT_TRUE(
      data.ends_with(" AND p.FclsID=1 AND p.Fyear=2026 AND p.Fperiod=11 AND "
                     "p.FputNo=1 ORDER BY d.FNumber , a.FNumber  DESC"))
      << data;
}

TEST_F(PayDataSqlText, FailingLookUpsAreSkipped) {
  // Clears any earlier error so that the final check speaks for this call alone.
  orv::ClearErr();
  CDataSource unusable;
  // A look-up that fails leaves its piece empty or 0 and the building goes on. The employee
  // table's name is missing, which leaves two spaces before b, and the period is 0, 0, 0. Filter 1
  // adds neither condition nor sort, yet x=1 is still appended because a filter id was given. The
  // payroll table's name is empty because the caller passed it so.
  EXPECT_EQ(GetPayDataSql(unusable, 1, 1, 1, "", "x=1", 5, false, true, false, "", "", false),
            kShort + " FROM " + " p INNER JOIN t_PA_Item a ON p.FEmpID = a.FItemID " +
                " inner join  b on a.FItemID = b.FItemID And a.FItemClassID=1" + kJoins +
                " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID = 1" +
                " where a.FDetail<>0 " + " AND p.FclsID=1" +
                " AND p.Fyear=0 AND p.Fperiod=0 AND p.FputNo=0" + " AND ( x=1 )");
  // The failed look-ups must not leave an error number behind for the caller.
  EXPECT_EQ(orv::Err().number, 0);
}

}  // namespace
}  // namespace ORVPAIns::PAEnums
