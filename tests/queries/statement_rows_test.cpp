// Every variant of the payroll statements, run on the fixture database through the data
// layer (SQL Server's dialect rewritten for SQLite), selects the rows it should.
#include <gtest/gtest.h>

#include <vector>

#include "PAEnums/PayDataSql.h"
#include "PAEnums/PayEmpSql.h"
#include "PAEnums/TaxEmpSql.h"
#include "payroll_fixture.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"

namespace ORVPAIns::PAEnums {
namespace {

using orvtest::IdSet;

// Each statement really runs, so these cases catch what a comparison of texts cannot: a join or
// condition that reads correctly but selects the wrong employees.
class StatementRows : public orvtest::PayrollSuite {
 protected:
  // A fresh data source with the default language for each case; the language case swaps in others
  // and must not affect the rest.
  void SetUp() override { ds_ = db_->DataSource(); }

  // Runs the statement on a connection of the data source; the rows, or a test failure
  // that shows the statement and the driver's message.
  std::shared_ptr<orv::ado::Recordset> Run(const std::string& sql) {
    try {
      auto cn = ds_->Connection();
      auto rs = cn->Execute(sql);
      // The rows are read after the connection is closed, so callers can use the returned
      // recordset without keeping a connection open.
      cn->Close();
      if (!rs) ADD_FAILURE() << "no rows from: " << sql;
      return rs;
    } catch (const orv::ComError& e) {
      ADD_FAILURE() << e.description() << "\n" << sql;
      return nullptr;
    }
  }
  // A set drops order and duplicates, so these checks say who is selected but not how often or in
  // what order.
  IdSet Ids(const std::string& sql, const std::string& column) {
    IdSet ids;
    auto rs = Run(sql);
    if (!rs) return ids;
    const int32_t at = rs->ColumnIndex(column);
    EXPECT_GE(at, 0) << column;
    // EXPECT_GE reports a missing column but does not stop, so the return is needed to keep
    // row[at] from using -1.
    if (at < 0) return ids;
    for (const auto& row : rs->Rows()) ids.insert(row[at].to_i4());
    return ids;
  }
  // Keeps order and repeats, for the sort checks. A missing column gives an empty list, which then
  // fails against the expected ids.
  std::vector<int32_t> OrderedIds(const std::string& sql, const std::string& column) {
    std::vector<int32_t> ids;
    auto rs = Run(sql);
    if (!rs) return ids;
    const int32_t at = rs->ColumnIndex(column);
    if (at < 0) return ids;
    for (const auto& row : rs->Rows()) ids.push_back(row[at].to_i4());
    return ids;
  }
  // Puts the arguments the cases vary first and fixes the rest. The sort flag comes last here
  // although GetPayEmpSql takes it before the roster flag.
  std::string PayEmp(int32_t cls, int32_t filter, int32_t user, bool rights, bool roster,
                     const std::string& list = "", const std::string& period = "", bool all = false,
                     const orv::Dictionary* params = nullptr, bool sort = false) {
    return GetPayEmpSql(*ds_, cls, filter, 1, "", user, rights, sort, roster, list, period, all,
                        params);
  }
  // Fixes the payroll table to t_PANewData and leaves the extra condition and the period condition
  // empty.
  std::string PayData(int32_t cls, int32_t filter, int32_t user, bool rights, bool roster,
                      const std::string& list = "", bool all = false, bool sort = false) {
    return GetPayDataSql(*ds_, cls, filter, 1, "t_PANewData", "", user, rights, sort, roster, list,
                         "", all);
  }

