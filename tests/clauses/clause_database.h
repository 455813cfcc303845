// A small payroll database for the clause builders: six employees in a department tree,
// their master rows, one payroll run with tax data, cost centres, users, rights and
// payroll classes. Made by the test through the real SQLite ODBC driver.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "support/temp_database.h"

namespace orvtest {

using IdSet = std::set<int32_t>;

// Employee ids of the fixture.
inline constexpr int32_t kZhang = 101;  // 01.01.03 会计科, manager
inline constexpr int32_t kONeil = 102;  // 01.02 人事部, duty holds SQL text
inline constexpr int32_t kLi = 103;     // 02 生产部, left in 2022
inline constexpr int32_t kWang = 104;   // 01.01 财务部, leaves in 2999, membership deleted
inline constexpr int32_t kZhao = 105;   // 010 研发部 (a number that starts with "01")
inline constexpr int32_t kQian = 106;   // 01 总部, not a detail item

// The duty of employee 102, stored as data.
inline const std::string kHostileDuty = "x'; DROP TABLE t_PA_Emp; --";

class ClauseDatabase {
 public:
  ClauseDatabase() : dir_("orv-clauses"), path_(dir_.File("payroll.db")) {
    auto cn = OpenSqlite(path());
    orv::demo::ApplySqliteSchema(*cn);
    for (const std::string& s : Rows()) cn->Execute(s);
    cn->Close();
  }

  const std::string& path() const { return path_; }

  // A data source for the database, as a call context builds it; `extra` is appended to
  // the property string (";Key=value").
  std::shared_ptr<ORVPAIns::CDataSource> DataSource(const std::string& language = "CHS",
                                                    const std::string& extra = "") const {
    auto parser = std::make_shared<ORVPAIns::CParse>();
    parser->ParseString(DsnFor(path(), language) + extra);
    auto ds = std::make_shared<ORVPAIns::CDataSource>();
    ds->SetParseObject(parser);
    return ds;
  }

  // A data source whose property string names `user` as the current user.
  std::shared_ptr<ORVPAIns::CDataSource> DataSourceForUser(int32_t user) const {
    std::string dsn = DsnFor(path());
    const std::string current = ";UserID=1;";
    dsn.replace(dsn.find(current), current.size(), ";UserID=" + std::to_string(user) + ";");
    auto parser = std::make_shared<ORVPAIns::CParse>();
    parser->ParseString(dsn);
    auto ds = std::make_shared<ORVPAIns::CDataSource>();
    ds->SetParseObject(parser);
    return ds;
  }

  std::shared_ptr<orv::ado::Connection> Open() const { return OpenSqlite(path()); }

  void Run(const std::vector<std::string>& sql) const { RunStatements(path(), sql); }

  // The first column of every row, as ids.
  IdSet Ids(const std::string& sql) const {
    IdSet ids;
    auto cn = Open();
    auto rs = cn->Execute(sql);
    if (rs)
      for (const auto& row : rs->Rows()) ids.insert(row[0].to_i4());
    cn->Close();
    return ids;
  }

  // The first column of every row, as ids, in the order returned.
  std::vector<int32_t> OrderedIds(const std::string& sql) const {
    std::vector<int32_t> ids;
    auto cn = Open();
    auto rs = cn->Execute(sql);
    if (rs)
      for (const auto& row : rs->Rows()) ids.push_back(row[0].to_i4());
    cn->Close();
    return ids;
  }

  // One condition row of a saved filter; Null where a Variant is left Null.
  struct Condition {
    int32_t prop_id;
    orv::Variant left;
    orv::Variant comp;
    orv::Variant value;
    orv::Variant right;
    orv::Variant more;
  };
  // One sort row of a saved filter.
  struct Sort {
    int32_t prop_id;
    bool ascending;
  };

  // Replaces the condition rows of filter `filter` by `rows`, in this order. The values
  // travel as bound parameters, so every text arrives exactly as written.
  void SaveConditions(int32_t filter, const std::vector<Condition>& rows) const {
    auto cn = Open();
    cn->Execute("DELETE FROM t_PAEmpFilter WHERE FFilterID = " + std::to_string(filter));
    for (const Condition& r : rows) {
      orv::ado::Command cmd;
      cmd.SetActiveConnection(cn);
      cmd.SetCommandType(orv::ado::adCmdText);
      cmd.SetCommandText(
          "INSERT INTO t_PAEmpFilter (FFilterID, FPROPID, Fleft, FComp, FValue, Fright, FMore) "
          "VALUES (?, ?, ?, ?, ?, ?, ?)");
      auto add = [&](int32_t type, const orv::Variant& v) {
        cmd.GetParameters().Append(cmd.CreateParameter("", type, orv::ado::adParamInput, 0, v));
      };
      add(orv::ado::adInteger, orv::Variant(filter));
      add(orv::ado::adInteger, orv::Variant(r.prop_id));
      add(orv::ado::adVarChar, r.left);
      add(orv::ado::adInteger, r.comp);
      add(orv::ado::adVarChar, r.value);
      add(orv::ado::adVarChar, r.right);
      add(orv::ado::adInteger, r.more);
      cmd.Execute();
    }
    cn->Close();
  }

