// The component's own statements run through the SQLite dialect on a real SQLite database
// (SQLite ODBC driver), giving the rows SQL Server gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "platform/dialect/dialect.h"
#include "platform/runtime/error.h"
#include "support/temp_database.h"

namespace orv::dialect {
namespace {

using ado::Command;
using ado::Connection;
using ado::Recordset;

// Text columns carry COLLATE NOCASE, as the schema's do.
constexpr const char* kSchema[] = {
    "create table t_user (FUserID integer primary key, FName varchar(80) collate nocase, "
    "FDataVokeType smallint, FPrimaryGroup integer)",
    "create table t_Group (FGroupID integer, FUserID integer)",
    "create table t_pa_item (FItemID integer primary key, FItemClassID integer, FNumber "
    "varchar(80) collate nocase, FName varchar(80) collate nocase, FDetail integer)",
    "create table t_paitemright (FUserID integer, FItemID integer, FType integer)",
    "create table t_PA_Emp (FItemID integer primary key, FItemDepID integer, FLeaveDate "
    "datetime)",
    "create table t_PaItem (FItemID integer primary key, FItemName varchar(80) collate nocase, "
    "FFieldType integer)",
    "create table T_PeriodDate (FYear integer, FPeriod integer, FStartDate datetime, FEndDate "
    "datetime)",
    "create table t_ItemDetailV (FDetailID integer, FItemClassID integer, FItemID integer)",
};

// gtest builds a new fixture object for each test, so a test may insert, delete or make tables
// without disturbing the next one: its database is a file in its own temporary directory. The
// tests send T-SQL through cn_ and compare the results as text by way of Rows().
class SqliteExecution : public ::testing::Test {
 protected:
  // The order matters: Fill() inserts into the tables of kSchema, and the procedure table must
  // exist before a test stores a definition in orv_procedure.
  void SetUp() override {
    cn_ = Open();
    for (const char* ddl : kSchema) cn_->Execute(ddl);
    cn_->Execute(kSqliteProcedureTableDdl);
    Fill();
  }
  void TearDown() override { cn_.reset(); }

  // Each call opens the same file again, so a second call within a test gives a second connection
  // to the same permanent tables. A command timeout of 0 means, in ADO, waiting without limit.
  std::shared_ptr<Connection> Open() const {
    auto cn = orvtest::OpenSqlite(dir_.File("test.db"));
    cn->SetCursorLocation(ado::adUseClient);
    cn->SetCommandTimeout(0);
    return cn;
  }

  // Users 5 (in groups 10 and 0) and 6; departments "D1" > "d1.01" > "D1.01.02", "D10"
  // (no descendant of D1) and "D2"; employees 100-104.
  void Fill() {
    // The leave dates lie far on both sides of today (2000 and 2999), so results that depend on
    // the current date stay the same whenever the tests run. SQLite has no date type, so dates are
    // stored as texts in one full form that compares correctly.
    const char* rows[] = {
        "insert into t_user values (5, 'Wang', 0, 10), (6, 'Li', 2, 11), (10, 'Payroll', 2, "
        "0), (11, 'Audit', 0, 0), (0, 'Everyone', 2, 0)",
        "insert into t_Group values (10, 5), (0, 5), (11, 6)",
        "insert into t_pa_item values (1, 2, 'D1', 'Head', 0), (2, 2, 'd1.01', 'Sales', 1), "
        "(3, 2, 'D1.01.02', 'North', 1), (4, 2, 'D10', 'Other', 1), (7, 2, 'D2', 'Plant', 1), "
        "(100, 3, 'E100', 'A', 1), (101, 3, 'E101', 'B', 1), (102, 3, 'E102', 'C', 1), "
        "(103, 3, 'E103', 'D', 1), (104, 3, 'E104', 'E', 1)",
        // Group 10: department D1 and below; user 5: employee 103; group 0 and user 6 grant
        // things user 5 must not get.
        "insert into t_paitemright values (10, 1, 2), (5, 103, 1), (0, 104, 1), (6, 7, 2)",
        "insert into t_PA_Emp values (100, 1, null), (101, 3, '2000-01-01 00:00:00'), "
        "(102, 4, null), (103, 7, '2999-12-31 00:00:00'), (104, 7, null)",
        "insert into t_PaItem values (1, 'Base pay', 1), (2, 'Bonus', 1), (3, 'Tax', 2)",
        "insert into T_PeriodDate values (2026, 1, '2026-01-01 00:00:00', '2026-01-31 "
        "00:00:00'), (2026, 2, '2026-02-01 00:00:00', '2026-02-28 00:00:00')",
        "insert into t_ItemDetailV values (1, 3, 100)",
    };
    for (const char* sql : rows) cn_->Execute(sql);
  }

