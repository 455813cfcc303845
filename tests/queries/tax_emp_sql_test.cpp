// The tax-data employee list statements: exact texts for the flag combinations, line
// breaks included, and what failing look-ups leave.
#include <gtest/gtest.h>

#include "PAEnums/TaxEmpSql.h"
#include "expected_pieces.h"
#include "payroll_fixture.h"
#include "platform/runtime/error.h"

namespace ORVPAIns::PAEnums {
namespace {

using orvtest::GroupedRights;
using orvtest::kCrLf;

// Select list, FROM and master join of the list, pieces as sent; `sorted` and `rights`
// pick the spellings of the four pieces that differ; `eol` follows every piece.
std::string TaxHead(bool sorted, bool rights, const std::string& eol, const std::string& table,
                    int item_class) {
  // The statement groups by a.FItemID alone, so that column stands bare while the others are
  // wrapped in MIN, which reduces the rows of one employee to a single row.
  std::string s =
      "SELECT a.FItemID, MIN(a.FItemClassID) AS FItemClassID, MIN(a.FNumber) AS FNumber, " + eol;
  // The spellings chosen here differ in white space alone, here in the blank after the last comma.
  // They mean the same to the database, but the tests compare whole strings, so each variant is
  // written out.
  s += (sorted ? std::string(" MIN(a.FParentID) AS FParentID, MIN(a.FLevel) AS FLevel,")
               : std::string(" MIN(a.FParentID) AS FParentID, MIN(a.FLevel) AS FLevel, ")) +
       eol;
  s += " MIN(a.FName) AS Fname, MIN(b.FGender) AS FGender, " + eol;
  s += " MIN(b.FBirthday) AS FBirthday, MIN(b.FEmail) AS FEmail," + eol;
  s += " MIN(b.FAddress) AS FAddress, MIN(b.FPhone) AS FPhone, MIN(b.FID) AS FID," + eol;
  s += " MIN(b.FDuty) AS FDuty, MIN(b.FDegree) AS FDegree, MIN(b.FHireDate) AS FHireDate," + eol;
  s += " MIN(b.FLeaveDate) AS FLeaveDate, MIN(b.FEmpGroupID) AS FEmpGroupID," + eol;
  s += " MIN(b.FItemDepID) AS FItemDepID, MIN(b.FBankID) AS FBankID, " + eol;
  // The blank after the FNote comma belongs to the sorted list with rights; the other three
  // combinations end at the comma.
  s += (sorted && rights
            ? std::string(" MIN(b.FBankAccount) AS FBankAccount, MIN(b.FNote) AS FNote, ")
            : std::string(" MIN(b.FBankAccount) AS FBankAccount, MIN(b.FNote) AS FNote,")) +
       eol;
  // Here the unsorted list without rights is the odd one out: it has a blank between FBmName's
  // comma and the next MIN.
  s +=
      (!sorted && !rights ? std::string(" MIN(d.Fname) AS FBmName, MIN(d.FNumber) AS FdepNumber,")
                          : std::string(" MIN(d.Fname) AS FBmName,MIN(d.FNumber) AS FdepNumber,")) +
      eol;
  s += " MIN(dep.FDepMemoryCode) FDepMemoryCode, " + eol;
  // The sorted list without rights has no blank before "as FPositionIndex"; the rest of the piece
  // is the same in both branches.
  s += (sorted && !rights
            ? std::string(" MIN(t.FRateMoney) AS FRateMoney,MIN(t.FtaxRate) AS FtaxRate "
                          ",min(b.FPositionIndex)as FPositionIndex,MIN(b.FCountryCode) AS "
                          "FCountryCode ")
            : std::string(" MIN(t.FRateMoney) AS FRateMoney,MIN(t.FtaxRate) AS FtaxRate "
                          ",min(b.FPositionIndex) as FPositionIndex,MIN(b.FCountryCode) AS "
                          "FCountryCode ")) +
       eol;
  s += " FROM t_PA_TaxData t INNER JOIN t_PA_Item a ON t.FEmpID = a.FItemID " + eol;
  // The table name goes in unquoted between two blanks, so an empty name leaves " inner join  b"
  // with both blanks. The test for failing look-ups relies on that shape.
  s += " inner join " + table +
       " b on a.FItemID = b.FItemID And a.FItemClassID=" + std::to_string(item_class) + eol;
  return s;
}

// These joins are spelled the same in both lists, so the line break is the sole parameter. The
// order matters: dep is joined through d.FItemID and therefore has to follow d.
std::string FourJoins(const std::string& eol) {
  return " LEFT OUTER JOIN t_PA_Item d ON b.FItemDepID = d.FItemID " + eol +
         " LEFT OUTER JOIN t_PA_department dep ON dep.FItemID = d.FItemID " + eol +
         " LEFT OUTER JOIN t_PA_Item k ON b.FBankID = k.FItemID AND k.FItemclassId=81 " + eol +
         " LEFT OUTER JOIN t_PA_ItemRef m ON b.FEmpGroupID = m.FItemRefID AND m.FType=90 " + eol;
}

// Joins found in the sorted list alone, placed after the four common ones. hbpc is reached through
// tpid.FCostCenterID and p through d.FItemID, so both depend on aliases introduced earlier. The
// adjacent literals form one piece, which gives three line breaks in all.
std::string SortedJoins(const std::string& eol) {
  return " LEFT JOIN t_PANewDataIDs tpid ON tpid.FClsID = t.FClsID AND t.FYear = tpid.FYear AND "
         "t.FPeriod = tpid.FPeriod AND t.FEmpID = tpid.FEmpID AND t.FPutNo = tpid.FPutNo " +
         eol + " LEFT JOIN HR_Base_PublicCode hbpc ON hbpc.FID = tpid.FCostCenterID " + eol +
         " LEFT OUTER JOIN t_PANewData p ON d.FItemID=p.FEmpID and p.Fyear=t.FYear and "
         "p.Fperiod=t.FPeriod AND p.FputNo=t.FPutNo" +
         eol;
}

class TaxEmpSqlText : public orvtest::PayrollSuite {};

TEST_F(TaxEmpSqlText, SingleClassWithoutFilterOrRights) {
  auto ds = db_->DataSource();
  // Without rights the plain list is a single line, hence the empty line break passed to both
  // helpers. The two blanks before "AND v.FClsID" belong to this list; the sorted one has a single
  // blank there.
  const std::string expected =
      " SELECT * FROM ( " + TaxHead(false, false, "", "t_PA_Emp", 1) + FourJoins("") +
      " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID = 1" +
      " where a.FDetail<>0 " + " AND t.FclsID=1" + " GROUP BY a.FItemID " + " ) R " +
      " ORDER BY R.FTaxRate,R.FItemDepID";
  EXPECT_EQ(GetTaxEmpSql(*ds, 1, 0, 1, "", 6, false), expected);
  // Guards the expectation itself: as the built text has to equal it, a stray break in a helper
  // cannot slip through on both sides.
  EXPECT_EQ(orvtest::LineBreaks(expected), 0u);
}

TEST_F(TaxEmpSqlText, SingleClassWithRightsBreaksAfterEveryPiece) {
  auto ds = db_->DataSource();
  // The rights join stands between the master join and the four outer joins. Breaks run up to and
  // including the class condition; the grouping, the closing of the subquery and the outer ORDER
  // BY follow on the same line.
  const std::string expected =
      " SELECT * FROM ( " + TaxHead(false, true, kCrLf, "t_PA_Emp", 1) + GroupedRights(6, kCrLf) +
      FourJoins(kCrLf) + " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID = 1" +
      kCrLf + " where a.FDetail<>0 " + kCrLf + " AND t.FclsID=1" + kCrLf + " GROUP BY a.FItemID " +
      " ) R " + " ORDER BY R.FTaxRate,R.FItemDepID";
  EXPECT_EQ(GetTaxEmpSql(*ds, 1, 0, 1, "", 6, true), expected);
}

TEST_F(TaxEmpSqlText, SortedListWithoutRightsBreaksUpToTheClassJoinOnly) {
  auto ds = db_->DataSource();
  // The sorted list has no outer SELECT around it and, with filter id 0, no ORDER BY. Class 2 must
  // turn up both in the class join and in the condition on t.FclsID.
  const std::string expected =
      TaxHead(true, false, kCrLf, "t_PA_Emp", 1) + FourJoins(kCrLf) + SortedJoins(kCrLf) +
      " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID AND v.FClsID = 2" + kCrLf +
      " where a.FDetail<>0 " + " AND t.FclsID=2" + " GROUP BY a.FItemID ";
  EXPECT_EQ(GetTaxEmpSortedSql(*ds, 2, 0, 1, "", 6, false), expected);
}

TEST_F(TaxEmpSqlText, SortedListWithRightsBreaksEverywhere) {
  auto ds = db_->DataSource();
  // With rights the WHERE piece and the class condition get a break too, unlike the sorted list
  // without rights. The user id -3 shows that a negative id is written into the rights join like
  // any other.
  const std::string expected =
      TaxHead(true, true, kCrLf, "t_PA_Emp", 1) + GroupedRights(-3, kCrLf) + FourJoins(kCrLf) +
      SortedJoins(kCrLf) + " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID AND v.FClsID = 1" +
      kCrLf + " where a.FDetail<>0 " + kCrLf + " AND t.FclsID=1" + kCrLf + " GROUP BY a.FItemID ";
  EXPECT_EQ(GetTaxEmpSortedSql(*ds, 1, 0, 1, "", -3, true), expected);
}

TEST_F(TaxEmpSqlText, MultiClassOrNegativeIdCoversTheTaxDataOfEveryClass) {
  auto ds = db_->DataSource();
  // Class 3 counts as a multi class through a look-up in the database, while -1 is negative. Both
  // lose the class join and the class condition, so one expected text serves both passes.
  for (int32_t cls : {3, -1}) {
    SCOPED_TRACE(cls);
    const std::string expected = " SELECT * FROM ( " + TaxHead(false, false, "", "t_PA_Emp", 1) +
                                 FourJoins("") + " where a.FDetail<>0 " + " GROUP BY a.FItemID " +
                                 " ) R " + " ORDER BY R.FTaxRate,R.FItemDepID";
    EXPECT_EQ(GetTaxEmpSql(*ds, cls, 0, 1, "", 6, false), expected);
    // For the sorted list it is enough that neither trace of a class restriction appears; its full
    // text is pinned by the tests above.
    const std::string sorted = GetTaxEmpSortedSql(*ds, cls, 0, 1, "", 6, false);
    EXPECT_EQ(sorted.find("t_PA_ItemClsV"), std::string::npos);
    EXPECT_EQ(sorted.find("t.FclsID"), std::string::npos);
  }
}

TEST_F(TaxEmpSqlText, RightsJoinOnlyWithTheFlagAndWithTheUserInBothPlaces) {
  auto ds = db_->DataSource();
  for (bool sorted : {false, true}) {
    SCOPED_TRACE(sorted);
    // Both builders have the same signature, so one function pointer can carry the same checks
    // through either list.
    auto build = sorted ? GetTaxEmpSortedSql : GetTaxEmpSql;
    EXPECT_EQ(build(*ds, 1, 0, 1, "", 77, false).find("t_paitemright"), std::string::npos);
    const std::string with = build(*ds, 1, 0, 1, "", 77, true);
    // The searched text holds the user id twice, once before the inner closing bracket and once on
    // ir.FUserID, so a single match proves both places.
    EXPECT_NE(with.find(" And FUserID=77 ) OR ir.FUserID=77) "), std::string::npos);
  }
}

TEST_F(TaxEmpSqlText, FilterIdZeroAppliesNeitherConditionNorSort) {
  auto ds = db_->DataSource();
  const std::string plain = GetTaxEmpSql(*ds, 1, 0, 1, "", 6, false);
  // A condition text is passed, yet the result must equal the one with an empty text: with filter
  // id 0 the caller's condition is dropped as well, not just the stored filter.
  EXPECT_EQ(GetTaxEmpSql(*ds, 1, 0, 1, "a.FNumber = 'E001'", 6, false), plain);
  EXPECT_EQ(GetTaxEmpSortedSql(*ds, 1, 0, 1, "a.FNumber = 'E001'", 6, false),
            GetTaxEmpSortedSql(*ds, 1, 0, 1, "", 6, false));
}

TEST_F(TaxEmpSqlText, FilterClauseConditionAndOrderFollowTheClassCondition) {
  auto ds = db_->DataSource();
  const std::string body = TaxHead(false, false, "", "t_PA_Emp", 1) + FourJoins("") +
                           " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID = 1" +
                           " where a.FDetail<>0 " + " AND t.FclsID=1";
  // Filter 1 supplies the stored clause on a.FNumber. It comes before the condition passed by the
  // caller, and each is wrapped in its own " AND ( ... )", so an OR inside one could not loosen
  // the other.
  EXPECT_EQ(GetTaxEmpSql(*ds, 1, 1, 1, "b.FCountryCode = 'CN'", 6, false),
            " SELECT * FROM ( " + body + " AND ( (a.FNumber  <> 'E002') )" +
                " AND ( b.FCountryCode = 'CN' )" + " GROUP BY a.FItemID " + " ) R " +
                " ORDER BY R.FTaxRate,R.FItemDepID");
  // A blank condition adds nothing; a filter without condition rows adds no clause.
  EXPECT_EQ(GetTaxEmpSql(*ds, 1, 2, 1, "   ", 6, false), " SELECT * FROM ( " + body +
                                                             " GROUP BY a.FItemID " + " ) R " +
                                                             " ORDER BY R.FTaxRate,R.FItemDepID");
}

TEST_F(TaxEmpSqlText, SortedListGroupsBySortKeysWithoutTheirDirection) {
  // Sort columns that are not aggregated have to be grouped as well, so the builder adds the keys
  // to GROUP BY. The direction word is valid in ORDER BY alone: "a.FNumber DESC" is grouped as
  // a.FNumber. The department number is grouped as d.FNumber but sorted by its alias FdepNumber.
  auto ds = db_->DataSource();
  const std::string body = TaxHead(true, false, kCrLf, "t_PA_Emp", 1) + FourJoins(kCrLf) +
                           SortedJoins(kCrLf) +
                           " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID AND v.FClsID = 1" +
                           kCrLf + " where a.FDetail<>0 " + " AND t.FclsID=1";
  // Filter 2 sorts by d.FNumber ascending, then a.FNumber descending.
  EXPECT_EQ(GetTaxEmpSortedSql(*ds, 1, 2, 1, "", 6, false),
            body + " GROUP BY a.FItemID " + ",d.FNumber , a.FNumber " + " ORDER BY " +
                "FdepNumber , a.FNumber  DESC");
  // Filter 3 has no sort rows: the list ends with the grouping.
  EXPECT_EQ(GetTaxEmpSortedSql(*ds, 1, 3, 1, "", 6, false), body + " GROUP BY a.FItemID ");
}

TEST_F(TaxEmpSqlText, FailingLookUpsLeaveTheTableEmptyAndTheClassSingle) {
  // Item class 9 has no row: no table name after the join word. A data source without a
  // database: every look-up fails, the class stays single, and still a text comes back.
  auto ds = db_->DataSource();
  const std::string text = GetTaxEmpSql(*ds, 1, 0, 9, "", 6, false);
  EXPECT_NE(text.find(" inner join  b on a.FItemID = b.FItemID And a.FItemClassID=9"),
            std::string::npos);
  // Sets the error number to a known 0, so that the last check can tell whether the failing
  // look-ups of the next call leave anything behind.
  orv::ClearErr();
  CDataSource unusable;
  const std::string offline = GetTaxEmpSql(unusable, 3, 1, 1, "x = 1", 6, false);
  // Class 3, a multi class when the database answers, is treated as single here and gets both
  // class restrictions. The stored clause of filter 1 is absent because it cannot be read, but "x
  // = 1" comes from the caller and the filter id is not 0, so it stays.
  EXPECT_EQ(offline, " SELECT * FROM ( " + TaxHead(false, false, "", "", 1) + FourJoins("") +
                         " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID  AND v.FClsID = 3" +
                         " where a.FDetail<>0 " + " AND t.FclsID=3" + " AND ( x = 1 )" +
                         " GROUP BY a.FItemID " + " ) R " + " ORDER BY R.FTaxRate,R.FItemDepID");
  EXPECT_EQ(orv::Err().number, 0) << "the error object is left as it was";
}

}  // namespace
}  // namespace ORVPAIns::PAEnums
