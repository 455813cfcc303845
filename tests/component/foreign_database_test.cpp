// The import on a database that this project did not make: written by the sqlite3
// command-line tool with its own table definitions (lower-case names, the money and
// decimal column types of the other DBMS), and checked against sums that the same tool
// computes itself.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/text.h"
#include "platform/runtime/variant.h"
#include "platform/services/object_context.h"
#include "service/clsPaInfo.h"
#include "suite/suite_module.h"
#include "support/temp_database.h"

namespace ORVPAIns {
namespace {

// Year 2026, period 11: employee 7 (entity e1) has a pension and a medical account, with
// two pension items; employee 8 (e2) one pension account with a large amount; e3 has Type 2
// and e4 no payroll employee, so neither may appear. Period 10 holds one more record.
constexpr const char* kScript = R"(
create table hr_ins_period (guid varchar(36) primary key, fyear int, fperiod int);
create table hr_ins_entity (guid varchar(36), type int, name nvarchar(50));
create table hr_ins_type (guid varchar(36), name nvarchar(50));
create table hr_ins_item (guid varchar(36), typeguid varchar(36), name nvarchar(50));
create table hr_ins_account (guid varchar(36), entityguid varchar(36), typeguid varchar(36));
create table hr_ins_accountmonthrec (guid varchar(36), periodguid varchar(36),
  accountguid varchar(36), income money, outcome decimal(18,2));
create table hr_ins_itemmonthrec (guid varchar(36), periodguid varchar(36),
  accountguid varchar(36), itemguid varchar(36), income money, outcome decimal(18,2));
create table t_pa_personal (fitemid int, fhrid varchar(36));
insert into hr_ins_period values ('p10', 2026, 10), ('p11', 2026, 11);
insert into hr_ins_entity values ('e1', 1, 'a'), ('e2', 1, 'b'), ('e3', 2, 'c'), ('e4', 1, 'd');
insert into hr_ins_type values ('t1', '养老保险'), ('t2', '医疗保险');
insert into hr_ins_item values ('i1', 't1', '个人'), ('i2', 't1', '单位'), ('i3', 't2', '个人');
insert into hr_ins_account values ('a1', 'e1', 't1'), ('a2', 'e1', 't2'), ('a3', 'e2', 't1'),
  ('a4', 'e3', 't1'), ('a5', 'e4', 't1');
insert into t_pa_personal values (7, 'e1'), (8, 'e2'), (9, 'e3');
insert into hr_ins_accountmonthrec values ('m1', 'p11', 'a1', 1000.10, 10.05),
  ('m2', 'p11', 'a2', 0.20, 0.10), ('m3', 'p11', 'a3', 12345678.99, 0.01),
  ('m4', 'p11', 'a4', 5, 5), ('m5', 'p11', 'a5', 6, 6), ('m6', 'p10', 'a1', 3.33, 1.11);
insert into hr_ins_itemmonthrec values ('r1', 'p11', 'a1', 'i1', 400.04, 10.05),
  ('r2', 'p11', 'a1', 'i2', 600.06, 0), ('r3', 'p11', 'a2', 'i3', 0.20, 0.10),
  ('r4', 'p11', 'a3', 'i1', 12345678.99, 0.01), ('r5', 'p11', 'a4', 'i1', 5, 5),
  ('r6', 'p11', 'a5', 'i1', 6, 6), ('r7', 'p10', 'a1', 'i1', 3.33, 1.11);
)";

// The tool's own answers, one line per row, fields joined by "|".
constexpr const char* kToolSummary =
    "select r.fitemid, sum(m.income), sum(m.outcome) from hr_ins_accountmonthrec m,"
    " hr_ins_period p, hr_ins_account a, hr_ins_entity e, t_pa_personal r"
    " where m.periodguid = p.guid and m.accountguid = a.guid and a.entityguid = e.guid"
    " and e.type = 1 and r.fhrid = e.guid and p.fyear = 2026 and p.fperiod = 11"
    " group by r.fitemid";
constexpr const char* kToolPerType =
    "select r.fitemid, t.name, m.income, m.outcome from hr_ins_accountmonthrec m,"
    " hr_ins_period p, hr_ins_account a, hr_ins_type t, hr_ins_entity e, t_pa_personal r"
    " where m.periodguid = p.guid and m.accountguid = a.guid and a.typeguid = t.guid"
    " and a.entityguid = e.guid and e.type = 1 and r.fhrid = e.guid and p.fyear = 2026"
    " and p.fperiod = 11";
constexpr const char* kToolPerItem =
    "select r.fitemid, t.name || '/' || i.name, m.income, m.outcome"
    " from hr_ins_itemmonthrec m, hr_ins_period p, hr_ins_account a, hr_ins_type t,"
    " hr_ins_item i, hr_ins_entity e, t_pa_personal r"
    " where m.periodguid = p.guid and m.accountguid = a.guid and a.typeguid = t.guid"
    " and m.itemguid = i.guid and a.entityguid = e.guid and e.type = 1"
    " and r.fhrid = e.guid and p.fyear = 2026 and p.fperiod = 11";

bool ToolAvailable() { return std::system("sqlite3 -version >/dev/null 2>&1") == 0; }

// Runs `input` through the sqlite3 tool on the database file and gives what it printed.
std::string RunTool(const std::string& db, const std::string& input) {
  orvtest::TempDir scratch("orvtool");
  const std::string script = scratch.File("in.sql");
  const std::string output = scratch.File("out.txt");
  {
    FILE* f = fopen(script.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + script);
    fputs(input.c_str(), f);
    fclose(f);
  }
  const std::string command =
      "sqlite3 -batch -bail '" + db + "' < '" + script + "' > '" + output + "' 2>&1";
  const int rc = std::system(command.c_str());
  std::string text;
  if (FILE* f = fopen(output.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  }
  if (rc != 0) throw std::runtime_error("sqlite3 failed: " + text);
  return text;
}

// Rows keyed by employee and a name (empty for the summary), with income and outcome.
using Amounts = std::map<std::pair<int, std::string>, std::pair<double, double>>;

Amounts FromTool(const std::string& db, const char* query) {
  Amounts amounts;
  std::istringstream lines(RunTool(db, std::string(query) + ";\n"));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f = orv::Split(line, "|");
    if (f.size() != 4 && f.size() != 3) throw std::runtime_error("unexpected line " + line);
    const bool named = f.size() == 4;
    auto& a = amounts[{std::stoi(f[0]), named ? f[1] : std::string()}];
    // The tool writes "." whatever the locale this test runs under.
    a.first += orv::ParseNumber(f[named ? 2 : 1]);
    a.second += orv::ParseNumber(f[named ? 3 : 2]);
  }
  return amounts;
}

class ForeignDatabase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { orvsuite::RegisterLinkedClasses(); }