  // A null cell becomes the text NULL. A null recordset and one without rows both give an empty
  // table, so a test that must tell them apart checks the pointer itself.
  static std::vector<std::vector<std::string>> Rows(const std::shared_ptr<Recordset>& rs) {
    std::vector<std::vector<std::string>> out;
    if (!rs) return out;
    for (const auto& row : rs->Rows()) {
      std::vector<std::string> cells;
      for (const Variant& v : row) cells.push_back(v.is_null() ? "NULL" : v.to_string());
      out.push_back(cells);
    }
    return out;
  }

  std::shared_ptr<Command> TextCommand(std::string sql) const {
    auto cmd = std::make_shared<Command>();
    cmd->SetActiveConnection(cn_);
    cmd->SetCommandType(ado::adCmdText);
    cmd->SetCommandText(std::move(sql));
    return cmd;
  }

  // Declared before cn_ because members are destroyed in reverse order: the directory must outlast
  // the connection whose file it holds.
  orvtest::TempDir dir_{"orvdialect"};
  std::shared_ptr<Connection> cn_;
};

using Table = std::vector<std::vector<std::string>>;

// The rights batch for a user, as the component builds it.
std::string RightsBatch(int user) {
  // The id is needed twice: as the filter on t_Group and as a row of its own, since a user can
  // hold rights directly as well as through groups. For user 5 the union gives 5 and 10; group 0
  // is cut off by FGroupID <> 0.
  const std::string u = std::to_string(user);
  // The second SELECT ... INTO joins the #GROUP made by the first, so both must run on one
  // connection and in this order. A right of type 2 spreads to items whose number is the same or
  // starts with that number and a point; a right of type 1 covers its own item. The point matters:
  // 'D1.%' matches D1.01.02 but not D10.
  return "set nocount on  SELECT FGROUPUSERID INTO #GROUP FROM(  SELECT FGroupID AS "
         "FGROUPUSERID   FROM t_Group WHERE FGroupID <> 0 And FUserID=" +
         u + "  Union  SELECT " + u +
         "  AS FGROUPUSERID) A  SELECT DISTINCT r.FitemID,r.ftype  INTO #tempRight FROM  (  "
         "SELECT a.fitemid ,b.ftype   FROM t_pa_item a   INNER JOIN ( SELECT "
         "a.Fnumber,ir.fuserid,ir.fitemid ,ir.ftype   FROM t_paitemright ir   INNER JOIN "
         "t_pa_item a   ON ir.FItemID=a.FitemID AND ir.Ftype=2 ) b   ON a.fnumber=b.fnumber OR "
         "a.fnumber LIKE b.fnumber+'.%'   INNER JOIN #GROUP ON #GROUP.FGROUPUSERID=b.fuserid   "
         "Union All   SELECT fitemid ,ftype From t_paitemright   INNER JOIN #GROUP ON "
         "#GROUP.FGROUPUSERID=t_paitemright.fuserid   Where ftype = 1) r  ";
}

// The declared types the rewriter converts by are read from the database's catalogue for
// every table, whatever the names and types hold (digits, ":", characters of several bytes,
// parentheses): a date text compared with each of these date columns is normalised.
TEST_F(SqliteExecution, DeclaredTypesOfEveryTableAreKnownWhateverTheirNamesHold) {
  cn_->Execute(
      "create table t_名称 (\"日期:2\" datetime, \"n1:\" datetime, 金额12 datetime, txt "
      "varchar(40) collate nocase, \"3:x\" datetime, \"a:b:1\" datetime)");
  cn_->Execute("create table \"t:2\" (\"10:\" varchar(10), d datetime)");
  // Stored in the full form, while the queries below ask for '2024-1-15'. As plain texts the two
  // differ, so a count of 1 shows that the literal was completed to '2024-01-15 00:00:00' from the
  // column's declared type.
  const char* day = "'2024-01-15 00:00:00'";
  cn_->Execute(std::string("insert into t_名称 values (") + day + ", " + day + ", " + day +
               ", 'x', " + day + ", " + day + ")");
  cn_->Execute(std::string("insert into \"t:2\" values ('y', ") + day + ")");
  const char* cases[] = {
      "select count(*) from t_名称 where \"日期:2\" = '2024-1-15'",
      "select count(*) from t_名称 where \"n1:\" = '2024-1-15'",
      "select count(*) from t_名称 where 金额12 = '2024-1-15'",
      "select count(*) from t_名称 where \"3:x\" = '2024-1-15'",
      "select count(*) from t_名称 where \"a:b:1\" = '2024-1-15'",
      "select count(*) from \"t:2\" where d = '2024-1-15'",
  };
  for (const char* sql : cases) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(Rows(cn_->Execute(sql)), (Table{{"1"}}));
  }
}

TEST_F(SqliteExecution, RightsBatchFillsTheTempTablesOfItsConnection) {
  // A batch that only fills temporary tables has no result set, and Execute gives a null pointer
  // rather than an empty recordset.
  EXPECT_EQ(cn_->Execute(RightsBatch(5)), nullptr);
  // D1 and its descendants in any case of their numbers, but not D10; the user's own
  // employee right; nothing granted to group 0 or to another user.
  EXPECT_EQ(Rows(cn_->Execute("select FitemID, ftype from #tempRight order by FitemID")),
            (Table{{"1", "2"}, {"2", "2"}, {"3", "2"}, {"103", "1"}}));
  EXPECT_EQ(Rows(cn_->Execute("select FGROUPUSERID from #GROUP order by 1")),
            (Table{{"5"}, {"10"}}));
}

TEST_F(SqliteExecution, TempTablesArePrivateToTheirConnectionAndLastWithIt) {
  cn_->Execute(RightsBatch(5));
  auto other = Open();
  EXPECT_THROW(other->Execute("select * from #tempRight"), ComError);
  // The other connection makes its own, for another user.
  other->Execute(RightsBatch(6));
  // User 6 belongs to group 11, which has no rights, and has a right of its own on department 7
  // (D2). No other number starts with D2 and a point, so one row results.
  EXPECT_EQ(Rows(other->Execute("select FitemID, ftype from #tempRight")), (Table{{"7", "2"}}));
  EXPECT_EQ(Rows(cn_->Execute("select count(*) from #tempRight")), (Table{{"4"}}));
  // As in SQL Server, a second SELECT ... INTO of the same name on one connection fails.
  EXPECT_THROW(cn_->Execute(RightsBatch(5)), ComError);
  cn_->Execute("drop table #GROUP drop table #tempRight");
  EXPECT_EQ(cn_->Execute(RightsBatch(5)), nullptr);
}

// The batch of the flag-2 check for a user.
std::string VokeFlagBatch(int user) {
  // The variable is text while FUserID and FGroupID are integers, so '5' and 5 have to compare as
  // equal. Unlike RightsBatch, the group query does not leave out group 0, which is why its row
  // Everyone can appear.
  return "declare @UserID nvarchar(40)\r\nselect @UserID = '" + std::to_string(user) +
         "'\r\nselect * from\r\n(\r\nSelect FName,FDataVokeType,FPrimaryGroup From t_user "
         "Where FUserID =@UserID\r\nUnion \r\nSelect FName,FDataVokeType,FPrimaryGroup From "
         "t_user Where FUserID in (select FGroupID from t_group where FuseriD=@UserID)\r\n)a "
         "where FDataVokeType & 2 = 2\r\n";
}

TEST_F(SqliteExecution, VokeFlagBatchComparesTheTextVariableWithIntegerIds) {
  // User 5 lacks the flag, its group 10 (and group 0) carry it.
  Table rows = Rows(cn_->Execute(VokeFlagBatch(5)));
  // The batch has no ORDER BY, so the rows are sorted here before they are compared.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Table{{"Everyone", "2", "0"}, {"Payroll", "2", "0"}}));
  // User 6 carries it itself; its group 11 does not.
  EXPECT_EQ(Rows(cn_->Execute(VokeFlagBatch(6))), (Table{{"Li", "2", "11"}}));
  // A user without rows gives an empty result; the variable does not outlive its batch.
  auto rs = cn_->Execute(VokeFlagBatch(99));
  // A SELECT without rows still gives a recordset, unlike a batch that selects nothing. The
  // assertion also stops the test before Eof() is called on a null pointer.
  ASSERT_NE(rs, nullptr);
  EXPECT_TRUE(rs->Eof());
  EXPECT_THROW(cn_->Execute("select @UserID"), ComError);
}

// Does in one statement, with subqueries, what RightsBatch does through temporary tables, then
// joins the rights to employees in two ways: type 2 by the employee's department, type 1 by the
// employee itself.
TEST_F(SqliteExecution, GroupedRightsJoinSelectsTheEmployeesTheUserMaySee) {
  const std::string sql =
      "Select Distinct a.FItemID from t_PA_Item a inner join t_PA_Emp b on a.FItemID = "
      "b.FItemID And a.FItemClassID=3 INNER JOIN (SELECT DISTINCT  FItemID,FType FROM(  SELECT "
      "ir.fuserid,ir.fitemid,ir.ftype FROM t_paitemright ir  Where ir.ftype = 1  Union  SELECT "
      "b.fuserid,a.fitemid,b.ftype FROM t_pa_item a ,(  SELECT a.Fnumber,ir.fuserid,ir.fitemid,2 "
      "AS ftype  FROM t_paitemright ir  INNER JOIN t_pa_item a ON ir.FItemID=a.FitemID AND "
      "ir.Ftype=2) b  WHERE a.fnumber=b.fnumber OR a.fnumber LIKE b.fnumber+'.%') ir  WHERE "
      "(ir.FUserID IN  (Select FGroupID From t_Group Where FGroupID <> 0  And FUserID=5 ) OR "
      "ir.FUserID=5)   ) r ON ((b.FItemDepID = r.FItemID and r.ftype = 2) or (b.FItemID = "
      "r.FItemID and r.ftype = 1))  order by a.FItemID";
  // 100 works in D1, 101 in D1.01.02, 103 by its own right; 102 (D10) and 104 (D2) not.
  EXPECT_EQ(Rows(cn_->Execute(sql)), (Table{{"100"}, {"101"}, {"103"}}));
}

TEST_F(SqliteExecution, LeaveDateConditionUsesTodaysDate) {
  // datediff counts days from the leave date to today, so <= 0 keeps those who leave today or
  // later: 2999 gives a negative count, 2000 a large positive one. A null date is let in by the
  // second condition.
  const std::string sql =
      "select b.FItemID from t_PA_Emp b where 1=1 And ( datediff(day, "
      "b.fLeavedate,getdate())<=0 or b.fLeavedate is null )  order by b.FItemID";
  EXPECT_EQ(Rows(cn_->Execute(sql)), (Table{{"100"}, {"102"}, {"103"}, {"104"}}));
  // The two times are two hours apart but lie on both sides of midnight. T-SQL counts the day
  // boundaries crossed, so the answer is 1, not 0.
  EXPECT_EQ(Rows(cn_->Execute("select datediff(day, '2026-03-14 23:00:00', '2026-03-15 "
                              "01:00:00'), isnull(null, 'x'), IsNull(3, 0)")),
            (Table{{"1", "x", "3"}}));
}

TEST_F(SqliteExecution, ItemListCarriesTheNamedCopies) {
  // In T-SQL, name=expression in a select list gives the column a name. SQLite would read the same
  // text as a comparison and return 0 or 1, so the names as well as the values are checked.
  auto rs = cn_->Execute(
      "select *,FItemName_CHT=FItemName,FItemName_EN=FItemName from t_PaItem Where "
      "FFieldType=1");
  ASSERT_NE(rs, nullptr);
  std::vector<std::string> names;
  for (const auto& c : rs->Columns()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"FItemID", "FItemName", "FFieldType", "FItemName_CHT",
                                             "FItemName_EN"}));
  EXPECT_EQ(Rows(rs), (Table{{"1", "Base pay", "1", "Base pay", "Base pay"},
                             {"2", "Bonus", "1", "Bonus", "Bonus"}}));
}

