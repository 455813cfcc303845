// The demo database built through the real SQLite ODBC driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/demo_build.h"
#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "support/temp_database.h"

namespace orv::demo {
namespace {

namespace fs = std::filesystem;

using orvtest::OpenSqlite;
using orvtest::TempDir;

// The names of the entries in the directory, in the order the system lists them.
std::vector<std::string> EntriesOf(const TempDir& dir) {
  // The listing does not descend, so entries inside a subdirectory do not appear. The system's
  // order is unspecified, which is harmless while callers compare against an empty list or a
  // single name; a comparison with two or more names would need a sort first.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  return names;
}

// Turns a null recordset into an exception naming the SQL, so callers can dereference the result
// without a check. A query that merely finds no rows is not an error here as long as a recordset
// comes back.
std::shared_ptr<ado::Recordset> Query(ado::Connection& cn, const std::string& sql) {
  auto rs = cn.Execute(sql, ado::adCmdText);
  if (!rs) throw std::runtime_error("no rows from " + sql);
  return rs;
}

// The rows of a query, copied out of the recordset.
std::vector<std::vector<Variant>> RowsOf(ado::Connection& cn, const std::string& sql) {
  // Returning by value lets callers write a range-for directly over the call: the vector then
  // lives for the whole loop. Looping over Query(...)->Rows() instead would not keep the temporary
  // recordset alive.
  return Query(cn, sql)->Rows();
}

// SQLite creates sqlite_sequence itself once a table uses AUTOINCREMENT, so it is left out of the
// names and of the count. The fixed order makes the lists of two databases comparable with ==.
std::vector<std::string> TableNames(ado::Connection& cn) {
  std::vector<std::string> names;
  auto rs = Query(cn,
                  "select name from sqlite_master where type = 'table' and name <> "
                  "'sqlite_sequence' order by name");
  for (const auto& row : rs->Rows()) names.push_back(row[0].to_string());
  return names;
}

// Money is compared as whole cents because sums of binary doubles are not exact. Rounding matters:
// 0.29 * 100 comes out just below 29, and truncation would give 28 where llround gives 29.
long long Cents(const Variant& v) { return std::llround(v.to_r8() * 100.0); }

// Keeps the builds short for tests that create their own databases, some of them several. It must
// still yield more than 500 rows over all tables, which the reproducibility test demands.
DemoOptions SmallOptions() {
  DemoOptions o;
  o.employees = 8;
  o.years = 1;
  o.periods_per_year = 3;
  return o;
}

// Applies the schema alone, without demo data, to a new file. The table count is exact, so adding
// or dropping a table in the schema means changing it here too.
TEST(DemoDatabase, SqliteSchemaAppliesToANewDatabaseThroughOdbc) {
  TempDir dir;
  auto cn = OpenSqlite(dir.File("fresh.db"));
  ApplySqliteSchema(*cn);
  const std::vector<std::string> tables = TableNames(*cn);
  EXPECT_EQ(tables.size(), 43u);
  for (const char* t : {"HR_INS_AccountMonthRec", "t_PA_Personal", "T_PeriodDate", "orv_procedure",
                        "t_SupportedProc", "t_PA_Emp", "t_Log"}) {
    // std::find compares bytes, so each name must be spelled as the schema creates it, although
    // SQL statements may use any case.
    EXPECT_NE(std::find(tables.begin(), tables.end(), t), tables.end()) << t;
  }
  // Sorting by name fixes the positions: sp_ObjectInUsed comes before sp_PeriodFromDate because O
  // sorts before P.
  auto procs = Query(*cn, "select FName, FParams from orv_procedure order by FName");
  ASSERT_EQ(procs->RecordCount(), 2);
  EXPECT_EQ(procs->Rows()[0][0].to_string(), "sp_ObjectInUsed");
  EXPECT_EQ(procs->Rows()[1][0].to_string(), "sp_PeriodFromDate");
  // The declared order is also the order in which callers append their parameters: the date first,
  // then the two outputs.
  EXPECT_EQ(procs->Rows()[1][1].to_string(),
            "@Date datetime, @Year int output, @Period int output");
  // Text compares without regard to case, as under SQL Server's default collation.
  cn->Execute("insert into hr_ins_type (GUID, Number, Name) values ('ab-cd', '01', 'Pension')");
  // Both values differ from the stored ones in case alone, so a count of 1 needs case-insensitive
  // comparison on both columns; a case-sensitive one on either would give 0.
  auto found =
      Query(*cn, "select count(*) from hr_ins_type where GUID = 'AB-CD' and Name = 'PENSION'");
  EXPECT_EQ(found->Rows()[0][0].to_i4(), 1);
  cn->Close();
}

// Compares twice: first row by row, so that a difference names its table, then the raw files,
// which also catches differences that no query shows, such as page layout.
TEST(DemoDatabase, TheSameOptionsBuildTheSameDatabase) {
  TempDir dir;
  const std::string a = dir.File("a.db");
  const std::string b = dir.File("b.db");
  CreateDemoDatabase(a, SmallOptions());
  CreateDemoDatabase(b, SmallOptions());
  auto ca = OpenSqlite(a);
  auto cb = OpenSqlite(b);
  const std::vector<std::string> tables = TableNames(*ca);
  // Fatal on a mismatch, because the loop below queries the second database by the first one's
  // table names.
  ASSERT_EQ(tables, TableNames(*cb));
  size_t rows = 0;
  for (const std::string& t : tables) {
    // Without an order SQLite may return rows in any sequence. Ordering by rowid works for every
    // table without knowing its key, but a table declared WITHOUT ROWID would make this query
    // fail.
    auto ra = Query(*ca, "select * from " + t + " order by rowid");
    auto rb = Query(*cb, "select * from " + t + " order by rowid");
    EXPECT_EQ(ra->Rows(), rb->Rows()) << t;
    rows += ra->Rows().size();
  }
  // Two empty databases would also be equal; this shows that there was something to compare.
  EXPECT_GT(rows, 500u);
  // Both connections are closed before the files are read as plain bytes, so the comparison does
  // not run beside open database handles.
  ca->Close();
  cb->Close();
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  const std::string bytes_a((std::istreambuf_iterator<char>(fa)), {});
  const std::string bytes_b((std::istreambuf_iterator<char>(fb)), {});
  // EXPECT_TRUE over == instead of EXPECT_EQ, which would print both binary files into the log on
  // a mismatch.
  EXPECT_TRUE(bytes_a == bytes_b) << "the two files differ byte for byte";
}

// Uses one failing hook twice: first with nothing at the path, then over a finished database. The
// hook throws partway, once the named table has been reported, so the build has already done work
// that must be undone.
TEST(DemoDatabase, AFailedBuildLeavesNoFileAndKeepsAnEarlierDatabase) {
  TempDir dir;
  const std::string path = dir.File("demo.db");
  detail::BuildHooks hooks;
  hooks.after_table = [](std::string_view table) {
    // The number 1234 marks the error as the hook's own. Checking it below shows that the build
    // failed at this point and passed the error on with its number intact.
    if (table == "HR_INS_ItemMonthRec") throw ComError(1234, "test", "stopped by the test");
  };
  try {
    detail::BuildDemoDatabase(path, SmallOptions(), hooks);
    ADD_FAILURE() << "the build did not fail";
  } catch (const ComError& e) {
    EXPECT_EQ(e.number(), 1234);
  }
  // The streamed message is evaluated on failure alone, so front() is not called on an empty list.
  EXPECT_TRUE(EntriesOf(dir).empty()) << EntriesOf(dir).front();

  // An earlier database at the path survives a failed rebuild untouched.
  CreateDemoDatabase(path, SmallOptions());
  const auto size = fs::file_size(path);
  const auto time = fs::last_write_time(path);
  EXPECT_THROW(detail::BuildDemoDatabase(path, SmallOptions(), hooks), ComError);
  // The exact list also rules out a leftover temporary build file beside the old database. Size
  // and write time then show that the old file was neither replaced nor rewritten.
  EXPECT_EQ(EntriesOf(dir), std::vector<std::string>{"demo.db"});
  EXPECT_EQ(fs::file_size(path), size);
  EXPECT_EQ(fs::last_write_time(path), time);
}

// A directory stands where the database should go, so the new file cannot take the path. The build
// must report an error and also remove whatever it had written beside it.
TEST(DemoDatabase, ABuildThatCannotTakeItsPlaceLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.File("occupied");
  fs::create_directory(path);
  // The file makes the directory non-empty, so it cannot be removed as an empty one could. The
  // unnamed stream closes at the end of the statement, before the build starts.
  std::ofstream(dir.File("occupied/keep.txt")) << "x";
  try {
    CreateDemoDatabase(path, SmallOptions());
    ADD_FAILURE() << "replaced a directory";
  } catch (const ComError& e) {
    EXPECT_EQ(e.number(), 5);
  }
  EXPECT_EQ(EntriesOf(dir), std::vector<std::string>{"occupied"});
}

TEST(DemoDatabase, MissingDirectoriesAreCreated) {
  TempDir dir;
  const std::string path = dir.File("a/b/demo.db");
  CreateDemoDatabase(path, SmallOptions());
  // False for a directory as well as for a missing path, so this also shows that the last path
  // component was not created as a directory.
  EXPECT_TRUE(fs::is_regular_file(path));
}

// The default demo database, built once for the tests that read it.
class DefaultDemoDatabase : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The tests share this one file and open a
  // connection each, so a test that changed data would alter what later tests see.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    CreateDemoDatabase(dir_->File("demo.db"), DemoOptions{});
  }
  static void TearDownTestSuite() {
    delete dir_;
    // Cleared so that no dangling pointer remains if the suite is run again in the same process.
    dir_ = nullptr;
  }
  void SetUp() override { cn_ = OpenSqlite(dir_->File("demo.db")); }
  void TearDown() override { cn_->Close(); }