  std::shared_ptr<CDataSource> ds_;
};

// The statement is already built when a table of cases is set up, so an exception from a builder
// ends the whole test before the first case runs.
struct Expect {
  const char* what;
  std::string sql;
  IdSet ids;
};

TEST_F(StatementRows, PayrollEmployeeRosterListsClassMembersWithOrWithoutAPayrollRow) {
  // User 6 holds department 01 and so gets 1001 and 1002. 1006 is below it too but marked deleted,
  // and 1004's 011 is outside. User 7 gets 1003 through group 20. The leave date of 1002 lies in
  // 2999, so it counts as employed. The list 1,2 adds 1005, a member of class 2.
  const Expect cases[] = {
      // Members of class 1 not marked deleted, details only, still employed (1004 left).
      {"no rights", PayEmp(1, 0, 1, false, true), {1001, 1002, 1003}},
      {"full columns", PayEmp(1, 0, 1, false, true, "", "", true), {1001, 1002, 1003}},
      {"department subtree right", PayEmp(1, 0, 6, true, true), {1001, 1002}},
      {"employee right", PayEmp(1, 0, 5, true, true), {1001}},
      {"group right", PayEmp(1, 0, 7, true, true, "", "", true), {1003}},
      {"group 0 is no group", PayEmp(1, 0, 8, true, true), {}},
      {"filter of everyone", PayEmp(1, 2, 1, false, true), {1001, 1002, 1003, 1004}},
      {"filter of leavers", PayEmp(1, 3, 1, false, true), {1004}},
      {"multi-class with a class list",
       PayEmp(3, 0, 1, false, true, " ( 1,2 ) "),
       {1001, 1002, 1003, 1005}},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Ids(c.sql, "FitemID"), c.ids);
  }
}

TEST_F(StatementRows, PayrollEmployeeRosterAttachesOnlyTheRowOfTheClassPeriod) {
  // E003 has a payroll row of period 10 only: it is listed without payroll columns.
  auto rs = Run(PayEmp(1, 0, 1, false, true));
  // Run has already reported the failure; this stops the case before a null recordset is used.
  ASSERT_TRUE(rs);
  const int32_t id = rs->ColumnIndex("FitemID");
  const int32_t cls = rs->ColumnIndex("FClsid");
  ASSERT_GE(cls, 0);
  for (const auto& row : rs->Rows()) {
    SCOPED_TRACE(row[id].to_i4());
    // Both sides must agree for each row: the class column is Null for 1003 and for nobody else.
    // If the period condition moved from the join to the WHERE part, 1003 would vanish from the
    // list.
    EXPECT_EQ(row[cls].is_null(), row[id].to_i4() == 1003);
  }
}

TEST_F(StatementRows, PayrollEmployeeDataWayStartsFromThePayrollRows) {
  // The leave date does not count either, so 1004 is listed, while 1007 drops out as no detail
  // item. 1003 has its row in period 10 and appears only when the period condition reaches back to
  // it. The year 2026 in the multi-class case also brings in 1005 from class 2.
  const Expect cases[] = {
      // Payroll rows of class 1, 2026/11 run 1; the deleted mark does not count here.
      {"no rights", PayEmp(1, 0, 1, false, false), {1001, 1002, 1004, 1006}},
      {"full columns", PayEmp(1, 0, 1, false, false, "", "", true), {1001, 1002, 1004, 1006}},
      // The department right matches the department recorded in the payroll row: E001's
      // row is booked to 01.02; 1004's 011 is not below 01.
      {"department right by the row's department",
       PayEmp(1, 0, 6, true, false),
       {1001, 1002, 1006}},
      {"employee right", PayEmp(1, 0, 5, true, false, "", "", true), {1001}},
      {"group right without rows of its department", PayEmp(1, 0, 7, true, false), {}},
      {"period condition",
       PayEmp(1, 0, 1, false, false, "", "p.FYear = 2026 and p.FPeriod >= 10"),
       {1001, 1002, 1003, 1004, 1006}},
      {"multi-class with a class list",
       PayEmp(3, 0, 1, false, false, "(1,2)", "p.FYear = 2026"),
       {1001, 1002, 1003, 1004, 1005, 1006}},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Ids(c.sql, "FitemID"), c.ids);
  }
}

