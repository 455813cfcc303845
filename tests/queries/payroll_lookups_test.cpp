// The look-ups shared by the payroll statements, on a real SQLite database.
#include <gtest/gtest.h>

#include "PAEnums/PayrollLookups.h"
#include "payroll_fixture.h"
#include "platform/runtime/error.h"
#include "support/error_testing.h"
#include "support/temp_database.h"

namespace ORVPAIns::PAEnums {
namespace {

using orvtest::ErrorOf;

// The cases share one fixture database. Those that need other t_SystemProfile content build a
// small database of their own, so the rows the rest rely on stay as they are.
class PayrollLookups : public orvtest::PayrollSuite {
 protected:
  void Exec(const std::string& sql) { orvtest::RunStatements(db_->path(), {sql}); }
};

// The answer is the FMulti value of the T_PA_pama row: 0 for class 1 and 1 for class 3.
TEST_F(PayrollLookups, MultiClassFlagComesFromThePayrollClassRow) {
  auto ds = db_->DataSource();
  EXPECT_EQ(GetPayClassMulti(*ds, 1), 0);
  EXPECT_EQ(GetPayClassMulti(*ds, 3), 1);
  EXPECT_EQ(GetPayClassMulti(*ds, 999), 0) << "a class without a row is single";
}

TEST_F(PayrollLookups, NegativeClassIdIsMultiWithoutReadingTheDatabase) {
  // A data source without any property string cannot open a connection: the answer must
  // come without one.
  CDataSource unusable;
  // The negative class answers -1, not 1, so a caller must test for non-zero to recognise a
  // multi-class.
  EXPECT_EQ(GetPayClassMulti(unusable, -5), -1);
  // Shows that this data source really fails when it is used, which is what gives the check above
  // its meaning.
  EXPECT_EQ(ErrorOf([&] { GetPayClassMulti(unusable, 5); }), orv::err::kObjectNotSet);
}

// The flag chooses the table that is read: non-zero reads t_PA_ItemClass, zero reads t_ItemClass.
TEST_F(PayrollLookups, ItemClassTableComesFromThePayrollOrTheGeneralClasses) {
  auto ds = db_->DataSource();
  EXPECT_EQ(GetItemClassTable(*ds, 1, 1), "t_PA_Emp");
  EXPECT_EQ(GetItemClassTable(*ds, -7, 2), "t_PA_department") << "any non-zero flag";
  EXPECT_EQ(GetItemClassTable(*ds, 0, 3), "t_Emp_General");
}

// Class 3 is filled in only among the general classes and class 1 only among the payroll ones.
// Asking each on the wrong side must raise, so there is no fallback from one table to the other.
TEST_F(PayrollLookups, ItemClassWithoutRowRaisesNotFound) {
  auto ds = db_->DataSource();
  const orv::ComError e = orvtest::CaughtError([&] { GetItemClassTable(*ds, 1, 3); });
  EXPECT_EQ(e.number(), orv::err::kErrNotFound);
  EXPECT_EQ(ErrorOf([&] { GetItemClassTable(*ds, 0, 1); }), orv::err::kErrNotFound);
  EXPECT_EQ(ErrorOf([&] { GetItemClassTable(*ds, 1, 5); }), orv::err::kInvalidNull)
      << "a class whose table name is Null";
}

TEST(PayrollLookupsGaSystem, FlagIsSetExactlyWhenTheValueIsNonZero) {
  struct Case {
    const char* what;
    const char* insert;  // nullptr: no row
    bool expected;
    int32_t error;
  };
  // Values are stored as text but judged as numbers, so '0.0' is zero and '-2' counts as set. A
  // missing row and a Null both mean false, while text that is no number raises.
  const Case cases[] = {
      {"value 1", "'1'", true, 0},
      {"value 0", "'0'", false, 0},
      {"value 0.0", "'0.0'", false, 0},
      {"value -2", "'-2'", true, 0},
      {"no row", nullptr, false, 0},
      {"Null value", "NULL", false, 0},
      {"text that is no number", "'yes'", false, orv::err::kTypeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvtest::TempDir dir("orv-ga");
    auto cn = orvtest::OpenSqlite(dir.File("ga.db"));
    cn->Execute(
        "create table t_SystemProfile (FCategory varchar(30), FKey varchar(30), FValue "
        "varchar(255))");
    // A row of the same category with a non-zero value. If the look-up ignored the key, the "no
    // row" case would come out true.
    cn->Execute("insert into t_SystemProfile values ('GL', 'CurrentYear', '2026')");
    if (c.insert) {
      cn->Execute(std::string("insert into t_SystemProfile values ('GL', 'GaSystem', ") + c.insert +
                  ")");
    }
    // When the call raises, the assignment never happens, so the false expected for 'yes' is this
    // starting value.
    bool ga = false;
    EXPECT_EQ(ErrorOf([&] { ga = IsGaSystem(*cn); }), c.error);
    EXPECT_EQ(ga, c.expected);
    cn->Close();
  }
}

TEST_F(PayrollLookups, PeriodSpanCountsBothEndsAndReportsThePeriodCount) {
  auto ds = db_->DataSource();
  struct Case {
    int32_t y1, p1, y2, p2, span;
  };
  // The span is (y2 - y1) * 12 + (p2 - p1) + 1. For 2026/11 to 2027/2 that is 12 - 9 + 1 = 4, and
  // a period to itself gives 1.
  const Case cases[] = {{2026, 11, 2027, 2, 4},
                        {2026, 5, 2026, 5, 1},
                        {2026, 1, 2026, 12, 12},
                        {2025, 1, 2027, 12, 36},
                        {2026, 12, 2027, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y1 << "/" << c.p1 << " - " << c.y2 << "/" << c.p2);
    // Reset for each case, so the 12 checked below must come from this call. It is the fixture's
    // PeriodCount value.
    int32_t count = 0;
    EXPECT_EQ(GetPeriodSpan(*ds, c.y1, c.p1, c.y2, c.p2, count), c.span);
    EXPECT_EQ(count, 12);
  }
}

// The profile table exists but is empty, so the failure comes from the missing PeriodCount and not
// from a missing table.
TEST_F(PayrollLookups, PeriodSpanWithoutPeriodCountRaisesTypeMismatch) {
  orvtest::TempDir dir("orv-span");
  {
    auto cn = orvtest::OpenSqlite(dir.File("span.db"));
    cn->Execute(
        "create table t_SystemProfile (FCategory varchar(30), FKey varchar(30), FValue "
        "varchar(255))");
    cn->Close();
  }
  auto parser = std::make_shared<CParse>();
  parser->ParseString(orvtest::DsnFor(dir.File("span.db")));
  CDataSource ds;
  ds.SetParseObject(parser);
  int32_t count = -1;
  EXPECT_EQ(ErrorOf([&] { GetPeriodSpan(ds, 2026, 1, 2026, 3, count); }), orv::err::kTypeMismatch);
}

TEST_F(PayrollLookups, PeriodSpanThatOverflowsRaisesSixInsteadOfWrapping) {
  auto ds = db_->DataSource();
  int32_t count = 0;
  // The years are 4,000,000,000 apart, beyond the 32-bit limit of 2,147,483,647 even before
  // multiplying by the periods of a year.
  EXPECT_EQ(ErrorOf([&] { GetPeriodSpan(*ds, -2000000000, 1, 2000000000, 1, count); }),
            orv::err::kOverflow);
}

TEST(PayrollLookupsSpanEnd, EndOfARunOfPeriods) {
  struct Case {
    int32_t year, period, per_year, count, end_year, end_period;
  };
  // The count includes the starting period, so 1, 0 and negative counts all end where they start.
  // From 2026/12, 25 periods are 24 steps and end at 2028/12, while 26 end at 2029/1. With four
  // periods a year, three from 2026/3 are 3, 4 and 1 of 2027.
  const Case cases[] = {
      {2026, 11, 12, 4, 2027, 2},   {2026, 11, 12, 1, 2026, 11}, {2026, 11, 12, 0, 2026, 11},
      {2026, 11, 12, -3, 2026, 11}, {2026, 1, 12, 12, 2026, 12}, {2026, 12, 12, 25, 2028, 12},
      {2026, 12, 12, 26, 2029, 1},  {2026, 3, 4, 3, 2027, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "/" << c.period << " x" << c.count);
    int32_t end_year = 0, end_period = 0;
    GetSpanEndPeriod(c.year, c.period, c.per_year, c.count, end_year, end_period);
    EXPECT_EQ(end_year, c.end_year);
    EXPECT_EQ(end_period, c.end_period);
  }
}

// The two functions are inverses for counts from 1 up: five periods from 2026/9 end at 2027/1, and
// 12 - 8 + 1 is 5 again. The 12 passed here has to match the stored PeriodCount, which the second
// call reads itself.
TEST_F(PayrollLookups, SpanOfARunEndGivesTheCountBack) {
  auto ds = db_->DataSource();
  for (int32_t n : {1, 2, 5, 12, 13, 30}) {
    int32_t end_year = 0, end_period = 0, per_year = 0;
    GetSpanEndPeriod(2026, 9, 12, n, end_year, end_period);
    EXPECT_EQ(GetPeriodSpan(*ds, 2026, 9, end_year, end_period, per_year), n);
  }
}

TEST_F(PayrollLookups, ClassPeriodOfASingleClassAndZeroForMultiOrMissing) {
  auto ds = db_->DataSource();
  struct Case {
    int32_t cls, year, period, put_no;
  };
  // Class 3 has 2026/11 run 1 in its row and still reports zeros, because a multi-class has no
  // period of its own. A missing class and a negative one look the same to the caller.
  const Case cases[] = {
      {1, 2026, 11, 1}, {7, 2025, 5, 3}, {3, 0, 0, 0}, {999, 0, 0, 0}, {-1, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    const ClassPeriod p = GetClassPeriod(*ds, c.cls);
    EXPECT_EQ(p.year, c.year);
    EXPECT_EQ(p.period, c.period);
    EXPECT_EQ(p.put_no, c.put_no);
  }
}

TEST_F(PayrollLookups, ClassPeriodTrapsFailuresAndLeavesTheErrorObjectAlone) {
  orv::ClearErr();
  // A marker value: the trap must neither overwrite an error the caller already holds nor clear
  // it.
  orv::Err().number = 1234;
  CDataSource unusable;  // no property string: the connection cannot be opened
  const ClassPeriod p = GetClassPeriod(unusable, 1);
  EXPECT_EQ(p.year, 0);
  EXPECT_EQ(p.period, 0);
  EXPECT_EQ(p.put_no, 0);
  EXPECT_EQ(orv::Err().number, 1234);
  orv::ClearErr();
}

TEST(PayrollFragments, HelpersWriteTheSharedTexts) {
  std::string sql;
  AppendMasterJoin(sql, kJoinLower, "t_PA_Emp", -1);
  // The class id is written as given, the negative one included. The join words come from the
  // constant passed in.
  EXPECT_EQ(sql, " inner join t_PA_Emp b on a.FItemID = b.FItemID And a.FItemClassID=-1");
  sql.clear();
  // A clause of blanks only adds nothing; otherwise the result would be an empty pair of
  // parentheses.
  AppendClause(sql, "   ");
  EXPECT_EQ(sql, "");
  AppendClause(sql, "x=1");
  EXPECT_EQ(sql, " AND ( x=1 )");
  sql.clear();
  // The user id is written twice, once to find the user's groups and once for the user's own
  // rights. Group 0 is excluded. The dot in '.%' keeps the subtree exact: a right on 01 covers
  // 01.01 but not 011.
  AppendGroupedRightsJoin(sql, 42, "");
  EXPECT_EQ(sql,
            " INNER JOIN (SELECT DISTINCT  FItemID,FType FROM(  SELECT ir.fuserid,ir.fitemid,"
            "ir.ftype FROM t_paitemright ir  Where ir.ftype = 1  Union  SELECT b.fuserid,"
            "a.fitemid,b.ftype FROM t_pa_item a ,(  SELECT a.Fnumber,ir.fuserid,ir.fitemid,2 AS "
            "ftype  FROM t_paitemright ir  INNER JOIN t_pa_item a ON ir.FItemID=a.FitemID AND "
            "ir.Ftype=2) b  WHERE a.fnumber=b.fnumber OR a.fnumber LIKE b.fnumber+'.%') ir  "
            "WHERE (ir.FUserID IN  (Select FGroupID From t_Group Where FGroupID <> 0  And "
            "FUserID=42 ) OR ir.FUserID=42)   ) r ON ((b.FItemDepID = r.FItemID and r.ftype = "
            "2) or (b.FItemID = r.FItemID and r.ftype = 1)) ");
  sql.clear();
  AppendGroupedRightsJoin(sql, 7, kCrLf);
  size_t breaks = 0;
  // Continues two characters after each hit, past the CR LF pair just counted.
  for (size_t at = sql.find("\r\n"); at != std::string::npos; at = sql.find("\r\n", at + 2))
    ++breaks;
  EXPECT_EQ(breaks, 12u);
  EXPECT_NE(sql.find("OR ir.FUserID=7) \r\n  ) r ON"), std::string::npos);
}

}  // namespace
}  // namespace ORVPAIns::PAEnums
