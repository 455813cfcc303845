// A small payroll database for the statement builders: the real SQLite schema and just
// the rows the cases need, reached through the SQLite ODBC driver.
//
// Facts the cases rely on:
//   Payroll classes (T_PA_pama): 1 single, period 2026/11 run 1; 2 single, 2026/10 run 1;
//     3 multi-class; 7 single, 2025/5 run 3.
//   Departments (class 2): 11 "01" (not a detail), 12 "01.01", 13 "01.02", 14 "02",
//     15 "011" (its number begins with "01" but it is not below 01).
//   Employees (class 1, master table t_PA_Emp):
//     1001 E001 dep 12, class 1 and 7, payroll 1/2026/11/1 (recorded department 13) and
//          7/2025/5/3, tax rows in both, cost centre CC-1, personal row.
//     1002 E002 dep 13, class 1, payroll 1/2026/11/1, tax, leaves in 2999, NO personal row.
//     1003 E003 dep 14, class 1, payroll only of 1/2026/10/1 (not the current period),
//          no tax row, personal row.
//     1004 E004 dep 15, class 1, payroll 1/2026/11/1, tax, left in 2020, personal row.
//     1005 E005 dep 14, class 2, payroll 2/2026/10/1, tax, personal row.
//     1006 E006 dep 12, class 1 marked deleted, payroll 1/2026/11/1, tax, personal row.
//     1007 G01, not a detail item (a group heading), class 1 member, payroll and tax.
//   Rights: user 5 employee 1001; user 6 department 11 (covers 11, 12, 13); group 20
//     department 14, user 7 is in group 20; user 8 is in "group" 0, which holds a right
//     on department 14 that counts for nobody.
//   Filters: 1 employed only (type 1), "a.FNumber <> 'E002'", sort a.FNumber descending;
//     2 everyone (type 3), no condition, sort d.FNumber then a.FNumber descending;
//     3 left employees (type 2); filter 4 has no t_PAFilter row.
//   Item classes: payroll class 1 -> t_PA_Emp; general class 3 -> t_Emp_General.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "suite/suite_module.h"
#include "support/temp_database.h"