  static TempDir* dir_;
  std::shared_ptr<ado::Connection> cn_;
};
// The declaration in the class reserves no storage, so the member is defined here. It stays null
// until SetUpTestSuite runs.
TempDir* DefaultDemoDatabase::dir_ = nullptr;

TEST_F(DefaultDemoDatabase, SumsPerEmployeeOfOnePeriodAgreeWithTheGroupedQuery) {
  // Independent sums from the raw rows: walk the tables in the test's own code.
  std::map<std::string, std::pair<int, int>> period_of;  // period GUID -> year, period
  // The four maps replace the joins of the query under test: record to period, record to account
  // to entity, entity to type, and entity to employee. They are filled by plain single-table
  // selects so that an error in join handling cannot affect both sides.
  for (const auto& r : RowsOf(*cn_, "select GUID, FYear, FPeriod from hr_ins_period")) {
    period_of[r[0].to_string()] = {r[1].to_i4(), r[2].to_i4()};
  }
  std::map<std::string, std::string> entity_of;  // account GUID -> entity GUID
  for (const auto& r : RowsOf(*cn_, "select GUID, EntityGUID from hr_ins_account")) {
    entity_of[r[0].to_string()] = r[1].to_string();
  }
  std::map<std::string, int> type_of;  // entity GUID -> Type
  for (const auto& r : RowsOf(*cn_, "select GUID, Type from hr_ins_entity")) {
    type_of[r[0].to_string()] = r[1].to_i4();
  }
  std::map<std::string, int> employee_of;  // entity GUID -> payroll employee
  for (const auto& r :
       RowsOf(*cn_, "select FHrID, FItemID from t_PA_Personal where FHrID is not null")) {
    employee_of[r[0].to_string()] = r[1].to_i4();
  }
  // Amounts are held in cents, so adding them is exact whatever the order of the records.
  struct Sum {
    long long income = 0, outcome = 0;
    int records = 0;
    std::string entity;
  };
  std::map<int, Sum> expected;
  for (const auto& r : RowsOf(
           *cn_, "select PeriodGUID, AccountGUID, Income, Outcome from HR_INS_AccountMonthRec")) {
    // at() throws on a GUID with no period, so an orphaned record fails the test, whereas the
    // query's inner join would silently drop it.
    if (period_of.at(r[0].to_string()) != std::pair<int, int>{2026, 11}) continue;
    const std::string entity = entity_of.at(r[1].to_string());
    // Mirrors the joins on Type = 1 and on t_pa_personal. The employee is looked up with count()
    // first because operator[] on the map would add an entry of employee 0 for an unlinked entity.
    if (type_of.at(entity) != 1 || !employee_of.count(entity)) continue;
    // Sums are keyed by employee alone, while the query groups by employee and entity. The two
    // agree as long as an employee has one entity; with two, the query would return more rows than
    // this map holds.
    Sum& s = expected[employee_of.at(entity)];
    s.income += Cents(r[2]);
    s.outcome += Cents(r[3]);
    ++s.records;
    s.entity = entity;
  }
  // These checks keep the comparison meaningful: enough employees, many with three or more records
  // to add up, and at least one income with a fraction. An income of 123.45 is 12345 cents, and
  // 12345 % 100 leaves 45.
  ASSERT_GT(expected.size(), 30u);
  int several_accounts = 0;
  bool fractional = false;
  for (const auto& [emp, s] : expected) {
    several_accounts += s.records >= 3;
    fractional = fractional || s.income % 100 != 0;
  }
  EXPECT_GT(several_accounts, 20);
  EXPECT_TRUE(fractional);

  auto cmd = std::make_shared<ado::Command>();
  cmd->SetActiveConnection(cn_);
  cmd->SetCommandType(ado::adCmdText);
  cmd->SetCommandText(
      "select r.fItemID AS empID, e.GUID AS EM_ID, p.Fyear, p.FPeriod, "
      "sum(am.Income) AS fIncome, sum(am.Outcome) AS fOutcome, "
      "sum(am.Income - am.Outcome) AS fInOut "
      "from HR_INS_AccountMonthRec am "
      "inner join hr_ins_period p on am.periodGUid = p.GUid "
      "inner join hr_ins_account a on am.accountguid = a.guid "
      "inner join hr_ins_entity e on a.EntityGUID = e.GUID and e.Type = 1 "
      "inner join t_pa_personal r on e.GUID = r.fHrID "
      "where p.Fyear = ? and p.FPeriod = ? "
      "group by r.fItemID, e.GUID, p.Fyear, p.FPeriod");
  // Year and period are bound as texts, with sizes 4 and 2, although the results are read back as
  // integers. The comparison in the WHERE clause must match them all the same.
  cmd->GetParameters().Append(
      cmd->CreateParameter("", ado::adVarChar, ado::adParamInput, 4, "2026"));
  cmd->GetParameters().Append(cmd->CreateParameter("", ado::adVarChar, ado::adParamInput, 2, "11"));
  auto rs = cmd->Execute();
  ASSERT_TRUE(rs);
  // Equal sizes, together with the look-up of each row's employee below, show that no employee is
  // missing or extra, provided none is returned twice.
  ASSERT_EQ(rs->Rows().size(), expected.size());
  for (const auto& row : rs->Rows()) {
    const int emp = row[0].to_i4();
    ASSERT_TRUE(expected.count(emp)) << emp;
    const Sum& s = expected.at(emp);
    EXPECT_EQ(row[1].to_string(), s.entity);
    EXPECT_EQ(row[2].to_i4(), 2026);
    EXPECT_EQ(row[3].to_i4(), 11);
    EXPECT_EQ(Cents(row[4]), s.income) << emp;
    EXPECT_EQ(Cents(row[5]), s.outcome) << emp;
    // The database adds up the differences per record, the test subtracts the finished sums. Both
    // give the same cents: (5.10 - 2.00) + (3.20 - 1.00) and 8.30 - 3.00 are each 530.
    EXPECT_EQ(Cents(row[6]), s.income - s.outcome) << emp;
  }
}

