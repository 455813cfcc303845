// The payroll employee statement: exact texts of the roster and data ways for the flag
// combinations, the period and class from the caller's parameters, the cost-centre
// column by language, and what failing look-ups leave.
#include <gtest/gtest.h>

#include "PAEnums/PayEmpSql.h"
#include "expected_pieces.h"
#include "payroll_fixture.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"

namespace ORVPAIns::PAEnums {
namespace {

using orvtest::kCrLf;
using orvtest::kStillEmployed;

// Aliases d, dep, u1, u2 and u3 come from the tables that Joins adds, so this list is usable only
// in a statement that carries those joins. The full column list puts it after kHead.
const std::string kColumns =
    "d.Fnumber FdepNumber,dep.FDepMemoryCode, d.FName FdepName,d.FFullName FdepFullName,"
    "u1.FName FPreparerName,u2.FName FCheckerName,u3.FName FReCheckerName";
// Start of the full column list, taken when the last flag of GetPayEmpSql is true. The trailing
// comma belongs to it because kColumns follows.
const std::string kHead = "Select Distinct a.FItemClassID,a.FNumber,a.FName,b.* ,p.FClsid,";
// Start of the short column list, taken when the last flag is false. It ends in a blank, and the
// FROM part opens with one, so the exact texts have two blanks before FROM.
const std::string kShort = "Select Distinct a.FitemID,a.FNumber,a.FName,p.FClsid ";
// The cost-centre column for CHS. The language cases below expect the same column for a blank or
// unknown language.
const std::string kCostCHS = " hbpc.FName AS FCostCenterName ";

// The eleven joins after the rights join; `department` is the first, `eol` follows each.
std::string Joins(const std::string& department, const std::string& eol) {
  std::string s;
  // The order is part of the expected text and also follows the aliases: dep needs d, hbpc needs
  // tpid, hbir needs hbpc and hbi needs hbir. Moving an entry ahead of the one it refers to would
  // break both.
  for (const std::string& j :
       {department, std::string(" LEFT OUTER JOIN t_PA_department dep ON dep.FItemID = d.FItemID "),
        std::string(" LEFT OUTER JOIN t_user u1 ON p.FPreparerID=u1.FuserId "),
        std::string(" LEFT OUTER JOIN t_user u2 ON p.FCheckerID=u2.FuserId "),
        std::string(" LEFT OUTER JOIN t_user u3 ON p.FReCheckerID = u3.FuserId "),
        std::string(" LEFT OUTER JOIN t_PA_Item k ON b.FBankID = k.FItemID AND k.FItemclassId=81 "),
        std::string(
            " LEFT OUTER JOIN t_PA_ItemRef m ON b.FEmpGroupID = m.FItemRefID AND m.FType=90 "),
        std::string(" LEFT JOIN t_PANewDataIDs tpid ON tpid.FClsID = p.FClsID AND tpid.FYear = "
                    "p.FYear AND tpid.FPeriod = p.FPeriod AND tpid.FEmpID = p.FEmpID AND "
                    "tpid.FPutNO = p.FPutNO"),
        std::string(" LEFT JOIN HR_Base_PublicCode hbpc ON hbpc.FID = tpid.FCostCenterID "),
        std::string(" LEFT JOIN HR_Base_ItemRef  hbir ON convert (nvarchar(200),hbpc.FID)="
                    "replace(replace(hbir.FrefID,'{',''),'}','') "),
        std::string(" LEFT JOIN HR_Base_Item hbi ON hbir.FItemID=hbi.FItemid ")}) {
    s += j + eol;
  }
  return s;
}
// The roster takes the department from the employee's master row b, because its payroll row p may
// be missing.
const std::string kMasterDepartment = " LEFT OUTER JOIN t_PA_Item d ON b.FItemDepID = d.FItemID ";
// The data way takes the department recorded in the payroll row, which can differ from the master
// row: E001 is in department 12 by master but 13 in its 2026/11 payroll row.
const std::string kPayrollDepartment = " LEFT OUTER JOIN t_PA_Item d ON p.FItemDepID = d.FItemID ";

// Adds nothing to the shared fixture but a suite name of its own. One database is built before the
// first case and serves them all, so a case that changed rows would affect the later ones.
class PayEmpSqlText : public orvtest::PayrollSuite {};

// The period 2026/11 run 1 is not passed in: it is the one stored for payroll class 1. It sits in
// the ON part of the outer join, so employees without a payroll row of that period stay in the
// roster.
TEST_F(PayEmpSqlText, RosterWithoutRightsFullColumns) {
  auto ds = db_->DataSource();
  const std::string expected =
      kHead + " " + kColumns + "  ," + kCostCHS +
      " FROM t_PA_Item a LEFT OUTER JOIN  t_PANewData p ON a.FItemID=p.FEmpID " +
      " and p.Fyear=2026 and p.Fperiod=11 AND p.FputNo=1" + " AND p.FClsID = 1" +
      " INNER JOIN t_PA_Emp b on a.FItemID = b.FItemID And a.FItemClassID=1" +
      Joins(kMasterDepartment, "") +
      " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID = 1" +
      " where a.FDetail<>0 " + " And IsNull(v.FIsDelete, 0) = 0  " + kStillEmployed;
  // After the class id come the filter id, a value that is 1 throughout this suite, the extra
  // condition, the user id, the flags for rights, sort and roster, the class list, the period
  // condition and the full-column flag. An optional dictionary of parameters may follow.
  EXPECT_EQ(GetPayEmpSql(*ds, 1, 0, 1, "", 5, false, false, true, "", "", true), expected);
}

// Class 7 and user 6 differ from the other cases, so the text shows that the stored period 2025/5
// run 3 and the user id reach the right places. The rights pieces stand between the master join
// and the department join.
TEST_F(PayEmpSqlText, RosterWithRightsBreaksAfterJoinsAndRightsPieces) {
  auto ds = db_->DataSource();
  // The head is written out here because this variant has two blanks after "p.FClsid," where the
  // one without rights has one. The comparison is exact, so blanks and the case of "inner join"
  // count too.
  const std::string expected =
      "Select Distinct a.FItemClassID,a.FNumber,a.FName,b.* ,p.FClsid, " + std::string(" ") +
      kColumns + "   ," + kCostCHS +
      " FROM t_PA_Item a LEFT OUTER JOIN  t_PANewData p ON a.FItemID=p.FEmpID " +
      " and p.Fyear=2025 and p.Fperiod=5 AND p.FputNo=3" + " AND p.FClsID = 7" +
      " inner join t_PA_Emp b on a.FItemID = b.FItemID And a.FItemClassID=1" + kCrLf +
      orvtest::SplitRightsRoster(6, kCrLf) + Joins(kMasterDepartment, kCrLf) +
      " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID AND v.FClsID = 7" + kCrLf +
      " where a.FDetail<>0 " + " And IsNull(v.FIsDelete, 0) = 0 " + kStillEmployed;
  EXPECT_EQ(GetPayEmpSql(*ds, 7, 0, 1, "", 6, true, false, true, "", "", true), expected);
}

// The data way starts from t_PANewData with inner joins, so an employee without a payroll row
// drops out. The period moves to the WHERE part, and the conditions on the deleted mark and the
// leave date are absent.
TEST_F(PayEmpSqlText, DataWayWithAndWithoutRights) {
  auto ds = db_->DataSource();
  // Both variants share this FROM part. The rights pieces, when wanted, follow directly after its
  // master join.
  const std::string tail_plain =
      " FROM t_PANewData p INNER JOIN t_PA_Item a ON p.FEmpID = a.FItemID " +
      std::string(" inner join t_PA_Emp b on a.FItemID = b.FItemID And a.FItemClassID=1");
  EXPECT_EQ(GetPayEmpSql(*ds, 1, 0, 1, "", 5, false, false, false, "", "", true),
            kHead + " " + kColumns + " ," + kCostCHS + tail_plain + Joins(kPayrollDepartment, "") +
                " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID and p.fclsid=v.fclsid AND "
                "v.FClsID = 1" +
                " where a.FDetail<>0 " + " AND p.FclsID=1" +
                " AND p.Fyear=2026 AND p.Fperiod=11 AND p.FputNo=1");
  // Rights add no line breaks in the data way, unlike the roster: the joins are expected with an
  // empty eol. Apart from the rights pieces, only blanks differ from the text above, around the
  // cost-centre column, in the class join and after FDetail<>0.
  EXPECT_EQ(GetPayEmpSql(*ds, 1, 0, 1, "", 5, true, false, false, "", "", true),
            kHead + " " + kColumns + "  , " + kCostCHS + tail_plain + orvtest::SplitRightsData(5) +
                Joins(kPayrollDepartment, "") +
                " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  and p.fclsid=v.fclsid AND "
                "v.FClsID = 1" +
                " where a.FDetail<>0  " + " AND p.FclsID=1" +
                " AND p.Fyear=2026 AND p.Fperiod=11 AND p.FputNo=1");
}

TEST_F(PayEmpSqlText, ShortListHasNoCostCentreColumnButKeepsItsJoins) {
  auto ds = db_->DataSource();
  for (bool roster : {true, false}) {
    const std::string text = GetPayEmpSql(*ds, 1, 0, 1, "", 5, false, false, roster, "", "", false);
    // A backward search from position 0 can match only at the start, so a result of 0 means that
    // the text begins with the short list.
    EXPECT_EQ(text.rfind(kShort + " FROM ", 0), 0u) << text;
    EXPECT_EQ(text.find("FCostCenterName"), std::string::npos);
    // The join stays although no selected column uses it; the short and full lists differ only in
    // what they select here.
    EXPECT_NE(text.find(" LEFT JOIN HR_Base_PublicCode hbpc ON"), std::string::npos);
  }
}

TEST_F(PayEmpSqlText, CostCentreColumnFollowsTheLanguage) {
  struct Case {
    const char* language;
    const char* column;
  };
  // The language is matched without regard to case ("cht", "En"). Blank and unknown values fall
  // back to the plain FName column.
  const Case cases[] = {{"CHS", " hbpc.FName AS FCostCenterName "},
                        {"cht", " hbpc.FName_cht AS FCostCenterName "},
                        {"En", " hbpc.FName_en AS FCostCenterName "},
                        {"   ", " hbpc.FName AS FCostCenterName "},
                        {"FR", " hbpc.FName AS FCostCenterName "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // The language travels in the data source's property string, so each case needs a data source
    // of its own.
    auto ds = db_->DataSource(c.language);
    const std::string text = GetPayEmpSql(*ds, 1, 0, 1, "", 5, false, false, true, "", "", true);
    EXPECT_EQ(text.rfind(kHead + " " + kColumns + "  ," + c.column + " FROM ", 0), 0u) << text;
  }
}

// Class 3 is marked multi-class. Its row holds 2026/11 run 1, but a multi-class is given period 0
// rather than that stored one. Class -4 has no row and is multi-class by its sign alone.
TEST_F(PayEmpSqlText, MultiClassUsesTheClassListAndAZeroPeriod) {
  auto ds = db_->DataSource();
  // The class list is copied into the text as passed, blanks included: "IN " followed by " ( 1,2 )
  // " gives two blanks after IN. The caller therefore supplies the parentheses too.
  const std::string roster =
      GetPayEmpSql(*ds, 3, 0, 1, "", 5, false, false, true, " ( 1,2 ) ", "", false);
  EXPECT_EQ(roster,
            kShort + " FROM t_PA_Item a LEFT OUTER JOIN  t_PANewData p ON a.FItemID=p.FEmpID " +
                " and p.Fyear=0 and p.Fperiod=0 AND p.FputNo=0" + " AND p.FClsID IN  ( 1,2 ) " +
                " INNER JOIN t_PA_Emp b on a.FItemID = b.FItemID And a.FItemClassID=1" +
                Joins(kMasterDepartment, "") +
                " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID AND v.FClsID IN " +
                " ( 1,2 ) " + " where a.FDetail<>0 " + " And IsNull(v.FIsDelete, 0) = 0  " +
                kStillEmployed);
  // With "(1)" the same splice gives "IN (1)". The list appears twice in the data way, once on the
  // class join and once on the payroll rows.
  const std::string data =
      GetPayEmpSql(*ds, -4, 0, 1, "", 5, false, false, false, "(1)", "", false);
  EXPECT_NE(data.find(" inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID and p.fclsid=v.fclsid "
                      "AND v.FClsID IN (1) where a.FDetail<>0  AND p.FclsID IN (1) AND p.Fyear=0 "
                      "AND p.Fperiod=0 AND p.FputNo=0"),
            std::string::npos)
      << data;
  // Without a list the roster's join condition ends with the bare IN and no class join.
  const std::string unusable = GetPayEmpSql(*ds, 3, 0, 1, "", 5, false, false, true, "", "", false);
  EXPECT_NE(unusable.find(" AND p.FClsID IN  INNER JOIN t_PA_Emp b"), std::string::npos);
  EXPECT_EQ(unusable.find("t_PA_ItemClsV"), std::string::npos);
}

// CopyClsID takes the place of the class argument, here 7 for 1, in both the payroll and the
// class-member conditions. The other three values replace the period stored for the class.
TEST_F(PayEmpSqlText, CallerParametersSupplyTheClassAndPeriod) {
  auto ds = db_->DataSource();
  orv::Dictionary params;
  params.SetValue("CopyClsID", orv::Variant(7));
  // The values are stored with different types on purpose: text, a 16-bit and a 32-bit integer
  // must all come out as plain numbers.
  params.SetValue("Year", orv::Variant("2024"));
  params.SetValue("Period", orv::Variant(int16_t{2}));
  params.SetValue("Times", orv::Variant(4));
  const std::string roster =
      GetPayEmpSql(*ds, 1, 0, 1, "", 5, false, false, true, "", "", false, &params);
  EXPECT_NE(roster.find(" and p.Fyear=2024 and p.Fperiod=2 AND p.FputNo=4 AND p.FClsID = 7 "),
            std::string::npos);
  EXPECT_NE(roster.find(" AND v.FClsID = 7 where"), std::string::npos);
  const std::string data =
      GetPayEmpSql(*ds, 1, 0, 1, "", 5, false, false, false, "", "", false, &params);
  EXPECT_NE(data.find("AND v.FClsID = 7 where a.FDetail<>0  AND p.FclsID=7 AND p.Fyear=2024 "
                      "AND p.Fperiod=2 AND p.FputNo=4"),
            std::string::npos)
      << data;
  // The multi-class test is made for the copied class.
  params.SetValue("CopyClsID", orv::Variant(3));
  // The class argument 1 is single, while the copied class 3 is multi-class. The list is used, so
  // the test looked at the copied class.
  const std::string multi =
      GetPayEmpSql(*ds, 1, 0, 1, "", 5, false, false, true, "(1,2)", "", false, &params);
  EXPECT_NE(multi.find(" AND p.FClsID IN (1,2) "), std::string::npos);
}

// Class 2 has a stored period, 2026/10 run 1, yet zeros are expected: once a dictionary is passed,
// a value it cannot supply becomes 0 instead of falling back to the stored period. Only the class
// falls back, to the argument.
TEST_F(PayEmpSqlText, NullMissingOrUnreadableParametersGiveTheDefaults) {
  auto ds = db_->DataSource();
  orv::Dictionary params;
  params.SetValue("CopyClsID", orv::Variant::Null());
  params.SetValue("Year", orv::Variant::Null());
  params.SetValue("Period", orv::Variant("not a number"));
  // "Times" is not stored at all.
  const std::string text =
      GetPayEmpSql(*ds, 2, 0, 1, "", 5, false, false, true, "", "", false, &params);
  EXPECT_NE(text.find(" and p.Fyear=0 and p.Fperiod=0 AND p.FputNo=0 AND p.FClsID = 2 "),
            std::string::npos)
      << text;
  orv::Dictionary empty;
  // An empty dictionary still counts as passed. It gives the same zeros and is not treated like
  // the absent one of the earlier cases.
  EXPECT_EQ(GetPayEmpSql(*ds, 2, 0, 1, "", 5, false, false, true, "", "", false, &empty), text);
}

TEST_F(PayEmpSqlText, DataWayPeriodConditionReplacesTheFixedOne) {
  auto ds = db_->DataSource();
  const std::string text = GetPayEmpSql(*ds, 1, 0, 1, "", 5, false, false, false, "",
                                        "p.FYear = 2026 and p.FPeriod in (10, 11)", false);
  // The condition is copied between "( " and ") ", so an OR inside it cannot loosen the class
  // condition before it.
  EXPECT_TRUE(text.ends_with(" AND p.FclsID=1 AND ( p.FYear = 2026 and p.FPeriod in (10, 11)) "))
      << text;
  // The search is case-sensitive: the fixed condition writes "p.Fyear=", while the caller's text
  // has "p.FYear", so a hit could come only from the fixed one.
  EXPECT_EQ(text.find("p.Fyear="), std::string::npos);
}

TEST_F(PayEmpSqlText, FilterClauseConditionAndSortOnlyWithAFilterId) {
  auto ds = db_->DataSource();
  const std::string base = GetPayEmpSql(*ds, 1, 0, 1, "", 5, false, true, true, "", "", false);
  // The extra condition changes nothing while the filter id is 0, even though the sort flag is set
  // in both calls.
  EXPECT_EQ(GetPayEmpSql(*ds, 1, 0, 1, "b.FID = '1'", 5, false, true, true, "", "", false), base)
      << "filter id 0: no condition, no sort";
  EXPECT_EQ(base.find("ORDER BY"), std::string::npos);
  // Filter 1: employed only, number other than E002, sorted by number descending.
  const std::string roster =
      GetPayEmpSql(*ds, 1, 1, 1, "b.FID = '1'", 5, false, true, true, "", "", false);
  // The base text can serve as a prefix because filter 1 keeps employed people, which is also the
  // choice without a filter. After it the order is fixed: filter clause, extra condition, sort.
  EXPECT_EQ(roster, base + " AND ( (a.FNumber  <> 'E002') )" + " AND ( b.FID = '1' )" +
                        " ORDER BY a.FNumber  DESC");
  const std::string unsorted = GetPayEmpSql(*ds, 1, 1, 1, "", 5, false, false, true, "", "", false);
  // Without the sort flag the filter's clause remains and only ORDER BY goes.
  EXPECT_EQ(unsorted, base + " AND ( (a.FNumber  <> 'E002') )");
  // Data way: the filter clause comes before the period condition, the tail after it.
  const std::string data = GetPayEmpSql(*ds, 1, 1, 1, "", 5, false, true, false, "", "", false);
  EXPECT_TRUE(
      data.ends_with(" AND p.FclsID=1 AND ( (a.FNumber  <> 'E002') ) AND p.Fyear=2026 "
                     "AND p.Fperiod=11 AND p.FputNo=1 ORDER BY a.FNumber  DESC"))
      << data;
}

TEST_F(PayEmpSqlText, LeaveDateConditionFollowsTheFilterEmployeeType) {
  auto ds = db_->DataSource();
  struct Case {
    int32_t filter;
    std::string condition;
  };
  // Ids 0, 4 and -1 have no t_PAFilter row and fall back to the still-employed condition. Filter 2
  // has type 3, everyone, and leaves just a blank; filter 3 has type 2 and asks for leavers.
  const Case cases[] = {{0, kStillEmployed},
                        {4, kStillEmployed},
                        {2, " "},
                        {3, orvtest::kLeft},
                        {-1, kStillEmployed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    const std::string text =
        GetPayEmpSql(*ds, 1, c.filter, 1, "", 5, false, false, true, "", "", false);
    EXPECT_NE(text.find(" And IsNull(v.FIsDelete, 0) = 0  " + c.condition), std::string::npos)
        << text;
  }
}

TEST_F(PayEmpSqlText, FailingLookUpsAreSkipped) {
  // Starts from a cleared error object, so the check at the end speaks for this call alone.
  orv::ClearErr();
  CDataSource unusable;  // every look-up fails
  // The call must return a text and not raise. Each missing piece leaves its gap: the empty table
  // name shows as two blanks between JOIN and b, and the text ends at the class join.
  const std::string text = GetPayEmpSql(unusable, 1, 0, 1, "", 5, false, false, true, "", "", true);
  // No period (0), no table, no language (no cost-centre column), no WHERE part.
  EXPECT_EQ(text, kHead + " " + kColumns + "  ," +
                      " FROM t_PA_Item a LEFT OUTER JOIN  t_PANewData p ON a.FItemID=p.FEmpID " +
                      " and p.Fyear=0 and p.Fperiod=0 AND p.FputNo=0" + " AND p.FClsID = 1" +
                      " INNER JOIN  b on a.FItemID = b.FItemID And a.FItemClassID=1" +
                      Joins(kMasterDepartment, "") +
                      " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID = 1");
  // Trapped failures must not show in the error object, or a caller that reads it later would take
  // them for its own.
  EXPECT_EQ(orv::Err().number, 0);
}

}  // namespace
}  // namespace ORVPAIns::PAEnums