TEST_F(SqliteExecution, TextComparisonsIgnoreCaseAsTheDefaultCollationDoes) {
  // A bound text, a literal, and a column of a table made by SELECT ... INTO.
  auto cmd = TextCommand("select FItemID from t_pa_item where FNumber = ? order by 1");
  // The parameter has no name and is matched to the ? by position. Its text is in lower case while
  // the row holds D1.01.02.
  cmd->GetParameters().Append(
      cmd->CreateParameter("", ado::adVarChar, ado::adParamInput, 30, "d1.01.02"));
  EXPECT_EQ(Rows(cmd->Execute()), (Table{{"3"}}));
  // A table that SQLite makes from a SELECT does not take over the collation of the source
  // columns, so finding D10 by 'd10' below needs extra work by the dialect.
  cn_->Execute("select FNumber, FName into #items from t_pa_item where FItemClassID = 2");
  EXPECT_EQ(Rows(cn_->Execute("select FName from #items where #items.FNumber = 'd10'")),
            (Table{{"Other"}}));
  EXPECT_EQ(Rows(cn_->Execute("select count(*) from t_pa_item where FName = 'HEAD' and "
                              "'Abc' = 'aBC'")),
            (Table{{"1"}}));
  // Concatenation with + of texts, addition of numbers.
  EXPECT_EQ(Rows(cn_->Execute("select FNumber + '.' + FName, FItemID + 1 from t_pa_item "
                              "where FItemID = 2")),
            (Table{{"d1.01.Sales", "3"}}));
}