TEST_F(DefaultDemoDatabase, LookUpTablesHoldTheInsuranceTypesAndPayrollItems) {
  auto types = Query(*cn_, "select Name from hr_ins_type order by Number");
  std::vector<std::string> names;
  for (const auto& r : types->Rows()) names.push_back(r[0].to_string());
  // Comparing the whole list fixes the names, their number and their order by Number at once.
  EXPECT_EQ(names, (std::vector<std::string>{"养老保险", "医疗保险", "失业保险", "工伤保险",
                                             "生育保险", "住房公积金"}));
  auto items = Query(*cn_,
                     "select hr_ins_item.Name from hr_ins_item inner join hr_ins_type on "
                     "hr_ins_item.typeguid = hr_ins_type.guid where hr_ins_type.Name = "
                     "'养老保险' order by hr_ins_item.name");
  ASSERT_EQ(items->Rows().size(), 2u);
  auto years = Query(*cn_, "select distinct fYear from hr_ins_period order by fYear ");
  ASSERT_EQ(years->Rows().size(), 3u);
  // The calendar's first year. The period look-up test relies on it too, expecting no period for
  // the last day of 2023.
  EXPECT_EQ(years->Rows()[0][0].to_i4(), 2024);
  auto pa_items = Query(*cn_, "select count(*) from t_PaItem Where FFieldType=1");
  EXPECT_GE(pa_items->Rows()[0][0].to_i4(), 4);
  auto profile = Query(*cn_,
                       "Select FValue From t_SystemProfile Where FCategory = 'gl' And FKey = "
                       "'currentperiod'");
  ASSERT_EQ(profile->Rows().size(), 1u);
  EXPECT_EQ(profile->Rows()[0][0].to_string(), "11");
}