  // Replaces the sort rows of filter `filter` by `rows`, in this order.
  void SaveSorts(int32_t filter, const std::vector<Sort>& rows) const {
    std::vector<std::string> sql{"DELETE FROM t_PASortItem WHERE FFilterID = " +
                                 std::to_string(filter)};
    for (const Sort& r : rows) {
      sql.push_back("INSERT INTO t_PASortItem (FFilterID, FPROPID, FSortAsc) VALUES (" +
                    std::to_string(filter) + ", " + std::to_string(r.prop_id) + ", " +
                    (r.ascending ? "1" : "0") + ")");
    }
    Run(sql);
  }

  // The payroll statement of the payroll tables with every alias the clauses use, for
  // class 1, period 2026/11, run 1: a the employee item, b the master row, p the payroll
  // record, t the tax record, d the department, dep its details, u1..u3 the preparer,
  // checker and re-checker, tpid and hbpc the cost centre, m the employee group, k the
  // bank, v the class membership. `where` follows "WHERE 1=1".
  static std::string PayrollStatement(const std::string& where) {
    return std::string("SELECT a.FItemID FROM t_PA_Item a ") +
           " INNER JOIN t_PA_Emp b ON a.FItemID = b.FItemID AND a.FItemClassID = 1" +
           " INNER JOIN t_PANewData p ON p.FEmpID = a.FItemID AND p.FClsID = 1 AND p.FYear = 2026"
           " AND p.FPeriod = 11 AND p.FPutNo = 1" +
           " LEFT JOIN t_PA_TaxData t ON t.FClsID = p.FClsID AND t.FYear = p.FYear AND t.FPeriod "
           "= p.FPeriod AND t.FPutNo = p.FPutNo AND t.FEmpID = p.FEmpID" +
           " LEFT JOIN t_PA_Item d ON b.FItemDepID = d.FItemID" +
           " LEFT JOIN t_PA_department dep ON dep.FItemID = d.FItemID" +
           " LEFT JOIN t_user u1 ON p.FPreparerID = u1.FUserID" +
           " LEFT JOIN t_user u2 ON p.FCheckerID = u2.FUserID" +
           " LEFT JOIN t_user u3 ON p.FReCheckerID = u3.FUserID" +
           " LEFT JOIN t_PANewDataIDs tpid ON tpid.FClsID = p.FClsID AND tpid.FYear = p.FYear AND "
           "tpid.FPeriod = p.FPeriod AND tpid.FPutNo = p.FPutNo AND tpid.FEmpID = p.FEmpID" +
           " LEFT JOIN HR_Base_PublicCode hbpc ON hbpc.FID = tpid.FCostCenterID" +
           " LEFT JOIN t_PA_ItemRef m ON b.FEmpGroupID = m.FItemRefID AND m.FType = 90" +
           " LEFT JOIN t_PA_Item k ON b.FBankID = k.FItemID AND k.FItemClassID = 81" +
           " INNER JOIN t_PA_ItemClsV v ON v.FItemID = a.FItemID AND v.FClsID = 1" + " WHERE 1=1 " +
           where;
  }

  // The employees the payroll statement selects with the filter clause `clause` added as
  // the payroll queries add it (" AND ( ", clause, " )"); an empty clause adds nothing.
  IdSet Select(const std::string& clause) const {
    return Ids(PayrollStatement(clause.empty() ? "" : " AND ( " + clause + " )"));
  }

  // All six employees.
  static IdSet Everyone() { return {kZhang, kONeil, kLi, kWang, kZhao, kQian}; }