TEST_F(SqliteExecution, EmulatedProcedureFillsOutputsFromTheBody) {
  cn_->Execute(
      "insert into orv_procedure (FName, FParams, FBody) values ('sp_PeriodFromDate', '@Date "
      "datetime, @Year int output, @Period int output', 'select @Year = FYear, @Period = "
      "FPeriod from T_PeriodDate where @Date >= FStartDate and @Date <= FEndDate')");
  struct Probe {
    Date date;
    Variant year, period;
  };
  const Probe probes[] = {
      {Date::FromParts(2026, 2, 28), Variant(2026), Variant(2)},  // the last day of a period
      {Date::FromParts(2026, 1, 15), Variant(2026), Variant(1)},
      {Date::FromParts(2027, 1, 1), Variant::Null(), Variant::Null()},  // in no period
  };
  for (const Probe& p : probes) {
    auto cmd = std::make_shared<Command>();
    cmd->SetActiveConnection(cn_);
    cmd->SetCommandType(ado::adCmdStoredProc);
    cmd->SetCommandText("sp_PeriodFromDate");
    cmd->GetParameters().Append(
        cmd->CreateParameter("", ado::adDBTimeStamp, ado::adParamInput, 0, p.date));
    // Arguments follow the declaration: @Date, @Year, @Period. The outputs are therefore items 1
    // and 2 after the call, the input being item 0.
    cmd->GetParameters().Append(cmd->CreateParameter("", ado::adInteger, ado::adParamOutput));
    cmd->GetParameters().Append(cmd->CreateParameter("", ado::adInteger, ado::adParamOutput));
    cmd->Execute();
    // For 2027-01-01 the select finds no row and assigns nothing, so the outputs keep the NULL
    // they start with.
    EXPECT_EQ(cmd->GetParameters().Item(1)->Value(), p.year) << FormatDate(p.date);
    EXPECT_EQ(cmd->GetParameters().Item(2)->Value(), p.period) << FormatDate(p.date);
  }
}

