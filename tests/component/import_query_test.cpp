// clsPaInfo.GetImpPaInsDataRS on a fixture database with known amounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "connection/CParse.h"
#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"
#include "service/clsPaInfo.h"
#include "suite/suite_module.h"
#include "support/temp_database.h"

namespace ORVPAIns {
namespace {

constexpr const char* kNoData = "没有可以导入的社保数据。";
// The failure tests build the expected "ErrMsg" from this lead, then "\r\n", then the description
// of the error. The lead ends in a full-width colon, and several tests compare the whole text for
// equality, so it has to match the service's wording character for character.
constexpr const char* kLead = "取导入数据时发生错误(源数据或过滤条件错误)：";
// The description expected when the import type selects no query, so that a command without text
// is executed. It stays in English whatever the caller's language, because only the lead is
// translated.
constexpr const char* kEmptyCommand = "Command text was not set for the command object.";

// Year 2026, period 11:
//  - employee 101 (entity E1, Type 1) has two accounts (pension A1, medical A2);
//  - employee 102 (entity E2, Type 1) has one account (pension A3);
//  - entity E3 has Type 2 (payroll employee 103) and entity E4 has no payroll employee:
//    neither may appear.
// Period 10 holds one more record of A1 that must not leak into period 11; period 12
// has no records at all.
const std::vector<std::string>& FixtureRows() {
  // The tables are filled from the referenced to the referring ones: types before items, entities
  // before accounts, accounts before their month records. The item records add up to the account
  // records: R1 and R2 give 600.15 + 400.10 = 1000.25 of income and 50.01 + 30.01 = 80.02 of
  // outcome, the values of M1. Change both levels together, and with them the amounts in the three
  // shape tests.
  static const std::vector<std::string> rows = {
      "insert into hr_ins_type (GUID, Number, Name) values ('T1', '01', '养老保险')",
      "insert into hr_ins_type (GUID, Number, Name) values ('T2', '02', '医疗保险')",
      "insert into hr_ins_item (GUID, TypeGUID, Number, Name, Rate) values "
      "('I1', 'T1', '0101', '个人养老', 8)",
      "insert into hr_ins_item (GUID, TypeGUID, Number, Name, Rate) values "
      "('I2', 'T1', '0102', '单位养老', 16)",
      "insert into hr_ins_item (GUID, TypeGUID, Number, Name, Rate) values "
      "('I3', 'T2', '0201', '个人医疗', 2)",
      "insert into hr_ins_period (GUID, FYear, FPeriod, FStartDate, FEndDate) values "
      "('P10', 2026, 10, '2026-10-01 00:00:00', '2026-10-31 00:00:00')",
      "insert into hr_ins_period (GUID, FYear, FPeriod, FStartDate, FEndDate) values "
      "('P11', 2026, 11, '2026-11-01 00:00:00', '2026-11-30 00:00:00')",
      "insert into hr_ins_period (GUID, FYear, FPeriod, FStartDate, FEndDate) values "
      "('P12', 2026, 12, '2026-12-01 00:00:00', '2026-12-31 00:00:00')",
      "insert into hr_ins_entity (GUID, Type, Number, Name) values ('E1', 1, 'N1', '张三')",
      "insert into hr_ins_entity (GUID, Type, Number, Name) values ('E2', 1, 'N2', '李四')",
      "insert into hr_ins_entity (GUID, Type, Number, Name) values ('E3', 2, 'N3', '王五')",
      "insert into hr_ins_entity (GUID, Type, Number, Name) values ('E4', 1, 'N4', '赵六')",
      "insert into t_PA_Personal (FItemID, FHrID) values (101, 'E1')",
      "insert into t_PA_Personal (FItemID, FHrID) values (102, 'E2')",
      "insert into t_PA_Personal (FItemID, FHrID) values (103, 'E3')",
      "insert into t_PA_Personal (FItemID, FHrID) values (104, NULL)",
      "insert into hr_ins_account (GUID, EntityGUID, TypeGUID, Number, Base) values "
      "('A1', 'E1', 'T1', 'AC1', 5000)",
      "insert into hr_ins_account (GUID, EntityGUID, TypeGUID, Number, Base) values "
      "('A2', 'E1', 'T2', 'AC2', 5000)",
      "insert into hr_ins_account (GUID, EntityGUID, TypeGUID, Number, Base) values "
      "('A3', 'E2', 'T1', 'AC3', 3000)",
      "insert into hr_ins_account (GUID, EntityGUID, TypeGUID, Number, Base) values "
      "('A4', 'E3', 'T1', 'AC4', 3000)",
      "insert into hr_ins_account (GUID, EntityGUID, TypeGUID, Number, Base) values "
      "('A5', 'E4', 'T1', 'AC5', 3000)",
      "insert into HR_INS_AccountMonthRec (GUID, PeriodGUID, AccountGUID, Income, Outcome) "
      "values ('M1', 'P11', 'A1', 1000.25, 80.02)",
      "insert into HR_INS_AccountMonthRec (GUID, PeriodGUID, AccountGUID, Income, Outcome) "
      "values ('M2', 'P11', 'A2', 500.10, 10.01)",
      "insert into HR_INS_AccountMonthRec (GUID, PeriodGUID, AccountGUID, Income, Outcome) "
      "values ('M3', 'P11', 'A3', 300.5, 24.25)",
      "insert into HR_INS_AccountMonthRec (GUID, PeriodGUID, AccountGUID, Income, Outcome) "
      "values ('M4', 'P11', 'A4', 999.99, 1.11)",
      "insert into HR_INS_AccountMonthRec (GUID, PeriodGUID, AccountGUID, Income, Outcome) "
      "values ('M5', 'P11', 'A5', 888.88, 2.22)",
      "insert into HR_INS_AccountMonthRec (GUID, PeriodGUID, AccountGUID, Income, Outcome) "
      "values ('M6', 'P10', 'A1', 7.77, 0.07)",
      "insert into HR_INS_ItemMonthRec (GUID, PeriodGUID, AccountGUID, ItemGUID, Income, "
      "Outcome) values ('R1', 'P11', 'A1', 'I1', 600.15, 50.01)",
      "insert into HR_INS_ItemMonthRec (GUID, PeriodGUID, AccountGUID, ItemGUID, Income, "
      "Outcome) values ('R2', 'P11', 'A1', 'I2', 400.10, 30.01)",
      "insert into HR_INS_ItemMonthRec (GUID, PeriodGUID, AccountGUID, ItemGUID, Income, "
      "Outcome) values ('R3', 'P11', 'A2', 'I3', 500.10, 10.01)",
      "insert into HR_INS_ItemMonthRec (GUID, PeriodGUID, AccountGUID, ItemGUID, Income, "
      "Outcome) values ('R4', 'P11', 'A3', 'I1', 300.5, 24.25)",
      "insert into HR_INS_ItemMonthRec (GUID, PeriodGUID, AccountGUID, ItemGUID, Income, "
      "Outcome) values ('R5', 'P11', 'A4', 'I1', 999.99, 1.11)",
      "insert into HR_INS_ItemMonthRec (GUID, PeriodGUID, AccountGUID, ItemGUID, Income, "
      "Outcome) values ('R6', 'P11', 'A5', 'I1', 888.88, 2.22)",
      "insert into HR_INS_ItemMonthRec (GUID, PeriodGUID, AccountGUID, ItemGUID, Income, "
      "Outcome) values ('R7', 'P10', 'A1', 'I1', 7.77, 0.07)",
  };
  return rows;
}

// One result row, read by column name.
struct Row {
  // Whoever fills the map has to upper-case the names, because at() looks up the upper-cased form
  // only.
  std::map<std::string, orv::Variant> values;  // upper-cased column name -> value
  // A missing column throws instead of giving an empty value, so a renamed column fails the test
  // and is not mistaken for an amount of zero. The reference points into this row and ends with
  // it.
  const orv::Variant& at(const std::string& column) const {
    auto it = values.find(orv::UCase(column));
    if (it == values.end()) throw std::runtime_error("no column " + column);
    return it->second;
  }
};

// Rows keyed by employee and names, each with its income, outcome and difference.
using AmountKey = std::tuple<int, std::string, std::string>;
using Amounts = std::tuple<double, double, double>;

// Every expected row is there with its three amounts (to within binary rounding).
void ExpectAmounts(const std::map<AmountKey, Amounts>& got,
                   const std::map<AmountKey, Amounts>& expected) {
  // Only the expected side is walked, so a surplus row in got does not show here. The callers
  // compare the number of rows before they call.
  for (const auto& [key, amounts] : expected) {
    // The third part of the key is the insurance name in the type shape and the item name in the
    // item shape, so either way the trace tells which amounts differ.
    SCOPED_TRACE(std::get<2>(key));
    auto it = got.find(key);
    // The assertion leaves this helper before the end iterator is dereferenced. It does not end
    // the calling test, which runs on after the call.
    ASSERT_NE(it, got.end());
    // A difference such as 1000.25 - 80.02 need not be exactly the double nearest to 920.23. The
    // tolerance of 1e-9 absorbs that and still catches an error of a single cent.
    EXPECT_NEAR(std::get<0>(it->second), std::get<0>(amounts), 1e-9);
    EXPECT_NEAR(std::get<1>(it->second), std::get<1>(amounts), 1e-9);
    EXPECT_NEAR(std::get<2>(it->second), std::get<2>(amounts), 1e-9);
  }
}

// Gives the names in recordset order and in their original case. The callers compare position by
// position but ignore case, so the order of the columns is part of what is tested and their case
// is not.
std::vector<std::string> ColumnNames(orv::ado::Recordset& rs) {
  std::vector<std::string> names;
  for (const auto& c : rs.Columns()) names.push_back(c.name);
  return names;
}

// Copies the rows out of Rows() and pairs each value with the column at the same index. It does
// not call any method that moves the cursor, and the result no longer depends on the recordset.
std::vector<Row> ReadRows(orv::ado::Recordset& rs) {
  std::vector<Row> rows;
  for (const auto& values : rs.Rows()) {
    Row row;
    for (size_t i = 0; i < values.size(); ++i)
      row.values[orv::UCase(rs.Columns()[i].name)] = values[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

// GoogleTest builds a new fixture object for each test, so the directory, the database, the
// service object and the completion flag are not shared between tests. A test may therefore change
// any of them without regard to the order in which the tests run.
class ImportQuery : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The translated leads depend on it, because it
  // also registers the loader class through which the resource texts are read.
  static void SetUpTestSuite() { orvsuite::RegisterLinkedClasses(); }

  // The schema has to exist before the rows go in. The connection is closed again because the
  // method under test opens the database itself, from the property string it is given.
  void SetUp() override {
    auto cn = orvtest::OpenSqlite(db_);
    orv::demo::ApplySqliteSchema(*cn);
    for (const auto& s : FixtureRows()) cn->Execute(s);
    cn->Close();
  }

  // Calls the method late-bound, by name, inside a host call.
  std::shared_ptr<orv::Dictionary> Import(const std::string& type, const std::string& year,
                                          const std::string& period,
                                          const std::string& language = "CHS") {
    // The two helpers order their arguments differently: here the type comes first and the
    // language last, while ImportWith takes the property string first. All of them are strings, so
    // the compiler does not notice a mix-up.
    return ImportWith(orvtest::DsnFor(db_, language), type, year, period);
  }
  std::shared_ptr<orv::Dictionary> ImportWith(const std::string& dsn, const std::string& type,
                                              const std::string& year, const std::string& period) {
    // The scope plays the host and has to live until the call has returned. Without it the method
    // finds no context and reports an error, as OutsideAHostCallTheMissingContextIsReported shows.
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    orv::Variant result = info_->call(
        "GetImpPaInsDataRS",
        {orv::Variant(dsn), orv::Variant(type), orv::Variant(year), orv::Variant(period)});
    // Copied while the scope still exists, since the context is reached through it. Each call
    // overwrites the flag, so a test has to check it before its next import.
    completed_ = scope.context().completed();
    // The cast gives null if the method returned some other object. That case throws, because
    // GoogleTest's ASSERT macros work only in functions that return void.
    auto dict = orv::As<orv::Dictionary>(result.to_object());
    if (!dict) throw std::runtime_error("no Dictionary returned");
    return dict;
  }

  static std::shared_ptr<orv::ado::Recordset> RsOf(const orv::Dictionary& d) {
    // An unexpected error is recorded together with its text, and the helper goes on, since an
    // ASSERT cannot be used in a function that returns a value. The callers therefore test the
    // returned pointer before they use it.
    EXPECT_FALSE(d.Lookup("ErrMsg")) << d.GetValue("ErrMsg").to_string();
    return orv::As<orv::ado::Recordset>(d.Value("RS").to_object());
  }

  // Must stay above db_: members are initialised in the order of their declaration, and the
  // initialiser of db_ calls dir_.File().
  orvtest::TempDir dir_;
  std::string db_ = dir_.File("import.db");
  // One object serves every call of a test. EachCallOnOneObjectUsesItsOwnPropertyString needs this
  // to show that a second call does not inherit the first one's language.
  std::shared_ptr<clsPaInfo> info_ = std::make_shared<clsPaInfo>();
  // Starts as false, so a test that expects true also proves that a call got as far as storing its
  // vote.
  bool completed_ = false;
};

// The summary adds up the accounts of an employee within the period. For employee 101 that is M1
// and M2: income 1000.25 + 500.10 = 1500.35, outcome 80.02 + 10.01 = 90.03, difference 1410.32.
// Were M6 of period 10 included as well, the income would be 1508.12.
TEST_F(ImportQuery, SummaryShapeSumsEveryAccountOfAnEmployee) {
  auto d = Import("1", "2026", "11");
  auto rs = RsOf(*d);
  ASSERT_NE(rs, nullptr);
  // The method has to vote for completion on the host's context, not just return data.
  EXPECT_TRUE(completed_);
  EXPECT_EQ(ColumnNames(*rs).size(), 7u);
  const char* expected_columns[] = {"empID",   "EM_ID",    "Fyear", "FPeriod",
                                    "fIncome", "fOutcome", "fInOut"};
  for (size_t i = 0; i < 7; ++i)
    EXPECT_TRUE(orv::EqualsNoCase(ColumnNames(*rs)[i], expected_columns[i])) << ColumnNames(*rs)[i];
  // Positioned on the first row, with the connection's client-side cursor.
  EXPECT_FALSE(rs->Eof());
  // ADO counts positions from 1, so this is the first row and not the second.
  EXPECT_EQ(rs->AbsolutePosition(), 1);
  EXPECT_EQ(rs->CursorLocation(), orv::ado::adUseClient);

  auto rows = ReadRows(*rs);
  // The test does not rely on any row order from the query. Sorting by employee puts 101 at index
  // 0 and 102 at index 1 for the checks below.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.at("empID").to_i4() < b.at("empID").to_i4();
  });
  // Guards the two index accesses below. It also proves that the entity of Type 2 and the one
  // without a payroll employee were left out, although both have records in period 11.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("empID").to_i4(), 101);
  EXPECT_EQ(rows[0].at("EM_ID").to_string(), "E1");
  EXPECT_EQ(rows[0].at("Fyear").to_i4(), 2026);
  EXPECT_EQ(rows[0].at("FPeriod").to_i4(), 11);
  EXPECT_NEAR(rows[0].at("fIncome").to_r8(), 1500.35, 1e-9);
  EXPECT_NEAR(rows[0].at("fOutcome").to_r8(), 90.03, 1e-9);
  EXPECT_NEAR(rows[0].at("fInOut").to_r8(), 1410.32, 1e-9);
  EXPECT_EQ(rows[1].at("empID").to_i4(), 102);
  EXPECT_EQ(rows[1].at("EM_ID").to_string(), "E2");
  // Employee 102 has a single account, so the sums are the plain values of M3, and 300.5 - 24.25
  // gives 276.25.
  EXPECT_NEAR(rows[1].at("fIncome").to_r8(), 300.5, 1e-9);
  EXPECT_NEAR(rows[1].at("fOutcome").to_r8(), 24.25, 1e-9);
  EXPECT_NEAR(rows[1].at("fInOut").to_r8(), 276.25, 1e-9);
}

TEST_F(ImportQuery, TypeShapeGivesOneRowPerAccountRecordWithoutYearAndPeriod) {
  // The dictionary is a temporary and goes away at the end of this statement. The recordset lives
  // on through the shared pointer that RsOf returns.
  auto rs = RsOf(*Import("2", "2026", "11"));
  ASSERT_NE(rs, nullptr);
  const char* expected_columns[] = {"empID", "EM_ID", "InsName", "fIncome", "fOutcome", "fInOut"};
  // Stops the test before the loop can index past the end of a shorter column list.
  ASSERT_EQ(ColumnNames(*rs).size(), 6u);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_TRUE(orv::EqualsNoCase(ColumnNames(*rs)[i], expected_columns[i])) << ColumnNames(*rs)[i];
  std::map<AmountKey, Amounts> got;
  for (const auto& r : ReadRows(*rs)) {
    // The order of the rows does not matter, because they are keyed by employee, entity and
    // insurance name. The name is needed in the key: employee 101 has one row for pension and one
    // for medical insurance.
    got[{r.at("empID").to_i4(), r.at("EM_ID").to_string(), r.at("InsName").to_string()}] = {
        r.at("fIncome").to_r8(), r.at("fOutcome").to_r8(), r.at("fInOut").to_r8()};
  }
  // M1, M2 and M3 give one row each. Account A1 has two item records but still counts once,
  // because this shape works on the account level.
  ASSERT_EQ(got.size(), 3u);
  // Nothing is added up here: the amounts are those of the records, and the last one is income
  // less outcome, for example 500.10 - 10.01 = 490.09.
  const std::map<AmountKey, Amounts> expected = {
      {{101, "E1", "养老保险"}, {1000.25, 80.02, 920.23}},
      {{101, "E1", "医疗保险"}, {500.10, 10.01, 490.09}},
      {{102, "E2", "养老保险"}, {300.5, 24.25, 276.25}},
  };
  ExpectAmounts(got, expected);
}

TEST_F(ImportQuery, ItemShapeGivesOneRowPerItemRecordWithTypeAndItemNames) {
  auto rs = RsOf(*Import("3", "2026", "11"));
  ASSERT_NE(rs, nullptr);
  const char* expected_columns[] = {"empID",   "EM_ID",   "InsName",  "InsItem", "Fyear",
                                    "FPeriod", "fIncome", "fOutcome", "fInOut"};
  ASSERT_EQ(ColumnNames(*rs).size(), 9u);
  for (size_t i = 0; i < 9; ++i)
    EXPECT_TRUE(orv::EqualsNoCase(ColumnNames(*rs)[i], expected_columns[i])) << ColumnNames(*rs)[i];
  std::map<AmountKey, Amounts> got;
  for (const auto& r : ReadRows(*rs)) {
    // Year and period are not part of the key below, so they are checked on each row. Record R7 of
    // period 10 would be noticed here.
    EXPECT_EQ(r.at("Fyear").to_i4(), 2026);
    EXPECT_EQ(r.at("FPeriod").to_i4(), 11);
    // Employee 101 has two items of the same insurance type, so the item name takes the place that
    // the entity has in the type test. Without it the personal and the company share would fall on
    // one key.
    got[{r.at("empID").to_i4(), r.at("InsName").to_string(), r.at("InsItem").to_string()}] = {
        r.at("fIncome").to_r8(), r.at("fOutcome").to_r8(), r.at("fInOut").to_r8()};
  }
  // R1 to R4 are expected, one row per record. R5 and R6 belong to the entities that must not
  // appear, and R7 to period 10.
  const std::map<AmountKey, Amounts> expected = {
      {{101, "养老保险", "个人养老"}, {600.15, 50.01, 550.14}},
      {{101, "养老保险", "单位养老"}, {400.10, 30.01, 370.09}},
      {{101, "医疗保险", "个人医疗"}, {500.10, 10.01, 490.09}},
      {{102, "养老保险", "个人养老"}, {300.5, 24.25, 276.25}},
  };
  ASSERT_EQ(got.size(), expected.size());
  ExpectAmounts(got, expected);
}

// Period 12 exists but has no records, and that is a valid answer: "RS" is present and empty, and
// there is no "ErrMsg". For the summary this also rules out a single row of null sums, which SQL
// gives for an aggregate without grouping.
TEST_F(ImportQuery, PeriodWithoutRecordsGivesAnEmptyRecordset) {
  for (const char* type : {"1", "2", "3"}) {
    SCOPED_TRACE(type);
    auto d = Import(type, "2026", "12");
    EXPECT_FALSE(d->Lookup("ErrMsg"));
    auto rs = RsOf(*d);
    ASSERT_NE(rs, nullptr);
    // With no rows the recordset stands at its end from the start. The count has to be a real 0,
    // whereas ADO uses -1 for a count it cannot determine.
    EXPECT_TRUE(rs->Eof());
    EXPECT_EQ(rs->RecordCount(), 0);
  }
}

// Put into the SQL text between quotes, this year would add the condition '1'='1' and let rows
// through. Bound as a parameter, the whole string is a single value, and comparing it with the
// year column fails.
TEST_F(ImportQuery, YearAndPeriodAreBoundAsTextNotSpliced) {
  // A quote in the filter stays data: the text meets the number column FYear and fails to
  // convert, as on SQL Server; no rows come back.
  auto d = Import("1", "2026' or '1'='1", "11");
  EXPECT_FALSE(d->Lookup("RS"));
  // The message quotes the value with its inner quotes, which shows that the text reached the
  // database complete and unchanged.
  EXPECT_NE(d->GetValue("ErrMsg").to_string().find(
                "Conversion failed when converting the varchar value '2026' or '1'='1' to data "
                "type int."),
            std::string::npos)
      << d->GetValue("ErrMsg").to_string();
  // Another period's records stay out of period 10's result and vice versa.
  auto rs10 = RsOf(*Import("1", "2026", "10"));
  ASSERT_NE(rs10, nullptr);
  // M6 is the only record of period 10, so one row comes back with its income of 7.77. The records
  // of period 11 would raise that amount or add a second row.
  ASSERT_EQ(rs10->RecordCount(), 1);
  EXPECT_NEAR(rs10->GetFields().Item("fIncome")->Value().to_r8(), 7.77, 1e-9);
}

TEST_F(ImportQuery, AYearOrPeriodThatIsNoNumberIsReportedAsTheDatabaseFailsIt) {
  // FYear and FPeriod are int columns: SQL Server fails to convert such a text (error 245),
  // and so does the embedded database; the caller gets the report, never an empty "RS".
  struct Case {
    // Each case uses another import type, so the conversion failure is checked for all three
    // queries. The last member repeats the text at fault, the year in the first and third case and
    // the period in the second, because the message must quote it.
    const char* type;
    const char* year;
    const char* period;
    const char* value;
  };
  const Case cases[] = {
      {"1", "abc", "11", "abc"},
      {"2", "2026", "x1", "x1"},
      {"3", "20.26", "11", "20.26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto d = Import(c.type, c.year, c.period);
    EXPECT_FALSE(d->Lookup("RS"));
    const std::string msg = d->GetValue("ErrMsg").to_string();
    // Only the lead at the start and the conversion sentence somewhere behind it are required. The
    // test leaves open what the data layer puts around that sentence.
    EXPECT_TRUE(msg.starts_with(std::string(kLead) + "\r\n")) << msg;
    EXPECT_NE(msg.find(std::string("Conversion failed when converting the varchar value '") +
                       c.value + "' to data type int."),
              std::string::npos)
        << msg;
  }
  // Blanks around a year are no obstacle to the conversion.
  auto padded = Import("1", " 2026 ", "11");
  EXPECT_FALSE(padded->Lookup("ErrMsg")) << padded->GetValue("ErrMsg").to_string();
}

// The type has to match exactly: " 1" and "1 " are not trimmed to "1". A value that selects no
// query is not rejected by itself. The command simply has no text, and its execution fails.
TEST_F(ImportQuery, OtherImportTypesReportTheFailedEmptyCommand) {
  for (const char* type : {"4", "", " 1", "1 ", "one"}) {
    // The brackets make the empty type and the blanks visible in a failure message.
    SCOPED_TRACE(std::string("[") + type + "]");
    auto d = Import(type, "2026", "11");
    EXPECT_TRUE(completed_);  // the vote stands
    EXPECT_FALSE(d->Lookup("RS"));
    // Comes before the read below, so that a missing entry is reported as such and does not turn
    // up as a wrong text.
    ASSERT_TRUE(d->Lookup("ErrMsg"));
    EXPECT_EQ(d->Value("ErrMsg").to_string(), std::string(kLead) + "\r\n" + kEmptyCommand);
  }
}

TEST_F(ImportQuery, ContextErrorsAreReportedUnderErrMsg) {
  struct Case {
    std::string dsn;
    std::string description;  // the description after the lead text
  };
  // This string already holds a language and a connect string. The first two cases repeat one of
  // them in other letter case, which is a duplicate because key names are compared without regard
  // to case. The third case is built by hand and has no language entry at all.
  const std::string base = orvtest::DsnFor(db_);
  const Case cases[] = {
      {base + ";language=EN", std::string(orv::StandardDescription(orv::err::kDuplicateKey))},
      {"CONNECTSTRING=x;" + base, std::string(orv::StandardDescription(orv::err::kDuplicateKey))},
      {"ConnectString={" + orvtest::SqliteConnectString(db_) + "};DBMS Name=SQLite",
       std::string(orv::StandardDescription(orv::err::kInvalidCall))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dsn);
    auto d = ImportWith(c.dsn, "1", "2026", "11");
    EXPECT_TRUE(completed_);
    EXPECT_FALSE(d->Lookup("RS"));
    // The lead stays in Chinese even where the added entry asks for EN, since the property string
    // was not accepted.
    EXPECT_EQ(d->GetValue("ErrMsg").to_string(), std::string(kLead) + "\r\n" + c.description);
  }
  // The failure is handed over in the dictionary. An error left on the thread as well would look
  // to the next caller like one of its own.
  EXPECT_EQ(orv::Err().number, 0);  // nothing left pending on the thread
}

TEST_F(ImportQuery, ConnectionAndSqlFailuresAreReported) {
  // A database in a directory that does not exist cannot be opened.
  auto d = ImportWith(orvtest::DsnFor(dir_.File("missing/x.db")), "1", "2026", "11");
  EXPECT_FALSE(d->Lookup("RS"));
  EXPECT_TRUE(d->GetValue("ErrMsg").to_string().starts_with(std::string(kLead) + "\r\n"));
  // A database without the tables: the SQL error is reported.
  orvtest::TempDir other;
  // SQLite creates a missing file but not a missing directory. This call therefore gets a new,
  // empty database and fails only when the query meets no tables, while the one above already
  // fails on opening.
  auto e = ImportWith(orvtest::DsnFor(other.File("empty.db")), "2", "2026", "11");
  EXPECT_FALSE(e->Lookup("RS"));
  std::string msg = e->GetValue("ErrMsg").to_string();
  EXPECT_TRUE(msg.starts_with(std::string(kLead) + "\r\n")) << msg;
  // The 2 stands for the "\r\n" after the lead, so something has to follow it. The wording comes
  // from the database and is not fixed here.
  EXPECT_GT(msg.size(), std::string(kLead).size() + 2);
}

// The limit is checked from both sides. 26 zeros and the four digits of 2026 make exactly 30
// characters, and leading zeros do not change the number, so that call succeeds. 31 characters is
// the first length beyond it.
TEST_F(ImportQuery, FilterTextLongerThanThirtyCharactersIsReported) {
  // Thirty characters that still read as the year.
  auto ok = Import("1", std::string(26, '0') + "2026", "11");
  EXPECT_FALSE(ok->Lookup("ErrMsg")) << ok->GetValue("ErrMsg").to_string();
  auto d = Import("1", std::string(31, '9'), "11");
  EXPECT_FALSE(d->Lookup("RS"));
  EXPECT_TRUE(d->GetValue("ErrMsg").to_string().starts_with(std::string(kLead) + "\r\n"));
}

TEST_F(ImportQuery, MessagesFollowTheCallersLanguage) {
  struct Case {
    const char* language;
    const char* lead;
  };
  // The language id is matched without regard to case, so "chs" and "cht" count as their
  // upper-case forms.
  const Case cases[] = {
      {"CHS", kLead},
      {"chs", kLead},
      {"EN",
       "An error occurred while reading the import data (wrong source data or filter "
       "conditions):"},
      {"cht", "取導入數據時發生錯誤(源數據或過濾條件錯誤)："},
      {"XX", kLead},  // no resource file for the language: the text as written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // Type 9 has no query, so each case fails in the same way and with the same description. The
    // lead is then the only part that can differ between languages.
    auto d = Import("9", "2026", "11", c.language);
    EXPECT_EQ(d->GetValue("ErrMsg").to_string(), std::string(c.lead) + "\r\n" + kEmptyCommand);
  }
}

TEST_F(ImportQuery, OutsideAHostCallTheMissingContextIsReported) {
  // The property string and the filters are those of a call that works. The missing scope is the
  // only difference, and the failure still comes back in the dictionary and not as an exception.
  orv::Variant result =
      info_->call("GetImpPaInsDataRS", {orv::Variant(orvtest::DsnFor(db_)), orv::Variant("1"),
                                        orv::Variant("2026"), orv::Variant("11")});
  auto d = orv::As<orv::Dictionary>(result.to_object());
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->Lookup("RS"));
  EXPECT_EQ(
      d->GetValue("ErrMsg").to_string(),
      std::string(kLead) + "\r\n" + std::string(orv::StandardDescription(orv::err::kNoContext)));
}

TEST_F(ImportQuery, EachCallOnOneObjectUsesItsOwnPropertyString) {
  auto first = Import("1", "2026", "11", "EN");
  EXPECT_FALSE(first->Lookup("ErrMsg"));
  EXPECT_EQ(info_->language_id(), "EN");
  // The second call's string has no Language entry: the first call's language is gone.
  auto second =
      ImportWith("ConnectString={" + orvtest::SqliteConnectString(db_) + "}", "1", "2026", "11");
  // The lead is in Chinese again. Had the object kept EN from the first call, the English lead
  // would stand here.
  EXPECT_EQ(
      second->GetValue("ErrMsg").to_string(),
      std::string(kLead) + "\r\n" + std::string(orv::StandardDescription(orv::err::kInvalidCall)));
  EXPECT_EQ(info_->language_id(), "");
  // The connect string was taken over although the call failed on the missing language. It is held
  // without the braces that enclosed it in the property string.
  EXPECT_EQ(info_->parser()->ConStr(), orvtest::SqliteConnectString(db_));
}

}  // namespace
}  // namespace ORVPAIns