 private:
  static std::vector<std::string> Rows() {
    return {
        // Departments (class 2) in a tree of numbers; 010 only looks like a child of 01.
        "INSERT INTO t_PA_Item (FItemID, FItemClassID, FNumber, FName, FParentID, FLevel, "
        "FDetail) VALUES (10, 2, '01', '总部', 0, 1, 0), (11, 2, '01.01', '财务部', 10, 2, 0), "
        "(12, 2, '01.01.03', '会计科', 11, 3, 1), (13, 2, '01.02', '人事部', 10, 2, 1), "
        "(14, 2, '02', '生产部', 0, 1, 1), (15, 2, '010', '研发部', 0, 1, 1)",
        // Banks (class 81) and employees (class 1).
        "INSERT INTO t_PA_Item (FItemID, FItemClassID, FNumber, FName, FParentID, FLevel, "
        "FDetail) VALUES (81, 81, '01', '工商银行', 0, 1, 1), (82, 81, '02', '建设银行', 0, 1, 1), "
        "(101, 1, 'E001', '张三', 0, 1, 1), (102, 1, 'E002', 'O''Neil', 0, 1, 1), "
        "(103, 1, 'E003', '李四', 0, 2, 1), (104, 1, 'E004', '王五', 0, 2, 1), "
        "(105, 1, 'E005', '赵六', 0, 3, 1), (106, 1, 'A001', '钱七', 0, 1, 0)",
        "INSERT INTO t_PA_Emp (FItemID, FItemDepID, FBankID, FEmpGroupID, FDuty, FDegree, "
        "FBankAccount, FHireDate, FLeaveDate, FPositionIndex, FIsPartTime) VALUES "
        "(101, 12, 81, 1, '经理', '硕士', '6222001', '2015-03-01 00:00:00', NULL, 3, 0), "
        "(102, 13, 82, 2, 'x''; DROP TABLE t_PA_Emp; --', '本科', '6222002', "
        "'2019-07-15 00:00:00', NULL, 5, 1), "
        "(103, 14, 81, NULL, '工人', '本科', '6222003', '2018-01-10 00:00:00', "
        "'2022-06-30 00:00:00', 1, 0), "
        "(104, 11, NULL, 1, '会计', '大专', NULL, '2023-05-01 00:00:00', '2999-12-31 00:00:00', "
        "2, 1), "
        "(105, 15, 82, 2, '经理', NULL, '6222005', '2024-02-01 00:00:00', NULL, 4, 0), "
        "(106, 10, 81, 1, '50%折扣', '博士', '6222006', '2010-01-01 00:00:00', NULL, 9, 0)",
        "INSERT INTO t_PA_department (FItemID, FDepMemoryCode) VALUES (10, 'ZB'), (11, 'CWB'), "
        "(12, 'KJK'), (13, 'RSB'), (14, 'SCB'), (15, 'YFB')",
        "INSERT INTO t_PA_ItemRef (FItemRefID, FType, FNumber, FName) VALUES "
        "(1, 90, '01', '正式工'), (2, 90, '02', '临时工')",
        // Users and groups (groups are users too); group 0 is never a group.
        "INSERT INTO t_user (FUserID, FName) VALUES (1, 'admin'), (2, '张会计'), (3, '李审核'), "
        "(4, '王复核'), (5, 'dept only'), (6, 'no rights'), (7, 'other type'), "
        "(8, 'second admin'), (100, 'PayrollGroup'), (101, 'AuditGroup')",
        // Group 1 is the administrators' group.
        "INSERT INTO t_Group (FGroupID, FUserID) VALUES (100, 2), (100, 3), (0, 2), (0, 6), "
        "(101, 4), (1, 8)",
        // Data rights: user 2 holds department 01.01 with its subtree; group 100 holds
        // employee 105; group 0 (never a group) holds department 02.
        "INSERT INTO t_paitemright (FUserID, FItemID, FType) VALUES (2, 11, 2), (100, 105, 1), "
        "(0, 14, 2), (5, 13, 2), (7, 101, 3), (4, 101, 1)",
        // Property descriptions of the employee class and the tax properties (class 88).
        "INSERT INTO t_PA_ItemPropDesc (FItemClassID, FPropID, FName, FSQLColumnName, "
        "FDataType) VALUES (1, 1, '部门', 'FItemDepID', 3), (1, 2, '职务', 'FDuty', 200), "
        "(1, 3, '学历', 'FDegree', 200), (1, 4, '银行账号', 'FBankAccount', 200), "
        "(1, 5, '职员类别', 'FEmpGroupID', 3), (1, 6, '银行', 'FBankID', 3), "
        "(1, 7, '兼职', 'FIsPartTime', 11), (1, 8, '入职日期', 'FHireDate', 135), "
        "(1, 9, '职位序号', 'FPositionIndex', 3), (1, 10, '离职日期', 'FLeaveDate', 135), "
        "(1, 1001, '序号别名', 'FPositionIndex', 3), "
        "(88, 1, '应税所得', 'FTaxIncome', 6), (88, 4, '税额', 'FTax', 6)",
        // Payroll items; FFieldType 0 is no filter field.
        "INSERT INTO t_PaItem (FItemID, FNumber, FItemName, FFieldType, FEmpField, FDataType) "
        "VALUES (1, '001', '基本工资', 1, 'F1', 6), (2, '002', '奖金', 1, 'F2', 6), "
        "(11, '011', '已发放', 1, 'F11', 11), (20, '020', '成本中心', 2, 'FCostCenterID', 200), "
        "(21, '021', '职务', 1, 'FDuty', 200), (30, '030', '备注', 0, 'FMemo', 200)",
        "INSERT INTO t_PANewData (FClsID, FYear, FPeriod, FPutNo, FEmpID, FItemDepID, "
        "FPreparerID, FCheckerID, FReCheckerID, FDuty, FDegree, FBankAccount, FCostCenterID, "
        "F1, F2, F11) VALUES "
        "(1, 2026, 11, 1, 101, 12, 2, 3, 4, '经理', '硕士', '6222001', 'CC1', 8000, 500, 1), "
        "(1, 2026, 11, 1, 102, 13, 2, 3, NULL, 'x''; DROP TABLE t_PA_Emp; --', '本科', "
        "'6222002', 'CC2', 5000, 0, 0), "
        "(1, 2026, 11, 1, 103, 14, 2, NULL, NULL, '组长', '本科', '6222003', NULL, 4500.5, "
        "200, 1), "
        "(1, 2026, 11, 1, 104, 11, 3, 3, 4, '会计', '大专', NULL, 'CC1', 6000, 0, 0), "
        "(1, 2026, 11, 1, 105, 12, 3, NULL, NULL, '经理', NULL, '6222005', 'CC3', 12000, 1000, "
        "1), "
        "(1, 2026, 11, 1, 106, 10, 2, 3, 4, '50%折扣', '博士', '6222006', 'CC1', 5000, 300, 0)",
        "INSERT INTO t_PANewDataIDs (FClsID, FYear, FPeriod, FPutNo, FEmpID, FCostCenterID) "
        "VALUES (1, 2026, 11, 1, 101, 'CC1'), (1, 2026, 11, 1, 102, 'CC2'), "
        "(1, 2026, 11, 1, 104, 'CC1'), (1, 2026, 11, 1, 105, 'CC3')",
        "INSERT INTO HR_Base_PublicCode (FID, FNumber, FName, FName_CHT, FName_EN) VALUES "
        "('CC1', '01', '一车间', '一車間', 'Workshop One'), "
        "('CC2', '02', '二车间', '二車間', 'Workshop Two'), "
        "('CC3', '03', '销售部', '銷售部', 'Sales')",
        "INSERT INTO t_PA_TaxData (FClsID, FYear, FPeriod, FPutNo, FEmpID, FTaxIncome, FtaxRate, "
        "FRateMoney, FTax) VALUES (1, 2026, 11, 1, 101, 4500, 0.1, 105, 345), "
        "(1, 2026, 11, 1, 102, 0, 0, 0, 0), (1, 2026, 11, 1, 103, 1000, 0.03, 0, 30), "
        "(1, 2026, 11, 1, 104, 2500, 0.1, 105, 145), "
        "(1, 2026, 11, 1, 105, 9000, 0.2, 555, 1590), (1, 2026, 11, 1, 106, 1500, 0.03, 0, 45)",
        "INSERT INTO t_PA_ItemClsV (FItemID, FClsID, FIsDelete) VALUES (101, 1, 0), (102, 1, 0), "
        "(103, 1, 0), (104, 1, 1), (105, 1, 0), (106, 1, 0)",
        // Payroll classes; 3 combines others.
        "INSERT INTO T_PA_pama (FClsID, FClsName, FMulti) VALUES (1, '月薪', 0), (2, '年终奖', 0), "
        "(3, '合并', 1), (4, '周薪', 0)",
    };
  }

  TempDir dir_;
  std::string path_;
};

// A test suite over one ClauseDatabase (`Base` ::testing::Test or a TestWithParam), made
// before the suite's first case and removed after its last; the cases reach it as db_. A
// suite that needs more (the suite library's classes, rows of its own) defines its own
// SetUpTestSuite around ClauseSuite::SetUpTestSuite.
template <class Base = ::testing::Test>
class ClauseSuite : public Base {
 protected:
  static void SetUpTestSuite() { db_ = new ClauseDatabase(); }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  static inline ClauseDatabase* db_ = nullptr;
};

}  // namespace orvtest