TEST_F(SqliteExecution, EmulatedProcedureReturnsItsReturnValue) {
  cn_->Execute(
      "insert into orv_procedure (FName, FParams, FBody) values ('sp_ObjectInUsed', '@First "
      "int, @Second int', 'return case when exists (select 1 from t_ItemDetailV where "
      "FItemClassID = @First and FItemID = @Second) then 1 else 0 end')");
  // t_ItemDetailV holds class 3 with item 100 and nothing for 101, so the two calls cover both
  // branches of the case expression.
  for (int32_t item : {100, 101}) {
    auto cmd = std::make_shared<Command>();
    cmd->SetActiveConnection(cn_);
    cmd->SetCommandType(ado::adCmdStoredProc);
    cmd->SetCommandText("sp_ObjectInUsed");
    // The return value parameter is appended first and so is item 0; the two inputs after it fill
    // @First and @Second.
    cmd->GetParameters().Append(cmd->CreateParameter("", ado::adInteger, ado::adParamReturnValue));
    cmd->GetParameters().Append(
        cmd->CreateParameter("", ado::adInteger, ado::adParamInput, 0, Variant(3)));
    cmd->GetParameters().Append(
        cmd->CreateParameter("", ado::adInteger, ado::adParamInput, 0, Variant(item)));
    cmd->Execute();
    EXPECT_EQ(cmd->GetParameters().Item(0)->Value(), Variant(item == 100 ? 1 : 0)) << item;
  }
}

