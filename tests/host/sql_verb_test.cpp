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
#include "platform/data/ado.h"
#include "platform/runtime/text.h"
#include "suite/suite_module.h"
#include "support/host_run.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

using Outcome = orvtest::HostOutcome;

// All tests share one demo database, made once for the suite, so no test may change its data.
// Expected row counts come from Count, which queries the same file without the host, and are
// compared with what the verb prints.
class SqlVerb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { orvtest::MakeHostHome("orvhost-sql", 12, false, dir_, db_); }
  static void TearDownTestSuite() { orvtest::RemoveHostHome(dir_, db_); }

  // Puts the verb first and the connection last, so a test lists only what stands between them. An
  // empty list becomes "sql --dsn ...", which still lacks a statement.
  static Outcome RunSql(std::vector<std::string> args) {
    args.insert(args.begin(), "sql");
    args.insert(args.end(), {"--dsn", orv::demo::SqliteDsn(*db_)});
    return orvtest::RunHostInProcess(args);
  }
  // Expects a query whose first row holds the number in its first column, as count(*) gives even
  // when nothing matches.
  static size_t Count(const std::string& sql) {
    auto cn = std::make_shared<orv::ado::Connection>();
    cn->Open("Driver=SQLite3;Database=" + *db_);
    auto rs = cn->Execute(sql);
    cn->Close();
    return static_cast<size_t>(rs->Rows()[0][0].to_i4());
  }
  // Lines of CSV output after the header.
  static size_t CsvRows(const std::string& out) {
    // Three line feeds mean a header and two rows. Empty output gives 0, since subtracting the
    // header from nothing would wrap round to a huge number. The count holds only while no field
    // contains a line break.
    size_t lines = 0;
    for (char c : out) lines += c == '\n';
    return lines == 0 ? 0 : lines - 1;
  }

  static fs::path* dir_;
  static std::string* db_;
};
fs::path* SqlVerb::dir_ = nullptr;
std::string* SqlVerb::db_ = nullptr;

TEST_F(SqlVerb, PrintsTheStatementAsSentWithItsLineBreaksAsLines) {
  orvsuite::RegisterLinkedClasses();  // the clause builders create the string builder
  // The connection text is parsed before the data source receives the parser, because the
  // statement is built here directly to serve as the expected text.
  auto parser = std::make_shared<ORVPAIns::CParse>();
  parser->ParseString(orv::demo::SqliteDsn(*db_));
  ORVPAIns::CDataSource ds;
  ds.SetParseObject(parser);
  for (bool rights : {false, true}) {
    SCOPED_TRACE(rights);
    // The 2 and the last 3 match --filter 2 and --user 3 below. The remaining arguments must equal
    // what the verb uses when their options are left out, or the texts differ.
    const std::string sql = ORVPAIns::PAEnums::GetTaxEmpSql(ds, 1, 2, 1, "", 3, rights);
    std::vector<std::string> args = {"tax-emp", "--filter", "2", "--user", "3"};
    if (rights) args.push_back("--rights");
    Outcome o = RunSql(args);
    ASSERT_EQ(o.rc, 0) << o.err;
    // Only the line ends may differ from the statement sent to the server, plus one line feed at
    // the end of the output.
    EXPECT_EQ(o.out, orv::Replace(sql, "\r\n", "\n") + "\n");
    EXPECT_EQ(o.out.find('\r'), std::string::npos);
    // True if the first line feed is not the last character, so the output has several lines
    // exactly when rights are asked for.
    EXPECT_EQ(rights, o.out.find('\n') + 1 < o.out.size());
  }
  Outcome json = RunSql({"tax-emp", "--rights", "--format", "json"});
  // In JSON the statement is a single string that keeps its original line breaks as escapes.
  // Finding the text at position 0, searched from 0, is a test for the beginning.
  ASSERT_EQ(json.rc, 0) << json.err;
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
  // If no member matched, an empty result from the verb would pass the comparison below as well.
  ASSERT_GT(members, 0u);
  Outcome o = RunSql({"pay-emp", "--class", "1", "--filter", "1", "--run", "--format", "csv"});
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(CsvRows(o.out), members) << o.out;
  EXPECT_EQ(o.out.rfind("FItemClassID,FNumber,FName,", 0), 0u);

  // Counts distinct employees, since one may have several tax rows while the statement must show
  // each once.
  const size_t taxed = Count(
      "select count(distinct t.FEmpID) from t_PA_TaxData t join T_PA_pama c on c.FClsID = "
      "t.FClsID where t.FClsID = 1");
  Outcome tax = RunSql({"tax-emp", "--run", "--format", "csv"});
  ASSERT_EQ(tax.rc, 0) << tax.err;
  EXPECT_EQ(CsvRows(tax.out), taxed);

  Outcome data = RunSql({"pay-data", "--data-way", "--short", "--run", "--format", "csv"});
  ASSERT_EQ(data.rc, 0) << data.err;
  EXPECT_EQ(CsvRows(data.out),
            Count("select count(*) from t_PANewData p join T_PA_pama c on c.FClsID = p.FClsID "
                  "and c.FYear = p.FYear and c.FPeriod = p.FPeriod and c.FPutNO = p.FPutNo "
                  "where p.FClsID = 1"));
  // The line end is part of the expected text, so --short must leave exactly these three columns.
  EXPECT_EQ(data.out.rfind("FEmployID,FNumber,FName\r\n", 0), 0u);
}

