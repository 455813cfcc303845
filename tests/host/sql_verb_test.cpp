// The `sql` verb on a demo database: the statements as the payroll server sends them,
// their rows with --run, and the refusals of what cannot be run or read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "PAEnums/TaxEmpSql.h"
#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "db/demo_data.h"
#include "host/host.h"
#include "host/json.h"
#include "platform/data/ado.h"
#include "platform/data/batch_outline.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "suite/suite_module.h"
#include "support/host_run.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

using Outcome = orvtest::HostOutcome;

// Checks the text the sql verb prints and the rows it shows with --run, against one demo database
// shared by the suite. RunSql drives the host in this process, while Count asks the same database
// over a connection of its own, so expected numbers do not come from the code under test. CsvRows
// turns the host's output into a number to compare with them. The tests expect 0 for success, 2
// for words that are refused and 1 for a statement that could not be run.
class SqlVerb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { orvtest::MakeHostHome("orvhost-sql", 12, false, dir_, db_); }
  static void TearDownTestSuite() { orvtest::RemoveHostHome(dir_, db_); }

  // The verb goes in front and the database at the end, so an empty list still becomes a call of
  // sql, with no statement named.
  static Outcome RunSql(std::vector<std::string> args) {
    args.insert(args.begin(), "sql");
    args.insert(args.end(), {"--dsn", orv::demo::SqliteDsn(*db_)});
    return orvtest::RunHostInProcess(args);
  }
  // The query must give a number in the first column of its first row. That row is read after the
  // connection is closed, so the recordset has to hold its rows by itself.
  static size_t Count(const std::string& sql) {
    auto cn = std::make_shared<orv::ado::Connection>();
    cn->Open("Driver=SQLite3;Database=" + *db_);
    auto rs = cn->Execute(sql);
    cn->Close();
    return static_cast<size_t>(rs->Rows()[0][0].to_i4());
  }
  // Lines of CSV output after the header.
  static size_t CsvRows(const std::string& out) {
    // Counts line ends and takes one off for the header: "FItemID,FType\r\n1001,1\r\n" has two, so
    // one row. Empty output gives 0, where the subtraction would wrap round. A line break inside a
    // quoted field would count as a row, so this suits columns without such values.
    size_t lines = 0;
    for (char c : out) lines += c == '\n';
    return lines == 0 ? 0 : lines - 1;
  }

  // Null until MakeHostHome sets them in the suite's setup; RunSql and Count dereference db_
  // without a check.
  static fs::path* dir_;
  static std::string* db_;
};
fs::path* SqlVerb::dir_ = nullptr;
std::string* SqlVerb::db_ = nullptr;

TEST_F(SqlVerb, PrintsTheStatementAsSentWithItsLineBreaksAsLines) {
  orvsuite::RegisterLinkedClasses();  // the clause builders create the string builder
  auto parser = std::make_shared<ORVPAIns::CParse>();
  parser->ParseString(orv::demo::SqliteDsn(*db_));
  ORVPAIns::CDataSource ds;
  ds.SetParseObject(parser);
  for (bool rights : {false, true}) {
    SCOPED_TRACE(rights);
    // The 2 and the 3 are the --filter and --user given below. The remaining arguments have to
    // equal what the host takes when the options are left out, or the comparison fails.
    const std::string sql = ORVPAIns::PAEnums::GetTaxEmpSql(ds, 1, 2, 1, "", 3, rights);
    // The user is read only for the rights join.
    std::vector<std::string> args = {"tax-emp", "--filter", "2"};
    if (rights) args.insert(args.end(), {"--rights", "--user", "3"});
    Outcome o = RunSql(args);
    ASSERT_EQ(o.rc, 0) << o.err;
    // The builder ends its lines with \r\n, the host prints \n and adds one line end after the
    // statement.
    EXPECT_EQ(o.out, orv::Replace(sql, "\r\n", "\n") + "\n");
    EXPECT_EQ(o.out.find('\r'), std::string::npos);
    // Without rights the statement is a single line: the first line end is the last character, so
    // the comparison is false like rights. With rights a line end lies inside the text and it is
    // true.
    EXPECT_EQ(rights, o.out.find('\n') + 1 < o.out.size());
  }
  Outcome json = RunSql({"tax-emp", "--rights", "--format", "json"});
  ASSERT_EQ(json.rc, 0) << json.err;
  // JSON carries the statement as it is sent, with \r\n kept as escapes, unlike the plain output
  // above.
  EXPECT_EQ(json.out.rfind("\" SELECT * FROM ( SELECT a.FItemID, MIN(a.FItemClassID) AS "
                           "FItemClassID, MIN(a.FNumber) AS FNumber, \\r\\n",
                           0),
            0u)
      << json.out;
}