namespace orvtest {

using IdSet = std::set<int32_t>;

inline void FillPayrollFixture(orv::ado::Connection& cn) {
  orv::demo::ApplySqliteSchema(cn);
  const char* rows[] = {
      "insert into t_SystemProfile (FCategory, FKey, FValue) values ('PA', 'PeriodCount', '12')",
      "insert into t_ItemClass (FItemClassID, FNumber, FName, FSQLTableName) values "
      "(3, '003', 'general', 't_Emp_General')",
      "insert into t_PA_ItemClass (FItemClassID, FNumber, FName, FSQLTableName) values "
      "(1, '001', 'emp', 't_PA_Emp'), (2, '002', 'dep', 't_PA_department'), "
      "(5, '005', 'no table', NULL)",
      "insert into T_PA_pama (FClsID, FClsName, FYear, FPeriod, FPutNO, FMulti) values "
      "(1, 'one', 2026, 11, 1, 0), (2, 'two', 2026, 10, 1, 0), (3, 'all', 2026, 11, 1, 1), "
      "(7, 'seven', 2025, 5, 3, 0)",
      // Departments, banks, employees.
      "insert into t_PA_Item (FItemID, FItemClassID, FNumber, FName, FFullName, FDetail) values "
      "(11, 2, '01', 'Head', 'Head', 0), (12, 2, '01.01', 'Finance', 'Head/Finance', 1), "
      "(13, 2, '01.02', 'People', 'Head/People', 1), (14, 2, '02', 'Works', 'Works', 1), "
      "(15, 2, '011', 'Annex', 'Annex', 1), (21, 81, 'B1', 'Bank one', 'Bank one', 1), "
      "(1001, 1, 'E001', 'Ann', 'Ann', 1), (1002, 1, 'E002', 'Bob', 'Bob', 1), "
      "(1003, 1, 'E003', 'Cy', 'Cy', 1), (1004, 1, 'E004', 'Di', 'Di', 1), "
      "(1005, 1, 'E005', 'Ed', 'Ed', 1), (1006, 1, 'E006', 'Flo', 'Flo', 1), "
      "(1007, 1, 'G01', 'Group heading', 'Group heading', 0)",
      "insert into t_PA_department (FItemID, FDepMemoryCode) values (11, 'HD'), (12, 'FN'), "
      "(13, 'PP'), (14, 'WK'), (15, 'AX')",
      "insert into t_PA_ItemRef (FItemRefID, FType, FNumber, FName) values (1, 90, '01', "
      "'Staff')",
      "insert into t_PA_Emp (FItemID, FItemDepID, FBankID, FEmpGroupID, FLeaveDate, "
      "FPositionIndex, FCountryCode) values "
      "(1001, 12, 21, 1, NULL, 1, 'CN'), (1002, 13, 21, 1, '2999-01-01 00:00:00', 2, 'CN'), "
      "(1003, 14, 21, 1, NULL, 3, 'CN'), (1004, 15, 21, 1, '2020-01-01 00:00:00', 4, 'CN'), "
      "(1005, 14, 21, 1, NULL, 5, 'CN'), (1006, 12, 21, 1, NULL, 6, 'CN'), "
      "(1007, 12, NULL, NULL, NULL, NULL, NULL)",
      "insert into t_PA_Personal (FItemID, FBankID, FEmpGroupID) values (1001, 21, 1), "
      "(1003, 21, 1), (1004, 21, 1), (1005, 21, 1), (1006, 21, 1), (1007, NULL, NULL)",
      "insert into t_PA_ItemClsV (FItemID, FClsID, FIsDelete) values (1001, 1, 0), "
      "(1002, 1, 0), (1003, 1, 0), (1004, 1, 0), (1005, 2, 0), (1006, 1, 1), (1007, 1, 0), "
      "(1001, 7, 0)",
      // Payroll rows.
      "insert into t_user (FUserID, FName) values (1, 'admin'), (2, 'preparer'), "
      "(3, 'checker'), (4, 'rechecker'), (5, 'u5'), (6, 'u6'), (7, 'u7'), (8, 'u8'), "
      "(20, 'group twenty')",
      "insert into t_PANewData (FClsID, FYear, FPeriod, FPutNo, FEmpID, FItemDepID, "
      "FPreparerID, FCheckerID, FReCheckerID, F1) values "
      "(1, 2026, 11, 1, 1001, 13, 2, 3, 4, 5000), (1, 2026, 11, 1, 1002, 13, 2, NULL, NULL, "
      "4000), (1, 2026, 10, 1, 1003, 14, 2, NULL, NULL, 3000), (1, 2026, 11, 1, 1004, 15, 2, "
      "NULL, NULL, 2000), (2, 2026, 10, 1, 1005, 14, 2, NULL, NULL, 1000), (1, 2026, 11, 1, "
      "1006, 12, 2, NULL, NULL, 900), (1, 2026, 11, 1, 1007, 12, NULL, NULL, NULL, 0), "
      "(7, 2025, 5, 3, 1001, 12, 2, NULL, NULL, 700)",
      "insert into HR_Base_PublicCode (FID, FNumber, FName, FName_CHT, FName_EN) values "
      "('CC-1', 'CC01', 'hans name', 'hant name', 'English name')",
      "insert into HR_Base_Item (FItemID, FNumber, FName) values (1, 'CC01', 'cost centre')",
      "insert into HR_Base_ItemRef (FItemID, FRefID) values (1, '{CC-1}')",
      "insert into t_PANewDataIDs (FClsID, FYear, FPeriod, FPutNo, FEmpID, FCostCenterID) "
      "values (1, 2026, 11, 1, 1001, 'CC-1')",
      "insert into t_PA_TaxData (FClsID, FYear, FPeriod, FPutNo, FEmpID, FtaxRate, "
      "FRateMoney) values (1, 2026, 11, 1, 1001, 0.1, 210), (1, 2026, 11, 1, 1002, 0.03, 0), "
      "(1, 2026, 11, 1, 1004, 0.2, 1410), (2, 2026, 10, 1, 1005, 0.03, 0), "
      "(1, 2026, 11, 1, 1006, 0.1, 210), (1, 2026, 11, 1, 1007, 0.03, 0), "
      "(7, 2025, 5, 3, 1001, 0.45, 15160)",
      // Rights.
      "insert into t_Group (FGroupID, FUserID) values (20, 7), (0, 8)",
      "insert into t_paitemright (FUserID, FItemID, FType) values (5, 1001, 1), (6, 11, 2), "
      "(20, 14, 2), (0, 14, 2)",
      // Saved filters.
      "insert into t_PAFilter (FFilterID, FName, FEmpType) values (1, 'employed', 1), "
      "(2, 'everyone', 3), (3, 'left', 2)",
      "insert into t_PAEmpFilter (FFilterID, FPROPID, Fleft, FComp, FValue, Fright, FMore) "
      "values (1, 81, NULL, 1, 'E002', NULL, NULL)",
      "insert into t_PASortItem (FFilterID, FPROPID, FSortAsc) values (1, 81, 0), (2, 601, 1), "
      "(2, 81, 0)",
  };
  for (const char* sql : rows) cn.Execute(sql);
}

// The fixture database in a temporary directory, and data sources over it. The suite's
// stand-ins (the string builder the clause builders create) are registered as linked-in
// classes of the process.
class PayrollDatabase {
 public:
  PayrollDatabase() : dir_("orv-queries") {
    orvsuite::RegisterLinkedClasses();
    auto cn = OpenSqlite(path());
    FillPayrollFixture(*cn);
    cn->Close();
  }
  std::string path() const { return dir_.File("payroll.db"); }

  // A data source of a call on the database, with the caller's language.
  std::shared_ptr<ORVPAIns::CDataSource> DataSource(const std::string& language = "CHS") const {
    auto parser = std::make_shared<ORVPAIns::CParse>();
    parser->ParseString(DsnFor(path(), language));
    auto ds = std::make_shared<ORVPAIns::CDataSource>();
    ds->SetParseObject(parser);
    return ds;
  }

  // The values of column `column` of every row of a statement, as ids.
  IdSet Ids(const std::string& sql, const std::string& column) const {
    IdSet ids;
    auto cn = OpenSqlite(path());
    auto rs = cn->Execute(sql);
    cn->Close();
    if (!rs) return ids;
    const int32_t at = rs->ColumnIndex(column);
    if (at < 0) throw std::runtime_error("no column " + column);
    for (const auto& row : rs->Rows()) ids.insert(row[at].to_i4());
    return ids;
  }

 private:
  TempDir dir_;
};

// A test suite over one PayrollDatabase, made before the suite's first case and removed
// after its last; the cases reach it as db_.
class PayrollSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new PayrollDatabase(); }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  static inline PayrollDatabase* db_ = nullptr;
};

}  // namespace orvtest