// The inner query finds the departments named in type-2 rights; the outer one takes each of those
// and all whose number starts with it and a dot. The dot matters: '04.%' matches 04.01 and, at any
// depth, 04.02.01, but not a sibling such as 041.
TEST_F(DefaultDemoDatabase, DepartmentRightsReachTheSubDepartmentsByDottedNumbers) {
  // User 2 holds a type-2 right on 生产部 (04): it covers 04 and every 04.x department.
  auto rs = Query(*cn_,
                  "select a.FNumber from t_pa_item a inner join (select a.Fnumber, ir.fuserid "
                  "from t_paitemright ir inner join t_pa_item a on ir.FItemID = a.FitemID and "
                  "ir.Ftype = 2) b on a.fnumber = b.fnumber or a.fnumber like b.fnumber || '.%' "
                  "where b.fuserid = 2 and a.FItemClassID = 2 order by a.FNumber");
  std::vector<std::string> numbers;
  for (const auto& r : rs->Rows()) numbers.push_back(r[0].to_string());
  EXPECT_EQ(numbers, (std::vector<std::string>{"04", "04.01", "04.02", "04.02.01", "04.02.02"}));
}

}  // namespace
}  // namespace orv::demo

namespace orv::demo {
namespace {

// Returns a command without parameters. The caller appends them in the procedure's order; they
// carry empty names, so position alone tells them apart.
std::shared_ptr<ado::Command> Procedure(const std::shared_ptr<ado::Connection>& cn,
                                        const char* name) {
  auto cmd = std::make_shared<ado::Command>();
  cmd->SetActiveConnection(cn);
  cmd->SetCommandType(ado::adCmdStoredProc);
  // In ADO a timeout of 0 means waiting without limit.
  cmd->SetCommandTimeout(0);
  cmd->SetCommandText(name);
  return cmd;
}

TEST_F(DefaultDemoDatabase, PeriodFromDateFindsThePeriodThatHoldsTheDate) {
  struct Case {
    Date date;
    Variant year, period;
  };
  const Case cases[] = {
      {Date::FromParts(2026, 11, 1), 2026, 11},
      {Date::FromParts(2026, 11, 30), 2026, 11},  // the last day of the period
      {Date::FromParts(2024, 2, 29), 2024, 2},
      {Date::FromParts(2025, 12, 31), 2025, 12},
      {Date::FromParts(2023, 12, 31), Variant::Null(), Variant::Null()},  // before the calendar
  };
  // A new command per case starts with an empty parameter list, so no value from the previous case
  // can pass for a result.
  for (const Case& c : cases) {
    auto cmd = Procedure(cn_, "sp_PeriodFromDate");
    auto& params = cmd->GetParameters();
    params.Append(cmd->CreateParameter("", ado::adDBTimeStamp, ado::adParamInput, 0, c.date));
    // The outputs start without a value and are filled by Execute. Items 1 and 2 are the year and
    // the period, since the date takes position 0.
    params.Append(cmd->CreateParameter("", ado::adInteger, ado::adParamOutput, 0, {}));
    params.Append(cmd->CreateParameter("", ado::adInteger, ado::adParamOutput, 0, {}));
    cmd->Execute();
    // Compared as Variants rather than through to_i4, so that the Null expected for a date outside
    // the calendar is told apart from a number.
    EXPECT_EQ(params.Item(1)->Value(), c.year) << FormatDate(c.date);
    EXPECT_EQ(params.Item(2)->Value(), c.period) << FormatDate(c.date);
  }
}

TEST_F(DefaultDemoDatabase, ObjectInUsedReportsReferencedItems) {
  struct Case {
    int item_class, item;
    bool in_use;
  };
  const Case cases[] = {
      {1, 1002, true},    // an employee with class membership and payroll data
      {2, 6, true},       // 生产部: employees, sub-departments, a data right
      {81, 101, true},    // a bank that employees use
      {3, 21, true},      // a ledger item in a detail combination
      {3, 22, false},     // a ledger item in no combination
      {1, 99999, false},  // no such item
      {2, 1002, false},   // an employee id under the department class
  };
  for (const Case& c : cases) {
    auto cmd = Procedure(cn_, "sp_ObjectInUsed");
    auto& params = cmd->GetParameters();
    // ADO expects the return value ahead of all other parameters, so it is appended first and read
    // back as item 0.
    params.Append(cmd->CreateParameter("", ado::adInteger, ado::adParamReturnValue, 0, {}));
    params.Append(cmd->CreateParameter("", ado::adInteger, ado::adParamInput, 0, c.item_class));
    params.Append(cmd->CreateParameter("", ado::adInteger, ado::adParamInput, 0, c.item));
    cmd->Execute();
    // Any non-zero return counts as in use; the test does not depend on the particular number.
    EXPECT_EQ(params.Item(0)->Value().to_i4() != 0, c.in_use) << c.item_class << "/" << c.item;
  }
  auto listed = RowsOf(*cn_, "SELECT FProcName FROM t_SupportedProc");
  ASSERT_EQ(listed.size(), 2u);
}

}  // namespace
}  // namespace orv::demo