TEST_F(SqlVerb, RunShowsTheRowsOfTheDemoPayrollWorld) {
  // Filter 1 keeps employees still employed; class 1 members not marked deleted.
  const size_t members = Count(
      "select count(*) from t_PA_ItemClsV v join t_PA_Emp b on b.FItemID = v.FItemID join "
      "t_PA_Item a on a.FItemID = v.FItemID where v.FClsID = 1 and v.FIsDelete = 0 and "
      "a.FDetail <> 0 and (b.FLeaveDate is null or b.FLeaveDate >= date('now'))");
  // With no members the comparison below would pass on an empty result and show nothing.
  ASSERT_GT(members, 0u);
  Outcome o = RunSql({"pay-emp", "--class", "1", "--filter", "1", "--run", "--format", "csv"});
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(CsvRows(o.out), members) << o.out;
  EXPECT_EQ(o.out.rfind("FItemClassID,FNumber,FName,", 0), 0u);

  // Counts employees, not rows, since the tax data may hold an employee more than once. The host
  // call names no class, so the 1 here relies on the host's default.
  const size_t taxed = Count(
      "select count(distinct t.FEmpID) from t_PA_TaxData t join T_PA_pama c on c.FClsID = "
      "t.FClsID where t.FClsID = 1");
  Outcome tax = RunSql({"tax-emp", "--run", "--format", "csv"});
  ASSERT_EQ(tax.rc, 0) << tax.err;
  EXPECT_EQ(CsvRows(tax.out), taxed);

  Outcome data = RunSql({"pay-data", "--data-way", "--short", "--run", "--format", "csv"});
  ASSERT_EQ(data.rc, 0) << data.err;
  // The join keeps the rows whose year, period and run equal those in T_PA_pama for the class, so
  // data of other periods is not expected in the output.
  EXPECT_EQ(CsvRows(data.out),
            Count("select count(*) from t_PANewData p join T_PA_pama c on c.FClsID = p.FClsID "
                  "and c.FYear = p.FYear and c.FPeriod = p.FPeriod and c.FPutNO = p.FPutNo "
                  "where p.FClsID = 1"));
  EXPECT_EQ(data.out.rfind("FEmployID,FNumber,FName\r\n", 0), 0u);
}

TEST_F(SqlVerb, RightsBatchRunsAndShowsTheCollectedRights) {
  Outcome text = RunSql({"rights", "3"});
  ASSERT_EQ(text.rc, 0) << text.err;
  // This text is a batch of several statements and still runs with --run, whereas pay-emp is held
  // to a single SELECT.
  EXPECT_EQ(text.out.rfind("set nocount on  SELECT FGROUPUSERID INTO #GROUP FROM( ", 0), 0u);
  // User 3 holds employees 1001 to 1003 and, through group 102, department 05.01 (id 12).
  Outcome run = RunSql({"rights", "3", "--run", "--format", "csv"});
  ASSERT_EQ(run.rc, 0) << run.err;
  // In FType, 1 marks the three employees and 2 the department, which is listed by its id 12 and
  // not by its number 05.01.
  EXPECT_EQ(run.out, "FItemID,FType\r\n1001,1\r\n1002,1\r\n1003,1\r\n12,2\r\n");
}

