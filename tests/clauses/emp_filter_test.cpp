// Saved employee filters as WHERE conditions: the exact text of each builder for rows of
// every property range, and the employees each clause selects when the payroll statement
// runs it on the fixture database.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PAEnums/EmpFilterSql.h"
#include "clauses/clause_database.h"
#include "platform/runtime/error.h"
#include "suite/suite_module.h"
#include "support/case_names.h"
#include "support/error_testing.h"

namespace ORVPAIns::PAEnums {
namespace {

using orv::Variant;
using orvtest::ClauseDatabase;
using orvtest::IdSet;
using orvtest::kLi;
using orvtest::kONeil;
using orvtest::kQian;
using orvtest::kWang;
using orvtest::kZhang;
using orvtest::kZhao;
using Row = ClauseDatabase::Condition;

// A Null left, right, value or connector column. SaveConditions binds it as a database Null, which
// differs from an empty text; a Null connector is what ends a condition list without a trailing
// AND or OR.
const Variant N = Variant::Null();
// Used for the operator and connector columns. As the cases show, operators 0 to 5 write =, <>, >,
// >=, < and <=, 6 writes a LIKE with % on both sides, 8 IS NULL and 9 IS NOT NULL. Connectors 1 to
// 4 write AND, OR, AND NOT and OR NOT.
Variant I(int32_t v) { return Variant(v); }
// Used for compared values, numbers included, because SaveConditions binds the value column as
// text. The builder decides from the property whether to quote it: "4" becomes >= 4 for the
// position index, while "E001" becomes = 'E001' for the employee number.
Variant S(const char* v) { return Variant(v); }

using BuilderFn = std::string (*)(CDataSource&, int32_t, int32_t, bool, bool);

// One saved filter with the clause it must give. A row reads property id, left bracket, operator,
// value, right bracket, connector, so {81, N, I(0), S("A001"), N, I(1)} means property 81 equals
// A001, followed by AND. The last three members have defaults, so a case names them only when it
// departs from them, and must then give them in this order.
struct FilterCase {
  const char* what;
  // The three builders share one signature, so a single test body can run them. The call passes
  // data source, filter id, item class, then no_tax_table and master_columns.
  BuilderFn builder;
  // Saved in this order; the connector of a row joins it to the row after it, so swapping rows
  // changes the clause.
  std::vector<Row> rows;
  // Compared character by character, including double blanks and the blank left before the closing
  // bracket when a trailing connector is dropped.
  std::string expected;
  // An empty set is not the same as no value: IdSet{} runs the statement and demands that it finds
  // nobody, while std::nullopt skips the run, as for "(= 5)", which has no column.
  std::optional<IdSet> selects;  // nothing: the clause is not meant to run
  // When true, conditions on tax properties are left out: property 501 above 2000 gives an empty
  // clause. When false, the same row gives "(t.FTaxIncome > 2000)".
  bool no_tax_table = true;
  // Chooses the table for class properties in the full builder: b, the master row, when true, and
  // p, the payroll record, when false. Employee 105 shows the difference: the master row has
  // department 15 but the payroll record has 12, so the subtree of 11 finds 105 only through p.
  // The cases for the other two builders expect b with false as well.
  bool master_columns = true;
  // Picks the cost centre name column: EN reads FName_EN, cht in lower case still reads FName_CHT,
  // and an unmatched code such as JP falls back to FName.
  const char* language = "CHS";
};

// Found by GoogleTest through the parameter's namespace, so a failing case is printed by its
// description instead of as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.what; }

// The full builder. It reads cost-centre payroll item 1020 from tpid, where the payroll data
// builder reads p. Employee 106 has CC1 in the payroll record but no id row, so only the payroll
// data builder's clause selects that employee.
constexpr BuilderFn kEmp = &GetEmpFilterSql;
constexpr BuilderFn kPay = &GetPayDataFilterSql;
// The basic builder knows no payroll items: id 1001 with >= 4 is looked up as a class property and
// gives b.FPositionIndex, while the full builder turns the same row into p.F1.
constexpr BuilderFn kBasic = &GetBasicEmpFilterSql;

// The property id decides which column a row compares. Ids 81 and 82 are the employee's number and
// name, 513 is the tax rate, and other 5xx ids are tax properties less 500, so 504 is property 4
// of class 88. Ids 601 to 607 are columns of joined tables, and 7777 to 7779 are flags and level.
// From 1001 on, the id less 1000 is a payroll item, so 1011 is item 11, column F11. Small ids are
// described properties of the item class.
std::vector<FilterCase> Cases() {
  // Expected wherever the clause comes out empty, since Select then adds no condition to the
  // payroll statement.
  const IdSet everyone = ClauseDatabase::Everyone();
  // Selections follow SQL precedence, where AND binds tighter than OR. In "connectors between
  // rows", 101 and 105 match by duty, 102 matches with position index 5, and 106 drops out because
  // its index is 9.
  return {
      {"no rows", kEmp, {}, "", everyone},
      {"one row with a trailing AND",
       kEmp,
       {{81, N, I(0), S("A001"), N, I(1)}},
       "(a.FNumber  = 'A001' )",
       IdSet{kQian}},
      {"opening brackets on the first row",
       kEmp,
       {{81, S("(("), I(0), S("A001"), S(")"), I(2)}, {82, N, I(0), S("张三"), S(")"), N}},
       "((( a.FNumber  = 'A001') OR  a.FName  = '张三'))",
       IdSet{kQian, kZhang}},
      {"trailing AND NOT dropped whole",
       kEmp,
       {{81, N, I(0), S("E001"), N, I(3)}},
       "(a.FNumber  = 'E001' )",
       IdSet{kZhang}},
      {"trailing OR NOT dropped whole",
       kPay,
       {{81, N, I(0), S("E001"), N, I(4)}},
       "(a.FNumber  = 'E001' )",
       IdSet{kZhang}},
      {"trailing OR dropped",
       kBasic,
       {{81, N, I(0), S("E001"), N, I(2)}},
       "(a.FNumber  = 'E001' )",
       IdSet{kZhang}},
      {"connectors between rows",
       kEmp,
       {{2, N, I(0), S("经理"), N, I(2)},
        {9, N, I(3), S("4"), N, I(3)},
        {9, N, I(0), S("9"), N, N}},
       "(b.FDuty = '经理' OR  b.FPositionIndex >= 4 AND NOT  b.FPositionIndex = 9)",
       IdSet{kZhang, kONeil, kZhao}},
      // Tax properties.
      {"tax rate without tax record keeps only its bracket",
       kEmp,
       {{81, N, I(0), S("E001"), N, I(1)}, {513, S("("), I(0), S("0.1"), S(")"), N}},
       "(a.FNumber  = 'E001' AND  ()",
       std::nullopt},
      {"only skipped rows give nothing", kEmp, {{513, N, I(0), S("0.1"), N, I(1)}}, "", everyone},
      {"tax rate",
       kEmp,
       {{513, N, I(0), S("0.1"), N, N}},
       "(t.FtaxRate = 0.1)",
       IdSet{kZhang, kWang},
       false},
      {"tax rate that is no number",
       kPay,
       {{513, N, I(4), S("abc"), N, N}},
       "(t.FtaxRate < 2)",
       everyone,
       false},
      {"tax property",
       kEmp,
       {{501, N, I(2), S("2000"), N, N}},
       "(t.FTaxIncome > 2000)",
       IdSet{kZhang, kWang, kZhao},
       false},
      {"tax property in the basic builder",
       kBasic,
       {{504, N, I(5), S("100"), N, N}},
       "(t.FTax <= 100)",
       IdSet{kONeil, kLi, kQian},
       false},
      {"tax property without tax record", kEmp, {{501, N, I(2), S("2000"), N, N}}, "", everyone},
      {"tax property without description",
       kEmp,
       {{502, N, I(0), S("5"), N, N}},
       "(= 5)",
       std::nullopt,
       false},
      // Fixed columns.
      {"department number",
       kEmp,
       {{601, N, I(6), S("01.01"), N, N}},
       "(d.FNumber  LIKE '%01.01%')",
       IdSet{kZhang, kWang}},
      {"preparer",
       kEmp,
       {{602, N, I(0), S("李审核"), N, N}},
       "(u1.FName  = '李审核')",
       IdSet{kWang, kZhao}},
      {"no checker", kPay, {{603, N, I(8), N, N, N}}, "(u2.FName  IS NULL)", IdSet{kLi, kZhao}},
      {"department memory code",
       kBasic,
       {{604, N, I(0), S("RSB"), N, N}},
       "(dep.FDepMemoryCode  = 'RSB')",
       IdSet{kONeil}},
      {"re-checker",
       kEmp,
       {{605, N, I(0), S("王复核"), N, N}},
       "(u3.FName  = '王复核')",
       IdSet{kZhang, kWang, kQian}},
      {"department name",
       kEmp,
       {{607, N, I(0), S("生产部"), N, N}},
       "(d.FName  = '生产部')",
       IdSet{kLi}},
      {"cost centre present",
       kEmp,
       {{606, N, I(9), N, N, N}},
       "(tpid.FCostCenterID  IS NOT NULL)",
       IdSet{kZhang, kONeil, kWang, kZhao}},
      {"cost centre missing",
       kEmp,
       {{606, N, I(8), N, N, N}},
       "(tpid.FCostCenterID  IS NULL)",
       IdSet{kLi, kQian}},
      {"cost centre without operator",
       kEmp,
       {{606, N, N, S("x"), N, N}},
       "(tpid.FCostCenterID)",
       std::nullopt},
      {"cost centre present by name in the payroll data builder",
       kPay,
       {{606, N, I(9), N, N, N}},
       "(hbpc.FName  IS NOT NULL)",
       IdSet{kZhang, kONeil, kWang, kZhao}},
      {"cost centre present by name in the basic builder",
       kBasic,
       {{606, N, I(9), N, N, N}},
       "(hbpc.FName  IS NOT NULL)",
       IdSet{kZhang, kONeil, kWang, kZhao}},
      {"cost centre name in English",
       kEmp,
       {{606, N, I(0), S("Sales"), N, N}},
       "(hbpc.FName_EN  = 'Sales')",
       IdSet{kZhao},
       true,
       true,
       "EN"},
      {"cost centre name for cht in lower case",
       kPay,
       {{606, N, I(0), S("一車間"), N, N}},
       "(hbpc.FName_CHT  = '一車間')",
       IdSet{kZhang, kWang},
       true,
       true,
       "cht"},
      {"cost centre name for another language",
       kEmp,
       {{606, N, I(0), S("一车间"), N, N}},
       "(hbpc.FName  = '一车间')",
       IdSet{kZhang, kWang},
       true,
       true,
       "JP"},
      // Membership flag, detail flag, level.
      {"deleted membership",
       kEmp,
       {{7777, N, I(0), S("1"), N, N}},
       "(v.FIsDelete  = 1)",
       IdSet{kWang}},
      {"not a detail item",
       kBasic,
       {{7778, N, I(0), S("0"), N, N}},
       "(a.FDetail  = 0)",
       IdSet{kQian}},
      {"level",
       kPay,
       {{7779, N, I(3), S("2"), N, N}},
       "(a.FLevel  >= 2)",
       IdSet{kLi, kWang, kZhao}},
      // Payroll items.
      {"payroll item",
       kEmp,
       {{1001, N, I(3), S("6000"), N, N}},
       "(p.F1 >= 6000)",
       IdSet{kZhang, kWang, kZhao}},
      {"payroll item with cents",
       kPay,
       {{1001, N, I(4), S("4600"), N, N}},
       "(p.F1 < 4600)",
       IdSet{kLi}},
      {"payroll item id in the basic builder is a class property",
       kBasic,
       {{1001, N, I(3), S("4"), N, N}},
       "(b.FPositionIndex >= 4)",
       IdSet{kONeil, kZhao, kQian}},
      {"the same row in the full builder is a payroll item",
       kEmp,
       {{1001, N, I(3), S("4"), N, N}},
       "(p.F1 >= 4)",
       everyone},
      {"Boolean payroll item",
       kEmp,
       {{1011, N, I(0), S("yes"), N, N}},
       "(ISnull(p.F11,0) = 1)",
       IdSet{kZhang, kLi, kZhao}},
      {"cost-centre payroll item from the id table",
       kEmp,
       {{1020, N, I(0), S("CC1"), N, N}},
       "(tpid.FCostCenterID = 'CC1')",
       IdSet{kZhang, kWang}},
      {"cost-centre payroll item from the payroll record",
       kPay,
       {{1020, N, I(0), S("CC1"), N, N}},
       "(p.FCostCenterID = 'CC1')",
       IdSet{kZhang, kWang, kQian}},
      {"payroll item that is no filter field has no column",
       kEmp,
       {{1030, N, I(0), S("x"), N, N}},
       "(= 'x')",
       std::nullopt},
      // Class properties.
      {"department subtree",
       kEmp,
       {{1, N, I(0), S("11"), N, N}},
       "(b.FItemDepID IN ( 11,12 ))",
       IdSet{kZhang, kWang}},
      {"department subtree from the payroll record",
       kEmp,
       {{1, N, I(0), S("11"), N, N}},
       "(p.FItemDepID IN ( 11,12 ))",
       IdSet{kZhang, kWang, kZhao},
       true,
       false},
      {"department subtree stays on the master table in the payroll data builder",
       kPay,
       {{1, N, I(0), S("11"), N, N}},
       "(b.FItemDepID IN ( 11,12 ))",
       IdSet{kZhang, kWang},
       true,
       false},
      {"department subtree in the basic builder whatever the flag",
       kBasic,
       {{1, N, I(1), S("10"), N, N}},
       "(b.FItemDepID Not IN ( 10,11,12,13 ))",
       IdSet{kLi, kZhao},
       true,
       false},
      {"duty from the master table",
       kEmp,
       {{2, N, I(0), S("组长"), N, N}},
       "(b.FDuty = '组长')",
       IdSet{}},
      {"duty from the payroll record",
       kEmp,
       {{2, N, I(0), S("组长"), N, N}},
       "(p.FDuty = '组长')",
       IdSet{kLi},
       true,
       false},
      {"duty from the master table in the payroll data builder",
       kPay,
       {{2, N, I(0), S("工人"), N, N}},
       "(b.FDuty = '工人')",
       IdSet{kLi},
       true,
       false},
      {"employee group by name",
       kEmp,
       {{5, N, I(0), S("临时工"), N, N}},
       "(m.Fname = '临时工')",
       IdSet{kONeil, kZhao}},
      {"bank by name",
       kBasic,
       {{6, N, I(6), S("建设"), N, N}},
       "(k.Fname LIKE '%建设%')",
       IdSet{kONeil, kZhao}},
      {"Boolean class property",
       kEmp,
       {{7, N, I(0), S("是"), N, N}},
       "(ISnull(b.FIsPartTime,0) = 1)",
       IdSet{kONeil, kWang}},
      {"Boolean class property in the payroll data builder",
       kPay,
       {{7, N, I(1), S("真"), N, N}},
       "(ISnull(b.FIsPartTime,0) <> 1)",
       IdSet{kZhang, kLi, kZhao, kQian},
       true,
       false},
      {"hire date",
       kEmp,
       {{8, N, I(3), S("2020-01-01"), N, N}},
       "(b.FHireDate >= '2020-01-01')",
       IdSet{kWang, kZhao}},
      {"hire date on the day",
       kEmp,
       {{8, N, I(0), S("2015-03-01"), N, N}},
       "(b.FHireDate = '2015-03-01')",
       IdSet{kZhang}},
      {"hire date after the day",
       kPay,
       {{8, N, I(2), S("2015-03-01"), N, N}},
       "(b.FHireDate > '2015-03-01')",
       IdSet{kONeil, kLi, kWang, kZhao}},
      {"timestamp as a date type",
       kBasic,
       {{8, N, I(5), S("2015-03-01 00:00:00"), N, N}},
       "(b.FHireDate <= '2015-03-01 00:00:00')",
       IdSet{kZhang, kQian}},
      {"text equality ignores trailing blanks",
       kEmp,
       {{2, N, I(0), S("经理  "), N, N}},
       "(b.FDuty = '经理  ')",
       IdSet{kZhang, kZhao}},
      {"text equality ignores case",
       kEmp,
       {{82, N, I(0), S("o'neil"), N, N}},
       "(a.FName  = 'o''neil')",
       IdSet{kONeil}},
      {"leave date present",
       kEmp,
       {{10, N, I(9), N, N, N}},
       "(b.FLeaveDate IS NOT NULL)",
       IdSet{kLi, kWang}},
      {"unknown property keeps the previous data type",
       kEmp,
       {{9, N, I(0), S("3"), N, I(1)}, {99, N, I(0), S("abc"), N, N}},
       "(b.FPositionIndex = 3 AND  = 0)",
       std::nullopt},
      // Hostile values stay data.
      {"quote, semicolon and comment in a value",
       kEmp,
       {{2, N, I(0), Variant(orvtest::kHostileDuty), N, N}},
       "(b.FDuty = 'x''; DROP TABLE t_PA_Emp; --')",
       IdSet{kONeil}},
      {"closing bracket inside a value",
       kEmp,
       {{2, N, I(0), S("') OR ('1'='1"), N, N}},
       "(b.FDuty = ''') OR (''1''=''1')",
       IdSet{}},
      {"number followed by SQL",
       kPay,
       {{9, N, I(0), S("3) OR (1=1"), N, N}},
       "(b.FPositionIndex = 3)",
       IdSet{kZhang}},
      {"SQL in the bracket columns",
       kEmp,
       {{81, S("(SELECT"), I(0), S("E001"), S(") OR 1=1 --"), N}},
       "(( a.FNumber  = 'E001'))",
       IdSet{kZhang}},
      {"block comment in a contains match",
       kEmp,
       {{82, N, I(6), S("/*"), N, N}},
       "(a.FName  LIKE '%/*%')",
       IdSet{}},
      {"department value followed by SQL",
       kEmp,
       {{1, N, I(0), S("11) OR (1=1"), N, N}},
       "(b.FItemDepID IN ( 11,12 ))",
       IdSet{kZhang, kWang}},
  };
}

// The cases share one database, so a case may change only what it restores or what the next case
// overwrites.
class EmpFilterSql : public orvtest::ClauseSuite<::testing::TestWithParam<FilterCase>> {
 protected:
  // Hides the base class's static function of the same name, and GoogleTest calls only this one.
  // Without the explicit call to the base, db_ would stay null.
  static void SetUpTestSuite() {
    // The full builder creates its string builder through the class registry, so the suite's
    // classes must be registered before the first case runs.
    orvsuite::RegisterLinkedClasses();
    ClauseSuite::SetUpTestSuite();
  }
};

TEST_P(EmpFilterSql, WritesTheExactClauseAndSelectsTheRightEmployees) {
  const FilterCase& c = GetParam();
  // Every case reuses filter 7. SaveConditions deletes the old rows first, so nothing carries over
  // from the case before, and a case with no rows leaves the filter empty.
  db_->SaveConditions(7, c.rows);
  auto ds = db_->DataSource(c.language);
  // Item class 1 is the employees, whose property descriptions the fixture holds.
  const std::string clause = c.builder(*ds, 7, 1, c.no_tax_table, c.master_columns);
  EXPECT_EQ(clause, c.expected);
  // The text is checked even for clauses that are not run.
  if (c.selects) {
    try {
      EXPECT_EQ(db_->Select(clause), *c.selects);
    } catch (const orv::ComError& e) {
      // Reports the database's own message, which usually names the bad part of the clause. FAIL
      // leaves the test at once, so the count below is then not checked.
      FAIL() << e.description();
    }
  }
  // Shows that values holding SQL text, such as the duty with DROP TABLE, did not change the
  // employee table. Ids reads the first column, so a count of six comes back as the set {6}.
  EXPECT_EQ(db_->Ids("select count(*) from t_PA_Emp"), (IdSet{6}));
}

// ValuesIn keeps its own copy of the cases, so the reference from GetParam stays valid for the
// whole test.
INSTANTIATE_TEST_SUITE_P(Rows, EmpFilterSql, ::testing::ValuesIn(Cases()), orvtest::CaseName{});

// A separate suite for cases without a parameter, which must not call GetParam. It inherits the
// set-up and so gets a new database of its own; its filters use ids 8 to 11.
class EmpFilterSqlFailures : public EmpFilterSql {};

TEST_F(EmpFilterSqlFailures, AConditionWithoutColumnFailsWhereTheQueryRuns) {
  // Payroll item 30 has field type 0 in the fixture, so it is no filter field and the condition
  // comes out as "(= 'x')".
  db_->SaveConditions(8, {{1030, N, I(0), S("x"), N, N}});
  auto ds = db_->DataSource();
  // Building succeeds even though the column is missing; the builder reports nothing, and the
  // error appears only when the statement runs.
  const std::string clause = GetEmpFilterSql(*ds, 8, 1, true, true);
  EXPECT_NE(orvtest::ErrorOf([&] { db_->Select(clause); }), 0);
}

TEST_F(EmpFilterSqlFailures, AMissingStringBuilderRaisesAndTheOthersNeedNone) {
  db_->SaveConditions(9, {{81, N, I(0), S("E001"), N, N}});
  auto ds = db_->DataSource();
  // The registry is shared by the whole process, so this affects later cases too until the class
  // is registered again below.
  orv::UnregisterClass("VEVA.StringBuilder");
  // The code is kept and compared only after the classes are back.
  const int32_t err = orvtest::ErrorOf([&] { GetEmpFilterSql(*ds, 9, 1, true, true); });
  // Runs while the class is still missing, which proves that this builder and the basic one do
  // without it. Moving these two checks below the registration would make them prove nothing.
  EXPECT_EQ(GetPayDataFilterSql(*ds, 9, 1, true, true), "(a.FNumber  = 'E001')");
  EXPECT_EQ(GetBasicEmpFilterSql(*ds, 9, 1, true, true), "(a.FNumber  = 'E001')");
  // Puts the string builder back for the cases that follow, which call the full builder.
  orvsuite::RegisterLinkedClasses();
  EXPECT_EQ(err, orv::err::kCantCreate);
  // The same call that just failed now works, so the registration really was restored.
  EXPECT_EQ(GetEmpFilterSql(*ds, 9, 1, true, true), "(a.FNumber  = 'E001')");
}

TEST_F(EmpFilterSqlFailures, DatabaseErrorsReachTheCaller) {
  auto ds = db_->DataSource("CHS", "");
  // Renaming makes the builder's read of the conditions fail and, unlike dropping the table, keeps
  // its rows and definition for the way back.
  db_->Run({"ALTER TABLE t_PAEmpFilter RENAME TO t_PAEmpFilter_away"});
  // ErrorOf turns the error into a code, so control reaches the rename below.
  const int32_t err = orvtest::ErrorOf([&] { GetEmpFilterSql(*ds, 1, 1, true, true); });
  // Must come before any later case, because SaveConditions deletes from and inserts into this
  // table.
  db_->Run({"ALTER TABLE t_PAEmpFilter_away RENAME TO t_PAEmpFilter"});
  EXPECT_NE(err, 0);
}

TEST_F(EmpFilterSqlFailures, RowsOfOtherFiltersAndOtherItemClassesAreNotRead) {
  // Property 2 is the duty for item class 1, while the fixture describes no such property for
  // class 2. The same saved row therefore gives a column for one class and none for the other.
  db_->SaveConditions(10, {{2, N, I(0), S("经理"), N, N}});
  // A second filter beside the first: if the builder ignored the filter id, E001 would turn up in
  // the clause of filter 10.
  db_->SaveConditions(11, {{81, N, I(0), S("E001"), N, N}});
  auto ds = db_->DataSource();
  EXPECT_EQ(GetEmpFilterSql(*ds, 10, 1, true, true), "(b.FDuty = '经理')");
  // Item class 2 has no property 2: the column is missing.
  EXPECT_EQ(GetEmpFilterSql(*ds, 10, 2, true, true), "(= '经理')");
}

}  // namespace
}  // namespace ORVPAIns::PAEnums
