// The payroll server's rights and payroll statements, written in SQL Server's dialect,
// run on the demo database through the data layer and give the rows SQL Server would.
// The expected rows come from the demo data's own facts, read with plain queries.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "PAEnums/DataRights.h"
#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "support/temp_database.h"

namespace orv::demo {
namespace {

using IdSet = std::set<int32_t>;

class PayrollStatements : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvtest::TempDir("orv-payroll");
    CreateDemoDatabase(dir_->File("demo.db"), DemoOptions{});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { cn_ = orvtest::OpenSqlite(dir_->File("demo.db")); }
  void TearDown() override { cn_->Close(); }

  // The first column of every row, as ids.
  IdSet Ids(const std::string& sql) {
    IdSet ids;
    auto rs = cn_->Execute(sql);
    if (!rs) return ids;
    for (const auto& row : rs->Rows()) ids.insert(row[0].to_i4());
    return ids;
  }

  static orvtest::TempDir* dir_;
  std::shared_ptr<ado::Connection> cn_;
};
orvtest::TempDir* PayrollStatements::dir_ = nullptr;

// The batch that tells whether the user or one of its groups carries data-voke flag 2.
std::string VokeFlag2Batch(int user) {
  const std::string crlf = "\r\n";
  return "declare @UserID nvarchar(40)" + crlf + "select @UserID = '" + std::to_string(user) + "'" +
         crlf + "select * from" + crlf + "(" + crlf +
         "Select FName,FDataVokeType,FPrimaryGroup From t_user Where FUserID =@UserID" + crlf +
         "Union " + crlf +
         "Select FName,FDataVokeType,FPrimaryGroup From t_user Where FUserID in (select FGroupID "
         "from t_group where FuseriD=@UserID)" +
         crlf + ")a where FDataVokeType & 2 = 2" + crlf;
}

TEST_F(PayrollStatements, VokeFlagBatchFindsTheFlagOnTheUserOrAnyOfItsGroups) {
  for (int user : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(user);
    // Independently: the user's own row and its groups' rows, bit 2 tested one by one.
    bool expected = false;
    auto rs =
        cn_->Execute("select FDataVokeType from t_user where FUserID = " + std::to_string(user) +
                     " union all select u.FDataVokeType from t_user u, t_Group g where u.FUserID = "
                     "g.FGroupID and g.FUserID = " +
                     std::to_string(user));
    for (const auto& row : rs->Rows())
      if (!row[0].is_null() && (row[0].to_i4() & 2) != 0) expected = true;
    auto flagged = cn_->Execute(VokeFlag2Batch(user));
    ASSERT_TRUE(flagged);
    EXPECT_EQ(!flagged->Rows().empty(), expected);
  }
}

// The batch that materialises a user's rights as the temporary tables #GROUP and
// #tempRight, as the rights builder writes it.
std::string RightsBatch(int user) { return ORVPAIns::PAEnums::GetRightTempTableSql(user); }

TEST_F(PayrollStatements, RightsBatchMaterialisesDepartmentSubtreesAndEmployeeRights) {
  // Demo facts: user 2 holds department 04 (id 6) with its sub-departments 7..10; user 3
  // holds employees 1001..1003 itself and department 05.01 (id 12) through group 102.
  cn_->Execute(RightsBatch(2));
  EXPECT_EQ(Ids("select FGROUPUSERID from #GROUP"), (IdSet{2, 101}));
  EXPECT_EQ(Ids("select FitemID from #tempRight where ftype = 2"), (IdSet{6, 7, 8, 9, 10}));
  EXPECT_EQ(Ids("select FitemID from #tempRight where ftype = 1"), IdSet{});

  auto other = orvtest::OpenSqlite(dir_->File("demo.db"));
  other->Execute(RightsBatch(3));
  auto rs = other->Execute("select FitemID, ftype from #tempRight order by FitemID");
  ASSERT_EQ(rs->Rows().size(), 4u);
  EXPECT_EQ(rs->Rows()[0][0].to_i4(), 12);
  EXPECT_EQ(rs->Rows()[0][1].to_i4(), 2);
  EXPECT_EQ(rs->Rows()[3][0].to_i4(), 1003);
  EXPECT_EQ(rs->Rows()[3][1].to_i4(), 1);
  // Each connection keeps its own temporary tables.
  EXPECT_EQ(Ids("select FitemID from #tempRight where ftype = 2"), (IdSet{6, 7, 8, 9, 10}));
}

// The grouped rights join of the payroll queries, for user `u`.
std::string GroupedRightsJoin(int user) {
  const std::string u = std::to_string(user);
  return std::string(" INNER JOIN (SELECT DISTINCT  FItemID,FType FROM( ") +
         " SELECT ir.fuserid,ir.fitemid,ir.ftype FROM t_paitemright ir " + " Where ir.ftype = 1 " +
         " Union " + " SELECT b.fuserid,a.fitemid,b.ftype FROM t_pa_item a ,( " +
         " SELECT a.Fnumber,ir.fuserid,ir.fitemid,2 AS ftype " + " FROM t_paitemright ir " +
         " INNER JOIN t_pa_item a ON ir.FItemID=a.FitemID AND ir.Ftype=2) b " +
         " WHERE a.fnumber=b.fnumber OR a.fnumber LIKE b.fnumber+'.%') ir " +
         " WHERE (ir.FUserID IN  (Select FGroupID From t_Group Where FGroupID <> 0 " +
         " And FUserID=" + u + " ) OR ir.FUserID=" + u + ") " +
         "  ) r ON ((b.FItemDepID = r.FItemID and r.ftype = 2) or (b.FItemID = r.FItemID and "
         "r.ftype = 1)) ";
}

// The split rights join of the payroll employee query, roster form, for user `u`.
std::string SplitRightsJoin(int user) {
  const std::string u = std::to_string(user);
  return std::string(" INNER JOIN (SELECT DISTINCT  FItemID,FType FROM  ") + " t_paitemright ir " +
         " Where ir.ftype = 1 AND ( ir.FUserID=" + u + " or (  " +
         " ir.FUserID in (select  FGroupID From t_Group Where FGroupID <> 0 and FUserID=" + u +
         " ))) " + " Union ALL " + " SELECT  DISTINCT a.fitemid,b.ftype  FROM t_pa_item a " +
         " INNER JOIN (  " + " SELECT a.Fnumber,ir.fuserid,ir.fitemid, ftype " +
         " FROM t_paitemright ir " + " INNER JOIN t_pa_item a ON ir.FitemID=a.FitemID " +
         " where  ir.Ftype=2 and( ir.FUserID=" + u + " or (  " +
         " ir.FUserID in (select  FGroupID From t_Group Where FGroupID <> 0 and FUserID=" + u +
         " ))) " + " ) b  ON (a.fnumber=b.fnumber  OR a.fnumber LIKE b.fnumber+'.%') " +
         " ) r ON ((b.FItemDepID = r.FItemID and r.ftype = 2) or (b.FItemID = r.FItemID and "
         "r.ftype = 1))";
}

// Employees a user may see, from the demo facts: those of the departments in `deps` and
// the employees named in `emps`.
std::string VisibleEmployees(const std::string& deps, const std::string& emps) {
  return "select FItemID from t_PA_Emp where FItemDepID in (" + deps + ") or FItemID in (" + emps +
         ")";
}

TEST_F(PayrollStatements, GroupedRightsJoinKeepsTheEmployeesTheUserMaySee) {
  const std::string head =
      "Select Distinct a.FItemID from t_PA_Item a inner join t_PA_Emp b on a.FItemID = "
      "b.FItemID And a.FItemClassID=1";
  EXPECT_EQ(Ids(head + GroupedRightsJoin(3)), Ids(VisibleEmployees("12", "1001,1002,1003")));
  EXPECT_EQ(Ids(head + GroupedRightsJoin(2)), Ids(VisibleEmployees("6,7,8,9,10", "0")));
  EXPECT_FALSE(Ids(head + GroupedRightsJoin(2)).empty());
  EXPECT_EQ(Ids(head + GroupedRightsJoin(1)), IdSet{});
}

TEST_F(PayrollStatements, RosterWithSplitRightsJoinListsClassMembersTheUserMaySee) {
  // The roster way of the payroll employee query for class 1, period 2026/11, run 1.
  const std::string sql =
      std::string("Select Distinct a.FitemID,a.FNumber,a.FName,p.FClsid ") +
      " FROM t_PA_Item a LEFT OUTER JOIN  t_PANewData p ON a.FItemID=p.FEmpID " +
      " and p.Fyear=2026 and p.Fperiod=11 AND p.FputNo=1 AND p.FClsID = 1" +
      " inner join t_PA_Emp b on a.FItemID = b.FItemID And a.FItemClassID=1\r\n" +
      SplitRightsJoin(3) + " LEFT OUTER JOIN t_PA_Item d ON b.FItemDepID = d.FItemID " +
      " LEFT OUTER JOIN t_PA_department dep ON dep.FItemID = d.FItemID " +
      " LEFT OUTER JOIN t_user u1 ON p.FPreparerID=u1.FuserId " +
      " LEFT OUTER JOIN t_user u2 ON p.FCheckerID=u2.FuserId " +
      " LEFT OUTER JOIN t_user u3 ON p.FReCheckerID = u3.FuserId " +
      " LEFT OUTER JOIN t_PA_Item k ON b.FBankID = k.FItemID AND k.FItemclassId=81 " +
      " LEFT OUTER JOIN t_PA_ItemRef m ON b.FEmpGroupID = m.FItemRefID AND m.FType=90 " +
      " LEFT JOIN t_PANewDataIDs tpid ON tpid.FClsID = p.FClsID AND tpid.FYear = p.FYear AND "
      "tpid.FPeriod = p.FPeriod AND tpid.FEmpID = p.FEmpID AND tpid.FPutNO = p.FPutNO" +
      " LEFT JOIN HR_Base_PublicCode hbpc ON hbpc.FID = tpid.FCostCenterID " +
      " LEFT JOIN HR_Base_ItemRef  hbir ON convert (nvarchar(200),hbpc.FID)=replace(replace("
      "hbir.FrefID,'{',''),'}','') " +
      " LEFT JOIN HR_Base_Item hbi ON hbir.FItemID=hbi.FItemid " +
      " inner Join t_PA_ItemClsV v on b.FItemID=v.FItemID AND v.FClsID = 1" +
      " where a.FDetail<>0 " + " And IsNull(v.FIsDelete, 0) = 0 ";
  IdSet expected =
      Ids("select FItemID from t_PA_ItemClsV where FClsID = 1 and ifnull(FIsDelete, 0) = 0 and "
          "FItemID in (" +
          VisibleEmployees("12", "1001,1002,1003") + ")");
  ASSERT_FALSE(expected.empty());
  try {
    EXPECT_EQ(Ids(sql), expected);
  } catch (const ComError& e) {
    FAIL() << e.description();
  }
}

}  // namespace
}  // namespace orv::demo