TEST_F(StatementRows, CallerParametersChooseClassAndPeriod) {
  orv::Dictionary copy;
  copy.SetValue("CopyClsID", orv::Variant(7));
  copy.SetValue("Year", orv::Variant(2025));
  copy.SetValue("Period", orv::Variant(5));
  copy.SetValue("Times", orv::Variant(3));
  // The class argument is 1, but the copied class 7 decides. Its only member is 1001, hence the
  // single row.
  auto rs = Run(PayEmp(1, 0, 1, false, true, "", "", false, &copy));
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->Rows().size(), 1u);
  EXPECT_EQ(rs->Rows()[0][rs->ColumnIndex("FitemID")].to_i4(), 1001);
  EXPECT_EQ(rs->Rows()[0][rs->ColumnIndex("FClsid")].to_i4(), 7);

  // A multi-class has no period of its own; the parameters give one.
  orv::Dictionary multi;
  multi.SetValue("Year", orv::Variant(2026));
  multi.SetValue("Period", orv::Variant(10));
  multi.SetValue("Times", orv::Variant(1));
  // Period 10 run 1 has one row in each listed class: 1003 in class 1 and 1005 in class 2.
  EXPECT_EQ(Ids(PayEmp(3, 0, 1, false, false, "(1,2)", "", false, &multi), "FitemID"),
            (IdSet{1003, 1005}));
  EXPECT_EQ(Ids(PayEmp(3, 0, 1, false, false, "(1,2)"), "FitemID"), IdSet{})
      << "without parameters the multi-class period is 0";
}

TEST_F(StatementRows, CostCentreNameFollowsTheCallerLanguage) {
  struct Case {
    const char* language;
    const char* name;
  };
  for (const Case& c : {Case{"CHS", "hans name"}, Case{"CHT", "hant name"},
                        Case{"EN", "English name"}, Case{"XX", "hans name"}}) {
    SCOPED_TRACE(c.language);
    // Replaces the data source made in SetUp, because the language is part of it and PayEmp reads
    // ds_.
    ds_ = db_->DataSource(c.language);
    auto rs = Run(PayEmp(1, 0, 1, false, false, "", "", true));
    ASSERT_TRUE(rs);
    // The full column list has no a.FitemID of its own; the id comes with b.*, so both spellings
    // are tried.
    const int32_t id =
        rs->ColumnIndex("FitemID") >= 0 ? rs->ColumnIndex("FitemID") : rs->ColumnIndex("FItemID");
    const int32_t name = rs->ColumnIndex("FCostCenterName");
    ASSERT_GE(name, 0);
    for (const auto& row : rs->Rows()) {
      if (row[id].to_i4() == 1001) {
        // 1001 is the only employee with a t_PANewDataIDs row, which leads to cost centre CC-1.
        // The others must stay in the result with a Null name, as the left joins promise.
        EXPECT_EQ(row[name].to_string(), c.name);
      } else {
        EXPECT_TRUE(row[name].is_null());
      }
    }
  }
}

TEST_F(StatementRows, PayrollDataNeedsThePersonalRecord) {
  // 1002 has no personal row and is missing throughout. 1003 has no payroll row for the current
  // period, so the roster lists it and the data way does not. Both ways leave out 1007, which is
  // no detail item.
  const Expect cases[] = {
      // Roster: class members (deleted and leavers included) with a personal record.
      {"roster", PayData(1, 0, 1, false, true), {1001, 1003, 1004, 1006}},
      {"roster full columns", PayData(1, 0, 1, false, true, "", true), {1001, 1003, 1004, 1006}},
      {"roster, department right", PayData(1, 0, 6, true, true), {1001, 1006}},
      {"roster, group right", PayData(1, 0, 7, true, true, "", true), {1003}},
      {"roster, group 0 is no group", PayData(1, 0, 8, true, true), {}},
      {"roster, multi-class",
       PayData(3, 0, 1, false, true, "(1,2)"),
       {1001, 1003, 1004, 1005, 1006}},
      {"data way", PayData(1, 0, 1, false, false), {1001, 1004, 1006}},
      {"data way full columns", PayData(1, 0, 1, false, false, "", true), {1001, 1004, 1006}},
      // Here the department right matches the master row's department.
      {"data way, department right", PayData(1, 0, 6, true, false, "", true), {1001, 1006}},
      {"data way, employee right", PayData(1, 0, 5, true, false), {1001}},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Ids(c.sql, "FEmployID"), c.ids);
  }
}