TEST_F(SqlVerb, RightsBatchRunsAndShowsTheCollectedRights) {
  Outcome text = RunSql({"rights", "3"});
  ASSERT_EQ(text.rc, 0) << text.err;
  EXPECT_EQ(text.out.rfind("set nocount on  SELECT FGROUPUSERID INTO #GROUP FROM( ", 0), 0u);
  // User 3 holds employees 1001 to 1003 and, through group 102, department 05.01 (id 12).
  Outcome run = RunSql({"rights", "3", "--run", "--format", "csv"});
  ASSERT_EQ(run.rc, 0) << run.err;
  // The whole output is compared, so the order is fixed too: the employees, type 1, come before
  // the department, type 2.
  EXPECT_EQ(run.out, "FItemID,FType\r\n1001,1\r\n1002,1\r\n1003,1\r\n12,2\r\n");
}

TEST_F(SqlVerb, RunRefusesATextThatHoldsMoreThanOneStatement) {
  // Taken before the run and compared afterwards, because a refusal that came after the delete
  // would give the same exit code and message.
  const size_t users = Count("select count(*) from t_user");
  // The condition closes the bracket it is placed in, adds a delete and opens a new bracket, so
  // the brackets still balance and only the second statement gives it away.
  Outcome o = RunSql(
      {"pay-emp", "--filter", "2", "--run", "--condition", "1=1 ) delete from t_user where ( 1=1"});
  EXPECT_EQ(o.rc, 2);
  EXPECT_NE(o.err.find("single SELECT"), std::string::npos) << o.err;
  EXPECT_EQ(Count("select count(*) from t_user"), users);
  // Printing such a text is harmless and allowed.
  EXPECT_EQ(RunSql({"pay-emp", "--filter", "2", "--condition", "1=1 ) delete from t_user"}).rc, 0);
}

TEST_F(SqlVerb, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The cases cover a missing or unknown statement, options that belong to another statement,
  // values of the wrong form, and an option that needs a second one. A list holding only a blank
  // is refused like one holding a letter.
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
    // Exit code 2 stands for a wrong command line.
    EXPECT_EQ(o.rc, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

TEST_F(SqlVerb, ClassListAndCopyPeriodReachTheStatement) {
  Outcome o = RunSql({"pay-emp", "--class", "3", "--class-list", "(2, 1)", "--copy-period",
                      "2025.4", "--copy-class", "3", "--short"});
  ASSERT_EQ(o.rc, 0) << o.err;
  // "2025.4" is split into year 2025 and period 4. The class list keeps its order but is written
  // anew: "(2, 1)" becomes "( 2,1 )".
  EXPECT_NE(
      o.out.find(" and p.Fyear=2025 and p.Fperiod=4 AND p.FputNo=1 AND p.FClsID IN  ( 2,1 ) "),
      std::string::npos)
      << o.out;
  Outcome data = RunSql({"pay-data", "--data-table", "dbo.t_PANewData", "--short"});
  ASSERT_EQ(data.rc, 0) << data.err;
  // A table name with a schema in front is accepted and reaches the join unchanged.
  EXPECT_NE(data.out.find("LEFT OUTER JOIN  dbo.t_PANewData p ON"), std::string::npos);
}

TEST_F(SqlVerb, ClassListsAndTheirUseForACombinedClass) {
  // Demo classes: 1 and 2 single, 3 combined; filter 3 chose classes 1 and 3.
  Outcome all = RunSql({"classes"});
  ASSERT_EQ(all.rc, 0) << all.err;
  // The combined class 3 is not in the list, which names single classes only; so filter 3, with
  // classes 1 and 3, leaves just 1 below.
  EXPECT_EQ(all.out, " ( 1,2 ) \n");
  Outcome filtered = RunSql({"classes", "--filter", "3"});
  ASSERT_EQ(filtered.rc, 0) << filtered.err;
  EXPECT_EQ(filtered.out, " ( 1 ) \n");
  Outcome combined = RunSql({"pay-emp", "--class", "3", "--short"});
  ASSERT_EQ(combined.rc, 0) << combined.err;
  // Without --class-list a combined class is replaced by the single classes, the same list that
  // the classes statement prints, in both places where the class is compared.
  EXPECT_NE(combined.out.find(" AND p.FClsID IN  ( 1,2 )  INNER JOIN"), std::string::npos);
  EXPECT_NE(combined.out.find(" AND v.FClsID IN  ( 1,2 )  where"), std::string::npos);
  Outcome given = RunSql({"pay-data", "--class", "3", "--class-list", "2", "--short"});
  ASSERT_EQ(given.rc, 0) << given.err;
  // A list given on the command line takes the place of the one looked up.
  EXPECT_NE(given.out.find(" AND v.FClsID IN  ( 2 )  where"), std::string::npos) << given.out;
  // A single class is compared directly, so no list may appear.
  EXPECT_EQ(RunSql({"pay-emp", "--class", "1", "--short"}).out.find(" IN "), std::string::npos);
}

TEST_F(SqlVerb, HelpExplainsTheOptions) {
  // Calls Run itself rather than RunSql, so the help is asked for without any connection.
  std::ostringstream out, err;
  EXPECT_EQ(orvhost::Run({"sql", "--help"}, out, err), 0);
  for (const char* option : {"--class N", "--filter N", "--item-class N", "--user N", "--rights",
                             "--condition TEXT", "--class-list LIST", "--period-condition TEXT",
                             "--data-table NAME", "--copy-class N", "--copy-period", "--run"}) {
    EXPECT_NE(out.str().find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace orvhost