TEST_F(SqlVerb, RunRefusesATextThatHoldsMoreThanOneStatement) {
  const size_t users = Count("select count(*) from t_user");
  // The condition closes the bracket it is placed in, adds a second statement and opens a bracket
  // again, so the whole would still balance. The check therefore has to find the second statement
  // and cannot rely on counting brackets.
  Outcome o = RunSql(
      {"pay-emp", "--filter", "2", "--run", "--condition", "1=1 ) delete from t_user where ( 1=1"});
  EXPECT_EQ(o.rc, 2);
  EXPECT_NE(o.err.find("single SELECT"), std::string::npos) << o.err;
  // The exit code alone would not show whether the delete took place; the unchanged number of
  // users does.
  EXPECT_EQ(Count("select count(*) from t_user"), users);
  // Printing such a text is harmless and allowed.
  EXPECT_EQ(RunSql({"pay-emp", "--filter", "2", "--condition", "1=1 ) delete from t_user"}).rc, 0);
}

TEST_F(SqlVerb, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Where the message is just an option's name, the case asks only that the refusal names the
  // option. A data table must be a plain name, though one with an owner, such as dbo.t_PANewData,
  // is accepted in ClassListAndCopyPeriodReachTheStatement.
  const Case cases[] = {
      {{}, "sql needs a statement"},
      {{"pay-rows"}, "unknown statement \"pay-rows\""},
      {{"pay-emp", "--data-table", "t_PANewData"}, "--data-table does not apply to sql pay-emp"},
      {{"tax-emp", "--sort"}, "--sort does not apply to sql tax-emp"},
      {{"pay-data", "--data-table", "t_PANewData p; drop table t_user"}, "--data-table"},
      {{"pay-emp", "--class-list", "1,x"}, "--class-list"},
      {{"pay-emp", "--class-list", " "}, "--class-list"},
      {{"pay-emp", "--copy-period", "2026"}, "--copy-period"},
      {{"pay-emp", "--period-condition", "p.FYear = 2026"}, "--period-condition needs --data-way"},
      {{"pay-emp", "--class", "one"}, "--class"},
      {{"rights"}, "missing the user id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Outcome o = RunSql(c.args);
    EXPECT_EQ(o.rc, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

TEST_F(SqlVerb, ClassListAndCopyPeriodReachTheStatement) {
  // "(2, 1)" comes out as ( 2,1 ): its order is kept, the blank is dropped and the brackets are
  // not doubled. "2025.4" gives year 2025 and period 4, and since no run is named, FputNo is 1.
  // Class 3 is a combined class, which is what allows a class list.
  Outcome o = RunSql({"pay-emp", "--class", "3", "--class-list", "(2, 1)", "--copy-period",
                      "2025.4", "--copy-class", "3", "--short"});
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_NE(
      o.out.find(" and p.Fyear=2025 and p.Fperiod=4 AND p.FputNo=1 AND p.FClsID IN  ( 2,1 ) "),
      std::string::npos)
      << o.out;
  Outcome data = RunSql({"pay-data", "--data-table", "dbo.t_PANewData", "--short"});
  ASSERT_EQ(data.rc, 0) << data.err;
  EXPECT_NE(data.out.find("LEFT OUTER JOIN  dbo.t_PANewData p ON"), std::string::npos);
}

TEST_F(SqlVerb, ClassListsAndTheirUseForACombinedClass) {
  // Demo classes: 1 and 2 single, 3 combined; filter 3 chose classes 1 and 3.
  Outcome all = RunSql({"classes"});
  ASSERT_EQ(all.rc, 0) << all.err;
  // The combined class 3 is left out, as the list holds single classes.
  EXPECT_EQ(all.out, " ( 1,2 ) \n");
  Outcome filtered = RunSql({"classes", "--filter", "3"});
  ASSERT_EQ(filtered.rc, 0) << filtered.err;
  // Filter 3 chose 1 and 3; the combined 3 drops out, which leaves 1.
  EXPECT_EQ(filtered.out, " ( 1 ) \n");
  Outcome combined = RunSql({"pay-emp", "--class", "3", "--short"});
  ASSERT_EQ(combined.rc, 0) << combined.err;
  // With no --class-list a combined class takes the list that classes prints, and the same list
  // has to reach both the data join p and the member join v.
  EXPECT_NE(combined.out.find(" AND p.FClsID IN  ( 1,2 )  INNER JOIN"), std::string::npos);
  EXPECT_NE(combined.out.find(" AND v.FClsID IN  ( 1,2 )  where"), std::string::npos);
  Outcome given = RunSql({"pay-data", "--class", "3", "--class-list", "2", "--short"});
  ASSERT_EQ(given.rc, 0) << given.err;
  // A list given by the user replaces the default 1,2 and is not merged with it.
  EXPECT_NE(given.out.find(" AND v.FClsID IN  ( 2 )  where"), std::string::npos) << given.out;
  // A single class is compared directly, so no IN list may appear anywhere in the statement.
  EXPECT_EQ(RunSql({"pay-emp", "--class", "1", "--short"}).out.find(" IN "), std::string::npos);
}

TEST_F(SqlVerb, HelpExplainsTheOptions) {
  std::ostringstream out, err;
  // Called without RunSql because help must work with no database named.
  EXPECT_EQ(orvhost::Run({"sql", "--help"}, out, err), 0);
  for (const char* option : {"--class N", "--filter N", "--item-class N", "--user N", "--rights",
                             "--condition TEXT", "--class-list LIST", "--period-condition TEXT",
                             "--data-table NAME", "--copy-class N", "--copy-period", "--run"}) {
    EXPECT_NE(out.str().find(option), std::string::npos) << option;
  }
}

TEST_F(SqlVerb, WhatDoesNotExistOrDoesNothingIsAUsageErrorNamingIt) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Some of these can be refused from the words alone, others need a look into the database, and
  // both end with 2. Filter -4 shows that a negative number is read as a value and not as an
  // option. Filter 0 counts as no filter, so --sort is refused as if --filter were absent. With
  // --copy-class 2 it is the copied class that decides whether a class list fits.
  const Case cases[] = {
      {{"tax-emp", "--filter", "999", "--run"}, "there is no saved filter 999"},
      {{"pay-data", "--filter", "-4"}, "there is no saved filter -4"},
      {{"classes", "--filter", "999"}, "there is no saved filter 999"},
      {{"tax-emp", "--class", "999"}, "--class: there is no payroll class 999"},
      {{"pay-emp", "--copy-class", "999"}, "--copy-class: there is no payroll class 999"},
      {{"tax-emp-sorted", "--item-class", "999"}, "there is no payroll item class 999"},
      {{"pay-emp", "--rights", "--user", "999"}, "--user: there is no user 999"},
      {{"rights", "999", "--run"}, "USER: there is no user 999"},
      {{"tax-emp", "--condition", "a.FNumber > ''"}, "--condition applies only together with"},
      {{"pay-emp", "--sort"}, "--sort applies only together with"},
      {{"pay-emp", "--filter", "0", "--sort"}, "--sort applies only together with"},
      {{"tax-emp", "--user", "3"}, "--user applies with --rights"},
      {{"pay-emp", "--class-list", "1,2"}, "class 1 is a single class"},
      {{"pay-emp", "--copy-class", "2", "--class-list", "1"}, "class 2 is a single class"},
      {{"tax-emp", "--class-list", "1,2"}, "--class-list does not apply to sql tax-emp"},
      {{"pay-emp", "--copy-period", "2026.13"}, "period must be from 1 to 12, not 13"},
      {{"pay-emp", "--copy-period", "2026.0"}, "period must be from 1 to 12, not 0"},
      {{"pay-emp", "--copy-period", "0.3"}, "year must be from 1 to 9999"},
      {{"pay-emp", "--copy-period", "2026.3.0"}, "run must be from 1 to 99"},
      {{"classes", "--class", "1"}, "--class does not apply to sql classes"},
      {{"classes", "--run"}, "--run does not apply to sql classes"},
      {{"rights", "3", "--filter", "1"}, "--filter does not apply to sql rights"},
      {{"filters", "--run"}, "--run does not apply to sql filters"},
      {{"filters", "extra"}, "unexpected argument \"extra\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Outcome o = RunSql(c.args);
    EXPECT_EQ(o.rc, 2) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // A refusal must come before any part of the statement or its rows is printed.
    EXPECT_TRUE(o.out.empty()) << o.out;
  }
  // What does exist passes: a negative class is a combined class that has no row, and the
  // last period of the year is a period.
  EXPECT_EQ(RunSql({"pay-emp", "--class", "-1", "--class-list", "1", "--short"}).rc, 0);
  // The third part of the period is the run, so this asks for run 2 of period 12, the upper bound
  // that 2026.13 above exceeds.
  EXPECT_EQ(RunSql({"pay-emp", "--copy-period", "2026.12.2", "--short"}).rc, 0);
}

TEST_F(SqlVerb, FiltersListsEverySavedFilterWithItsRows) {
  Outcome o = RunSql({"filters", "--format", "csv"});
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(o.out.rfind("Id,Name,EmpType,Rows,SortRows\r\n", 0), 0u) << o.out;
  // Filters without condition or sort rows must be listed too, so the number of lines has to match
  // the filter table itself.
  EXPECT_EQ(CsvRows(o.out), Count("select count(*) from t_PAFilter"));
  // Filter 7 of the demo: eight condition rows and two sort rows.
  const std::string seven = "7," + std::string("工资项目与职员属性") + ",3,";
  // The row counts are read from the two tables and not written here, so the line ends in 8,2 as
  // long as the demo data has those rows.
  EXPECT_NE(
      o.out.find(seven +
                 std::to_string(Count("select count(*) from t_PAEmpFilter where "
                                      "FFilterID = 7")) +
                 "," +
                 std::to_string(Count("select count(*) from t_PASortItem where FFilterID = 7")) +
                 "\r\n"),
      std::string::npos)
      << o.out;
  // A filter it lists changes the statement.
  EXPECT_NE(RunSql({"pay-emp", "--filter", "2"}).out, RunSql({"pay-emp"}).out);
}

// A saved filter may name a column of a table that the chosen statement does not join;
// the statements stay as built, and --run says which row names which column.
TEST_F(SqlVerb, RunNamesTheSavedRowWhoseTableTheStatementDoesNotJoin) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The same saved row can name different columns: property 606 stands for tpid.FCostCenterID in
  // tax-emp but for hbpc.FName in pay-data, so the check has to follow the statement as built. The
  // last case fails on a sort row, which is why it passes --sort.
  const Case cases[] = {
      {{"tax-emp", "--filter", "6"},
       "saved filter 6, condition row 1 of t_PAEmpFilter (property 606), names "
       "tpid.FCostCenterID, but the tax-emp statement does not join tpid (t_PANewDataIDs)"},
      {{"tax-emp", "--filter", "7", "--rights"},
       "saved filter 7, condition row 1 of t_PAEmpFilter (property 1001), names p.F1, but the "
       "tax-emp statement does not join p"},
      {{"pay-data", "--filter", "6", "--data-way"},
       "saved filter 6, condition row 1 of t_PAEmpFilter (property 606), names hbpc.FName, but "
       "the pay-data statement does not join hbpc (HR_Base_PublicCode"},
      {{"pay-data", "--filter", "4", "--sort"},
       "saved filter 4, sort row 1 of t_PASortItem (property 606), names hbpc.FName, but the "
       "pay-data statement does not join hbpc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.push_back("--run");
    Outcome o = RunSql(args);
    EXPECT_EQ(o.rc, 1);
    EXPECT_NE(o.err.find("orvpains: " + c.message), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("not run"), std::string::npos) << o.err;
    // The refusal is the host's own sentence; the word Error would mean that the statement went to
    // the database and failed there.
    EXPECT_EQ(o.err.find("Error"), std::string::npos) << o.err;
    EXPECT_TRUE(o.out.empty());
    // Without --run the statement is shown as built.
    Outcome text = RunSql(c.args);
    EXPECT_EQ(text.rc, 0) << text.err;
    // Takes the column out of the expected message: the text after "names ", which is 6 characters
    // long, up to ", but". From "names p.F1, but the" this gives p.F1, which must stand in the
    // printed statement.
    EXPECT_NE(
        text.out.find(c.message.substr(c.message.find("names ") + 6,
                                       c.message.find(", but") - c.message.find("names ") - 6)),
        std::string::npos);
  }
}

// Over every demo filter and the ways of each statement: --run either shows the rows or
// names a row whose table is not joined, and then the database itself refuses the
// statement for a missing column; a statement it passes runs.
TEST_F(SqlVerb, TheJoinCheckAgreesWithTheDatabaseForEveryDemoFilter) {
  const std::vector<std::vector<std::string>> ways = {
      {"tax-emp"},
      {"tax-emp", "--rights"},
      {"tax-emp-sorted"},
      {"tax-emp-sorted", "--rights"},
      {"pay-emp"},
      {"pay-emp", "--sort"},
      {"pay-emp", "--data-way", "--sort", "--rights"},
      {"pay-data"},
      {"pay-data", "--sort"},
      {"pay-data", "--data-way", "--sort", "--rights"},
  };
  size_t explained = 0, ran = 0;
  for (const auto& way : ways) {
    // The bound is the number of the demo's last filter and has to grow with the demo data for the
    // test to go on covering all of them. Ten ways and seven filters make 70 runs.
    for (int filter = 1; filter <= 7; ++filter) {
      std::vector<std::string> args = way;
      args.insert(args.end(), {"--filter", std::to_string(filter)});
      std::string trace;
      for (const auto& a : args) trace += a + " ";
      SCOPED_TRACE(trace);
      std::vector<std::string> json = args;
      json.insert(json.end(), {"--format", "json"});
      Outcome text = RunSql(json);
      ASSERT_EQ(text.rc, 0) << text.err;
      // The statement is taken from the JSON output because decoding it gives back the text with
      // its \r\n, where the plain output has changed the line ends.
      const std::string sql = orvhost::ParseJson(text.out).text;
      args.push_back("--run");
      Outcome run = RunSql(args);
      std::string refusal;
      try {
        auto cn = std::make_shared<orv::ado::Connection>();
        cn->Open("Driver=SQLite3;Database=" + *db_);
        // Runs the statement directly, past the host's join check, so that the database gives an
        // independent verdict. An empty refusal means that it accepted the text.
        cn->Execute(sql);
        cn->Close();
      } catch (const orv::ComError& e) {
        refusal = e.info().description;
      }
      // If the host blames a join, the database must miss a column as well. In the last branch a
      // missing column is an error of the check, since the host should have explained it before
      // running.
      if (run.err.find("does not join") != std::string::npos) {
        ++explained;
        EXPECT_EQ(run.rc, 1);
        EXPECT_NE(refusal.find("no such column"), std::string::npos) << refusal;
      } else if (refusal.empty()) {
        ++ran;
        EXPECT_EQ(run.rc, 0) << run.err;
      } else {
        // Refused for another reason the host reports as the database's error.
        EXPECT_EQ(refusal.find("no such column"), std::string::npos) << refusal;
        EXPECT_EQ(run.rc, 1);
      }
    }
  }
  EXPECT_GT(explained, 0u);
  // Keeps the agreement from being hollow: a check that refused everything, or one that never
  // refused, would fail one of these two lines. Of 70 runs at most 34 can be explained ones.
  EXPECT_GT(ran, explained);
}

// The sorted list groups by its sort columns: a column that varies by period (filter 5
// sorts by taxable income) gives an employee once per value, as its help says.
TEST_F(SqlVerb, SortedTaxListGivesARowPerEmployeeAndSortValue) {
  Outcome plain = RunSql({"tax-emp", "--filter", "5", "--run", "--format", "csv"});
  Outcome sorted = RunSql({"tax-emp-sorted", "--filter", "5", "--run", "--format", "csv"});
  ASSERT_EQ(plain.rc, 0) << plain.err;
  ASSERT_EQ(sorted.rc, 0) << sorted.err;
  // Filter 5 written out by hand, as a tail shared by both counts so that they look at the same
  // rows and differ only in what they count as distinct.
  const std::string rows =
      " from t_PA_TaxData t join t_PA_Item a on a.FItemID = t.FEmpID and a.FDetail <> 0 join "
      "t_PA_ItemClsV v on v.FItemID = t.FEmpID and v.FClsID = 1 where t.FClsID = 1 and "
      "(t.FtaxRate >= 0.2 or t.FTaxIncome > 20000)";
  const size_t employees = Count("select count(distinct t.FEmpID)" + rows);
  const size_t pairs =
      Count("select count(*) from (select distinct t.FEmpID, t.FTaxIncome" + rows + ")");
  // At least one employee must have two different incomes, or both lists would have the same
  // length. Incomes of 21000 and 22000, for example, give one row in the plain list and two in the
  // sorted one.
  ASSERT_GT(pairs, employees);
  EXPECT_EQ(CsvRows(plain.out), employees);
  EXPECT_EQ(CsvRows(sorted.out), pairs);
  std::ostringstream out, err;
  orvhost::Run({"sql", "--help"}, out, err);
  EXPECT_NE(out.str().find("once for every distinct value of a sort column"), std::string::npos);
}

TEST(TableAliases, AreTheNamesAfterATableOrADerivedTable) {
  struct Case {
    const char* sql;
    const char* alias;
    bool named;
  };
  // The name has to follow a table or a derived table. "P" finds p, so case does not matter. A
  // qualifier as in tpid.FCostCenterID, a column's own alias, and words inside a string literal or
  // after -- do not count. A bracketed table name may hold a blank, as in [t_PA Item] d, without
  // its second word being taken for the alias.
  const Case cases[] = {
      {"SELECT a.FName FROM t_PA_Item a", "a", true},
      {"select * from t_PANewData p inner join t_PA_Item a on p.FEmpID = a.FItemID", "P", true},
      {"select * from t_PA_Item a where a.FItemID = tpid.FCostCenterID", "tpid", false},
      {"select * from (select 1 AS x) r where r.x = 1", "r", true},
      {"select * from #tempRight t", "t", true},
      {"select * from [t_PA Item] d", "d", true},
      {"select d.FName, a.FNumber d2 from t_PA_Item a", "d", false},
      {"select * from t_PA_Item a where a.FName = 'x hbpc'", "hbpc", false},
      {"select count(*) AS hbpc from t_PA_Item a", "hbpc", false},
      {"select * from t_PA_Item a -- t_x hbpc\n", "hbpc", false},
      {"select * from t_PA_Item a left join HR_Base_PublicCode hbpc on hbpc.FID = a.FItemID",
       "hbpc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(orv::ado::NamesTableAlias(c.sql, c.alias), c.named);
  }
}

}  // namespace
}  // namespace orvhost