namespace orv::demo {
namespace {

// The component's statements, written in SQL Server's dialect, run on the demo database.
TEST_F(DefaultDemoDatabase, TheComponentsFixedStatementsRunOnTheDemoDatabase) {
  // min_rows is a lower bound, so the demo data may grow without breaking a case, while an empty
  // or too small result still fails.
  struct Case {
    const char* sql;
    size_t min_rows;
  };
  // Several statements mean something else in plain SQLite: FItemName_CHT=FItemName would be a
  // comparison instead of a column alias, and b.Fnumber + '.%' an addition of numbers instead of
  // joined text. They pass only if the data layer carries over the SQL Server meaning.
  const Case cases[] = {
      {"select * from hr_ins_type", 6},
      {"select distinct fYear from hr_ins_period order by fYear ", 3},
      {"select distinct fPeriod from hr_ins_period order by fPeriod ", 12},
      {"select *,FItemName_CHT=FItemName,FItemName_EN=FItemName from t_PaItem Where FFieldType=1",
       4},
      {"SELECT FProcName FROM t_SupportedProc", 2},
      {"select * from t_DataTypeInfo", 10},
      {"select FPeriod,FYear from T_PeriodDate where '2026-11-15'>=FStartDate and "
       "'2026-11-15'<=FEndDate",
       1},
      {"SELECT a.FclsID,a.FclsName  FROM t_PA_Pama a Where a.Fmulti=0  ORDER BY a.FClsID ", 2},
      {"select FSQLTableName, FVersion from t_PA_ItemClass where FItemClassID = 1", 1},
      {"SELECT  *  FROM t_PA_ItemPropDesc  where FItemClassID =1 ORDER BY FPropID", 10},
      {"select * from t_PA_ItemPropDesc where FitemClassID=88 Order by FPropID ", 4},
      {"SELECT  *  FROM t_PAItem where FFieldType>0 ", 10},
      {"SELECT *  FROM  t_PAEmpFilter where FFilterID = 2", 2},
      {"SELECT *  FROM  t_PASortItem where FFilterID = 2", 2},
      {"SELECT  FEmpType  FROM t_PAFilter  WHERE FFilterID = 1", 1},
      {"select * from t_systemprofile Where FCategory='GL' AND Fkey ='GaSystem' ", 1},
      {" Select a.FitemID,a.Fnumber,a.Fname from t_pa_item a,  (select FitemID,Fnumber,Fname "
       "from t_pa_item   Where FitemClassid =2  AND FitemID=6 ) b  where a.Fnumber like "
       "b.Fnumber + '.%' AND  a.fitemclassid =2 ",
       4},
      {"select distinct ftype from t_paitemright where fuserid in  (select FGroupID From t_Group "
       "where FGroupID <> 0 And FUserID = 3 ) or fuserid = 3",
       2},
  };
  for (const Case& c : cases) {
    // Caught per statement, so one that the engine rejects is reported with its text and the
    // remaining ones still run.
    try {
      auto rs = cn_->Execute(c.sql, ado::adCmdText);
      ASSERT_TRUE(rs) << c.sql;
      EXPECT_GE(rs->Rows().size(), c.min_rows) << c.sql;
    } catch (const ComError& e) {
      ADD_FAILURE() << c.sql << ": " << e.description();
    }
  }
}

TEST_F(DefaultDemoDatabase, ImportShapesPerTypeAndPerItemRunWithBoundYearAndPeriod) {
  // The first shape gives one row per account record, the second one per item record with the
  // item's name, year and period added. Both use the alias = expression form and take the year,
  // then the period, as their two placeholders.
  const char* shapes[] = {
      "select empID = r.fItemID, EM_ID = e.GUID, InsName = t.Name, fIncome = am.Income, "
      "fOutcome = am.Outcome, fInOut = am.Income - am.Outcome "
      "from HR_INS_AccountMonthRec am "
      "inner join hr_ins_period p on am.periodGUid = p.GUid "
      "inner join hr_ins_account a on am.accountguid = a.guid "
      "inner join hr_ins_type t on a.typeGuid = t.guid "
      "inner join hr_ins_entity e on a.EntityGUID = e.GUID and e.Type = 1 "
      "inner join t_pa_personal r on e.GUID = r.fHrID "
      "where p.Fyear = ? and p.FPeriod = ?",
      "select empID = r.fItemID, EM_ID = e.GUID, InsName = t.Name, InsItem = i.Name, p.Fyear, "
      "p.FPeriod, fIncome = am.Income, fOutcome = am.Outcome, fInOut = am.Income - am.Outcome "
      "from HR_INS_ItemMonthRec am "
      "inner join hr_ins_period p on am.periodGUid = p.GUid "
      "inner join hr_ins_account a on am.accountguid = a.guid "
      "inner join hr_ins_type t on a.typeGuid = t.guid "
      "inner join hr_ins_item i on am.ItemGuid = i.GUID "
      "inner join hr_ins_entity e on a.EntityGUID = e.GUID and e.Type = 1 "
      "inner join t_pa_personal r on e.GUID = r.fHrID "
      "where p.Fyear = ? and p.FPeriod = ?",
  };
  // Expected row counts from the raw tables: records of 2026/11 of linked persons.
  const auto count = [&](const std::string& table) {
    // Written with literals and a plain list of tables, so the expected number depends neither on
    // alias translation nor on bound parameters. Types and items are not joined here; a record
    // lacking either would make the shape return fewer rows than this count.
    return RowsOf(*cn_,
                  "select count(*) from " + table +
                      " am, hr_ins_period p, hr_ins_account a, hr_ins_entity e, t_PA_Personal r "
                      "where am.PeriodGUID = p.GUID and p.FYear = 2026 and p.FPeriod = 11 and "
                      "am.AccountGUID = a.GUID and a.EntityGUID = e.GUID and e.Type = 1 and "
                      "r.FHrID = e.GUID")[0][0]
        .to_i4();
  };
  // In the same order as shapes, since the loop uses one index for both.
  const int expected[] = {count("HR_INS_AccountMonthRec"), count("HR_INS_ItemMonthRec")};
  for (int shape = 0; shape < 2; ++shape) {
    auto cmd = std::make_shared<ado::Command>();
    cmd->SetActiveConnection(cn_);
    cmd->SetCommandType(ado::adCmdText);
    cmd->SetCommandText(shapes[shape]);
    cmd->GetParameters().Append(
        cmd->CreateParameter("", ado::adVarChar, ado::adParamInput, 4, "2026"));
    cmd->GetParameters().Append(
        cmd->CreateParameter("", ado::adVarChar, ado::adParamInput, 2, "11"));
    auto rs = cmd->Execute();
    ASSERT_TRUE(rs);
    // Guards against a match of two empty results.
    EXPECT_GT(expected[shape], 100);
    EXPECT_EQ(static_cast<int>(rs->Rows().size()), expected[shape]) << shapes[shape];
    // The names show that alias = expression became a column name. Positions 0 and 2 hold these
    // two columns in both shapes.
    EXPECT_EQ(rs->Columns()[0].name, "empID");
    EXPECT_EQ(rs->Columns()[2].name, "InsName");
  }
}

}  // namespace
}  // namespace orv::demo