TEST_F(SqliteExecution, RefusedConstructRunsNothing) {
  // The batch is translated as a whole before its first statement runs, so the refusal of newid
  // must also keep the delete in front of it from happening.
  EXPECT_THROW(cn_->Execute("delete from t_PaItem select newid()"), ComError);
  EXPECT_EQ(Rows(cn_->Execute("select count(*) from t_PaItem")), (Table{{"3"}}));
}

// The procedure definitions that the schema script stores are in the rewritten subset.
TEST_F(SqliteExecution, SchemaProceduresRunOnTheSchemaTheyCameWith) {
  // A file of its own, as test.db already holds tables of the same names made from kSchema.
  auto cn = orvtest::OpenSqlite(dir_.File("schema.db"));
  demo::ApplySqliteSchema(*cn);
  cn->Execute(
      "insert into T_PeriodDate (FYear, FPeriod, FStartDate, FEndDate) values (2026, 3, "
      "'2026-03-01 00:00:00', '2026-03-31 00:00:00')");
  auto period = std::make_shared<Command>();
  period->SetActiveConnection(cn);
  period->SetCommandType(ado::adCmdStoredProc);
  period->SetCommandText("sp_PeriodFromDate");
  period->GetParameters().Append(period->CreateParameter("", ado::adDBTimeStamp, ado::adParamInput,
                                                         0, Date::FromParts(2026, 3, 31)));
  period->GetParameters().Append(period->CreateParameter("", ado::adInteger, ado::adParamOutput));
  period->GetParameters().Append(period->CreateParameter("", ado::adInteger, ado::adParamOutput));
  period->Execute();
  EXPECT_EQ(period->GetParameters().Item(1)->Value(), Variant(2026));
  EXPECT_EQ(period->GetParameters().Item(2)->Value(), Variant(3));

  auto in_use = std::make_shared<Command>();
  in_use->SetActiveConnection(cn);
  in_use->SetCommandType(ado::adCmdStoredProc);
  in_use->SetCommandText("sp_ObjectInUsed");
  in_use->GetParameters().Append(
      in_use->CreateParameter("", ado::adInteger, ado::adParamReturnValue));
  in_use->GetParameters().Append(
      in_use->CreateParameter("", ado::adInteger, ado::adParamInput, 0, Variant(3)));
  in_use->GetParameters().Append(
      in_use->CreateParameter("", ado::adInteger, ado::adParamInput, 0, Variant(100)));
  in_use->Execute();
  EXPECT_EQ(in_use->GetParameters().Item(0)->Value(), Variant(0));
  cn->Execute("insert into t_ItemDetailV (FDetailID, FItemClassID, FItemID) values (1, 3, 100)");
  // The same command with the same parameters runs again: it must read the table anew and replace
  // the 0 left in the return parameter by 1.
  in_use->Execute();
  EXPECT_EQ(in_use->GetParameters().Item(0)->Value(), Variant(1));
}

}  // namespace
}  // namespace orv::dialect