  void SetUp() override {
    if (!ToolAvailable()) GTEST_SKIP() << "the sqlite3 command-line tool is not installed";
    RunTool(db_, kScript);
  }

  // The import of one shape, summed per employee and the shape's names; also checks that
  // every row's fInOut is its fIncome less its fOutcome.
  Amounts FromImport(const char* type) {
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    auto info = std::make_shared<clsPaInfo>();
    const std::string dsn = "ConnectString={" + orvtest::SqliteConnectString(db_) +
                            "};DBMS Name=SQLite;DBMS Version=3;Language=CHS";
    auto d = orv::As<orv::Dictionary>(info->GetImpPaInsDataRS(dsn, type, "2026", "11"));
    EXPECT_FALSE(d->Lookup("ErrMsg")) << d->GetValue("ErrMsg").to_string();
    auto rs = orv::As<orv::ado::Recordset>(d->GetValue("RS").to_object());
    Amounts amounts;
    if (!rs) return amounts;
    auto& f = rs->GetFields();
    for (; !rs->Eof(); rs->MoveNext()) {
      std::string name;
      if (std::string(type) == "2") name = f.Item("InsName")->Value().to_string();
      if (std::string(type) == "3") {
        name =
            f.Item("InsName")->Value().to_string() + "/" + f.Item("InsItem")->Value().to_string();
      }
      const double income = f.Item("fIncome")->Value().to_r8();
      const double outcome = f.Item("fOutcome")->Value().to_r8();
      EXPECT_NEAR(f.Item("fInOut")->Value().to_r8(), income - outcome, 1e-6);
      auto& a = amounts[{f.Item("empID")->Value().to_i4(), name}];
      a.first += income;
      a.second += outcome;
    }
    return amounts;
  }

  orvtest::TempDir dir_;
  std::string db_ = dir_.File("foreign.db");
};

TEST_F(ForeignDatabase, EachShapeAgreesWithTheToolsOwnSums) {
  struct Shape {
    const char* type;
    const char* tool_query;
    size_t rows;
  };
  const Shape shapes[] = {{"1", kToolSummary, 2}, {"2", kToolPerType, 3}, {"3", kToolPerItem, 4}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.type);
    const Amounts expected = FromTool(db_, s.tool_query);
    const Amounts got = FromImport(s.type);
    ASSERT_EQ(expected.size(), s.rows);
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [key, amounts] : expected) {
      SCOPED_TRACE(std::to_string(key.first) + " " + key.second);
      ASSERT_TRUE(got.count(key));
      EXPECT_NEAR(got.at(key).first, amounts.first, 1e-6);
      EXPECT_NEAR(got.at(key).second, amounts.second, 1e-6);
    }
  }
}

}  // namespace
}  // namespace ORVPAIns