TEST_F(StatementRows, TaxEmployeeListOneRowPerEmployeeOrderedByRate) {
  // 1003 has no tax row and is missing in each case, while 1002 appears although it has no
  // personal record. User 7 holds department 14 through group 20, which in class 2 leaves 1005.
  const Expect cases[] = {
      {"single class", GetTaxEmpSql(*ds_, 1, 0, 1, "", 1, false), {1001, 1002, 1004, 1006}},
      {"multi-class covers every class",
       GetTaxEmpSql(*ds_, 3, 0, 1, "", 1, false),
       {1001, 1002, 1004, 1005, 1006}},
      {"department right", GetTaxEmpSql(*ds_, 1, 0, 1, "", 6, true), {1001, 1002, 1006}},
      {"group right", GetTaxEmpSql(*ds_, 2, 0, 1, "", 7, true), {1005}},
      {"sorted, single class",
       GetTaxEmpSortedSql(*ds_, 1, 0, 1, "", 1, false),
       {1001, 1002, 1004, 1006}},
      {"sorted, employee right", GetTaxEmpSortedSql(*ds_, 1, 0, 1, "", 5, true), {1001}},
      {"sorted, everyone",
       GetTaxEmpSortedSql(*ds_, 1, 2, 1, "", 1, false),
       {1001, 1002, 1004, 1006}},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Ids(c.sql, "FItemID"), c.ids);
  }
  // Rate 0.03 first, 0.2 last; E001 and E006 (0.1) by department, both 12.
  const std::vector<int32_t> order =
      OrderedIds(GetTaxEmpSql(*ds_, 1, 0, 1, "", 1, false), "FItemID");
  // Must stop the case when the size is wrong, because front and back of an empty vector are
  // undefined. Only the two ends are checked, since 1001 and 1006 share the rate 0.1.
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order.front(), 1002);
  EXPECT_EQ(order.back(), 1004);
}

TEST_F(StatementRows, FilterClauseAndSavedSortApply) {
  // Filter 1: employed only, number other than E002, sorted by number descending.
  EXPECT_EQ(OrderedIds(PayEmp(1, 1, 1, false, true, "", "", false, nullptr, true), "FitemID"),
            (std::vector<int32_t>{1003, 1001}));
  EXPECT_EQ(OrderedIds(PayEmp(1, 1, 1, false, false, "", "", true, nullptr, true), "FitemID"),
            (std::vector<int32_t>{1006, 1004, 1001}));
  EXPECT_EQ(OrderedIds(PayData(1, 1, 1, false, true, "", false, true), "FEmployID"),
            (std::vector<int32_t>{1006, 1004, 1003, 1001}));
  // The sorted tax list has no sort flag: the saved sort of the filter applies whenever the filter
  // has one.
  EXPECT_EQ(OrderedIds(GetTaxEmpSortedSql(*ds_, 1, 1, 1, "", 1, false), "FItemID"),
            (std::vector<int32_t>{1006, 1004, 1001}));
  // Filter 2 sorts by department number, then number descending.
  EXPECT_EQ(OrderedIds(GetTaxEmpSortedSql(*ds_, 1, 2, 1, "", 1, false), "FItemID"),
            (std::vector<int32_t>{1006, 1001, 1002, 1004}));
  // The extra condition joins the filter's own: 1002 has the low rate 0.03 but is excluded by
  // number, and 1004 fails the condition with 0.2.
  EXPECT_EQ(Ids(GetTaxEmpSql(*ds_, 1, 1, 1, "t.FtaxRate < 0.15", 1, false), "FItemID"),
            (IdSet{1001, 1006}));
}

}  // namespace
}  // namespace ORVPAIns::PAEnums
