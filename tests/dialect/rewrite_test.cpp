// Rewriting of the component's SQL Server statements into SQLite's dialect: a table of
// input -> expected statements for each construct, the lookalikes that must stay as they
// are, and the constructs that must be refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialect/batch_splitter.h"
#include "platform/dialect/dialect.h"
#include "platform/dialect/tsql_tokenizer.h"
#include "platform/runtime/error.h"

namespace orv::dialect {
namespace {

// Compares the statements the dialect layer produces for a SQL text with exact strings, without a
// database connection. Most checks go through Rewrite, which gets a dialect from DialectForDbms,
// calls PrepareBatch and keeps the sql of each Statement in the Plan; the table-driven suites
// share Case and one test body. Tests that need placeholder order, column types or temp-table
// marks read the Plan itself. Later tests add a Schema with column types, use the SQL Server
// dialect as the unchanged counterpart, or prepare procedure calls. A change of spacing, keyword
// case or parentheses in the rewriter therefore fails here.
constexpr const char* kCreateVars =
    "CREATE TEMP TABLE IF NOT EXISTS orv_vars (orv_name TEXT PRIMARY KEY, orv_value)";
// Expected right after kCreateVars. A temp table lasts as long as its connection and the create is
// IF NOT EXISTS, so rows of an earlier batch could still be there; a second insert of the same
// orv_name would then break the primary key.
constexpr const char* kClearVars = "DELETE FROM temp.orv_vars";

// Builds the expression expected wherever a variable is read. The key must be the lower-cased name
// with its @, '@userid' for @UserID, because rows are stored under that spelling. The orv_value
// column has no declared type, so the CAST brings back the declared one: TEXT for nvarchar,
// INTEGER for int.
std::string Var(const std::string& key, const std::string& type) {
  return "CAST((SELECT orv_value FROM temp.orv_vars WHERE orv_name = '" + key + "') AS " + type +
         ")";
}

// Keeps plan order but drops everything except sql, so a test that compares through this helper
// says nothing about param_indices, column types or temp-table marks.
std::vector<std::string> Texts(const Plan& plan) {
  std::vector<std::string> out;
  for (const Statement& s : plan.statements) out.push_back(s.sql);
  return out;
}

// The params argument is the number of values the caller would bind. A text with more placeholders
// than that makes PrepareBatch throw, while spare parameters are accepted.
std::vector<std::string> Rewrite(const std::string& sql, int params = 0) {
  return Texts(DialectForDbms("SQLite")->PrepareBatch(sql, params));
}

// The name becomes part of the gtest test name, so it must be made of letters and digits and be
// unique within its instantiation. An empty expected list means that the batch leaves nothing to
// run, as for a lone set nocount on.
struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> expected;
};

// Has no state of its own; it only ties the instantiations below to the one test body, so a new
// construct needs a new Case and no new code.
class SqliteRewrite : public ::testing::TestWithParam<Case> {};

TEST_P(SqliteRewrite, GivesTheExpectedStatements) {
  const Case& c = GetParam();
  // Four is an upper limit for the whole table, not the number used: ImportSummaryWithParameters
  // has the most placeholders, two. A case with more than four would throw instead of being
  // compared, so raise this number along with it.
  EXPECT_EQ(Rewrite(c.input, 4), c.expected) << c.input;
}

// Without this generator gtest would number the cases, and a failure would not tell which
// construct broke.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// The fixed statements of the component, as it sends them.
const std::string kRightsBatch =
    "set nocount on  SELECT FGROUPUSERID INTO #GROUP FROM(  SELECT FGroupID AS FGROUPUSERID "
    "  FROM t_Group WHERE FGroupID <> 0 And FUserID=5  Union  SELECT 5  AS FGROUPUSERID) A  "
    "SELECT DISTINCT r.FitemID,r.ftype  INTO #tempRight FROM  (  SELECT a.fitemid ,b.ftype "
    "  FROM t_pa_item a   INNER JOIN ( SELECT a.Fnumber,ir.fuserid,ir.fitemid ,ir.ftype   "
    "FROM t_paitemright ir   INNER JOIN t_pa_item a   ON ir.FItemID=a.FitemID AND ir.Ftype=2 ) "
    "b   ON a.fnumber=b.fnumber OR a.fnumber LIKE b.fnumber+'.%'   INNER JOIN #GROUP ON "
    "#GROUP.FGROUPUSERID=b.fuserid   Union All   SELECT fitemid ,ftype From t_paitemright   "
    "INNER JOIN #GROUP ON #GROUP.FGROUPUSERID=t_paitemright.fuserid   Where ftype = 1) r  ";

const std::string kVokeFlagBatch =
    "declare @UserID nvarchar(40)\r\n"
    "select @UserID = '5'\r\n"
    "select * from\r\n"
    "(\r\n"
    "Select FName,FDataVokeType,FPrimaryGroup From t_user Where FUserID =@UserID\r\n"
    "Union \r\n"
    "Select FName,FDataVokeType,FPrimaryGroup From t_user Where FUserID in (select FGroupID "
    "from t_group where FuseriD=@UserID)\r\n"
    ")a where FDataVokeType & 2 = 2\r\n";

// What FUserID =@UserID is expected to have on its right side. The variable is nvarchar, so the
// comparison is one of texts and has to ignore case; SQLite applies an explicit COLLATE on either
// operand to the whole comparison, so it is enough to write it here.
const std::string kUser = Var("@userid", "TEXT") + " COLLATE NOCASE";

// Two traces. kRightsBatch gives two statements: set nocount on leaves nothing, and each SELECT
// ... INTO becomes CREATE TEMP TABLE ... AS. Runs of blanks shrink to one, and b.fnumber+'.%' gets
// ||. SQLite gives columns of a table made that way no collation, so the joins spell out COLLATE
// NOCASE. kVokeFlagBatch gives five: make the variable table, empty it, insert @userid as NULL,
// store '5' cut to the 40 characters of nvarchar(40), then run the query. There & 2 = 2 can stay,
// since & binds tighter than = in SQLite too.
INSTANTIATE_TEST_SUITE_P(
    ComponentStatements, SqliteRewrite,
    ::testing::Values(
        Case{"IsolationReadUncommitted",
             "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED",
             {"PRAGMA read_uncommitted=1"}},
        Case{"IsolationReadCommitted",
             "SET TRANSACTION ISOLATION LEVEL READ COMMITTED",
             {"PRAGMA read_uncommitted=0"}},
        Case{"ItemListWithNamedCopies",
             "select *,FItemName_CHT=FItemName,FItemName_EN=FItemName from t_PaItem Where "
             "FFieldType=1",
             {"select *,FItemName AS FItemName_CHT,FItemName AS FItemName_EN from t_PaItem Where "
              "FFieldType=1"}},
        Case{"ImportSummaryWithParameters",
             "select empID = r.fItemID,EM_ID = e.GUID,p.Fyear,p.FPeriod,fIncome = "
             "sum(am.Income),fInOut = sum(am.Income - am.Outcome) from HR_INS_AccountMonthRec am "
             "inner join hr_ins_period p on am.periodGUid = p.GUid where p.Fyear = ? and "
             "p.FPeriod = ? group by r.fItemID, e.GUID, p.Fyear, p.FPeriod",
             {"select r.fItemID AS empID,e.GUID AS EM_ID,p.Fyear,p.FPeriod,sum(am.Income) AS "
              "fIncome,sum(am.Income - am.Outcome) AS fInOut from HR_INS_AccountMonthRec am "
              "inner join hr_ins_period p on am.periodGUid = p.GUid where p.Fyear = ? COLLATE "
              "NOCASE and p.FPeriod = ? COLLATE NOCASE group by r.fItemID, e.GUID, p.Fyear, "
              "p.FPeriod"}},
        Case{"YearListUnchanged",
             "select distinct fYear from hr_ins_period order by fYear ",
             {"select distinct fYear from hr_ins_period order by fYear"}},
        Case{"RightsBatch",
             kRightsBatch,
             {"CREATE TEMP TABLE \"#GROUP\" AS SELECT FGROUPUSERID FROM( SELECT FGroupID AS "
              "FGROUPUSERID FROM t_Group WHERE FGroupID <> 0 And FUserID=5 Union SELECT 5 AS "
              "FGROUPUSERID) A",
              "CREATE TEMP TABLE \"#tempRight\" AS SELECT DISTINCT r.FitemID,r.ftype FROM ( "
              "SELECT a.fitemid ,b.ftype FROM t_pa_item a INNER JOIN ( SELECT "
              "a.Fnumber,ir.fuserid,ir.fitemid ,ir.ftype FROM t_paitemright ir INNER JOIN "
              "t_pa_item a ON ir.FItemID=a.FitemID AND ir.Ftype=2 ) b ON a.fnumber=b.fnumber OR "
              "a.fnumber LIKE b.fnumber||'.%' INNER JOIN \"#GROUP\" ON \"#GROUP\".FGROUPUSERID "
              "COLLATE NOCASE=b.fuserid Union All SELECT fitemid ,ftype From t_paitemright INNER "
              "JOIN \"#GROUP\" ON \"#GROUP\".FGROUPUSERID COLLATE "
              "NOCASE=t_paitemright.fuserid Where ftype = 1) r"}},
        Case{"VokeFlagBatchWithVariable",
             kVokeFlagBatch,
             {kCreateVars, kClearVars,
              "INSERT INTO temp.orv_vars (orv_name, orv_value) VALUES ('@userid', NULL)",
              "UPDATE temp.orv_vars SET orv_value = CAST(substr('5', 1, 40) AS TEXT) WHERE "
              "orv_name = '@userid'",
              "select * from ( Select FName,FDataVokeType,FPrimaryGroup From t_user Where "
              "FUserID =" +
                  kUser +
                  " Union Select FName,FDataVokeType,FPrimaryGroup From t_user Where FUserID "
                  "in (select FGroupID from t_group where FuseriD=" +
                  kUser + ") )a where FDataVokeType & 2 = 2"}},
        Case{"GroupedRightsJoin",
             "Select Distinct a.FitemID from t_PA_Item a inner join t_PA_Emp b on a.FItemID = "
             "b.FItemID And a.FItemClassID=3 INNER JOIN (SELECT DISTINCT  FItemID,FType FROM( "
             " SELECT ir.fuserid,ir.fitemid,ir.ftype FROM t_paitemright ir  Where ir.ftype = 1 "
             " Union  SELECT b.fuserid,a.fitemid,b.ftype FROM t_pa_item a ,(  SELECT "
             "a.Fnumber,ir.fuserid,ir.fitemid,2 AS ftype  FROM t_paitemright ir  INNER JOIN "
             "t_pa_item a ON ir.FItemID=a.FitemID AND ir.Ftype=2) b  WHERE a.fnumber=b.fnumber "
             "OR a.fnumber LIKE b.fnumber+'.%') ir  WHERE (ir.FUserID IN  (Select FGroupID From "
             "t_Group Where FGroupID <> 0  And FUserID=5 ) OR ir.FUserID=5)   ) r ON "
             "((b.FItemDepID = r.FItemID and r.ftype = 2) or (b.FItemID = r.FItemID and "
             "r.ftype = 1)) ",
             {"Select Distinct a.FitemID from t_PA_Item a inner join t_PA_Emp b on a.FItemID = "
              "b.FItemID And a.FItemClassID=3 INNER JOIN (SELECT DISTINCT FItemID,FType FROM( "
              "SELECT ir.fuserid,ir.fitemid,ir.ftype FROM t_paitemright ir Where ir.ftype = 1 "
              "Union SELECT b.fuserid,a.fitemid,b.ftype FROM t_pa_item a ,( SELECT "
              "a.Fnumber,ir.fuserid,ir.fitemid,2 AS ftype FROM t_paitemright ir INNER JOIN "
              "t_pa_item a ON ir.FItemID=a.FitemID AND ir.Ftype=2) b WHERE a.fnumber=b.fnumber "
              "OR a.fnumber LIKE b.fnumber||'.%') ir WHERE (ir.FUserID IN (Select FGroupID From "
              "t_Group Where FGroupID <> 0 And FUserID=5 ) OR ir.FUserID=5) ) r ON "
              "((b.FItemDepID = r.FItemID and r.ftype = 2) or (b.FItemID = r.FItemID and "
              "r.ftype = 1))"}},
        Case{"PayrollEmployeeJoins",
             "select a.FItemID from t_PA_Item a LEFT JOIN HR_Base_ItemRef  hbir ON convert "
             "(nvarchar(200),hbpc.FID)=replace(replace(hbir.FrefID,'{',''),'}','')  where "
             "a.FDetail<>0  And IsNull(v.FIsDelete, 0) = 0  And ( datediff(day, "
             "b.fLeavedate,getdate())<=0 or b.fLeavedate is null ) ",
             {"select a.FItemID from t_PA_Item a LEFT JOIN HR_Base_ItemRef hbir ON "
              "CAST(substr(hbpc.FID, 1, 200) AS TEXT) COLLATE "
              "NOCASE=orv_replace(orv_replace(hbir.FrefID,'{',''),'}','') where a.FDetail<>0 And "
              "ifnull(v.FIsDelete, 0) = 0 And ( CAST(julianday(date(datetime('now','localtime')))"
              " - julianday(date(b.fLeavedate)) AS INTEGER)<=0 or b.fLeavedate is null )"}},
        // SQL Server reads [a-c] as a set; the extension's LIKE does too.
        Case{"LikeCharacterSet",
             "select a from t where b like '[a-c]%'",
             {"select a from t where b like '[a-c]%'"}},
        // SQL Server's replace finds the search text in any case, as orv_replace does.
        Case{"ReplaceFindsAnyCase",
             "select replace(a, 'x', 'y') from t",
             {"select orv_replace(a, 'x', 'y') from t"}},
        Case{"DepartmentSubtree",
             " Select a.FitemID,a.Fnumber,a.Fname from t_pa_item a,  (select "
             "FitemID,Fnumber,Fname from t_pa_item   Where FitemClassid =2  AND FitemID=12 ) b  "
             " where a.Fnumber like b.Fnumber + '.%' AND  a.fitemclassid =2 ",
             {"Select a.FitemID,a.Fnumber,a.Fname from t_pa_item a, (select "
              "FitemID,Fnumber,Fname from t_pa_item Where FitemClassid =2 AND FitemID=12 ) b "
              "where a.Fnumber like b.Fnumber || '.%' AND a.fitemclassid =2"}},
        Case{"ClassListWithBitAnd",
             "SELECT DISTINCT a.FclsID,c.FclsName  FROM t_PAFilterPama a INNER JOIN t_PA_Pama c "
             "ON  a.FClsID=c.FclsID AND a.FFilterID =3 ,t_AccessControl b  Where "
             "(a.FClsID=b.FObjectID or b.FObjectID=0)  And b.FAccessMask&1=1 And "
             "b.FObjectType=89 ",
             {"SELECT DISTINCT a.FclsID,c.FclsName FROM t_PAFilterPama a INNER JOIN t_PA_Pama c "
              "ON a.FClsID=c.FclsID AND a.FFilterID =3 ,t_AccessControl b Where "
              "(a.FClsID=b.FObjectID or b.FObjectID=0) And b.FAccessMask&1=1 And "
              "b.FObjectType=89"}},
        Case{"FilterBooleanColumn",
             "select a.FItemID from t_PA_Item a where ( ISnull(b.FIsPartTime,0) = 1 AND "
             "a.FName LIKE '%O''Neil%' )",
             {"select a.FItemID from t_PA_Item a where ( ifnull(b.FIsPartTime,0) = 1 AND "
              "a.FName LIKE '%O''Neil%' )"}}),
    CaseName);

// Operator cases turn on type and precedence. A + becomes || once one side is known to be text,
// read from the left: 'x' + a + b is text from the start, while a + b + 'x' adds first and gives
// (a + b) || 'x'. The parentheses are needed because || binds tighter than + and * in SQLite. SQL
// Server ranks & and + equally, SQLite puts + first, so a & 2 + 1 becomes (a & 2) + 1: for a = 2
// that is 3, where the bare text would give 2 & 3 = 2.
INSTANTIATE_TEST_SUITE_P(
    Constructs, SqliteRewrite,
    ::testing::Values(
        Case{"NoCountAlone", "set nocount on", {}},
        Case{"UnicodeLiteral", "select N'工资' + FName from t", {"select '工资' || FName from t"}},
        Case{"BracketedNames",
             "select [F Name], \"x\" from [t_user]",
             {"select \"F Name\", \"x\" from \"t_user\""}},
        Case{"ConcatOfTextLiteralsAndColumns",
             "select 'x' + a + b, a + b + 'x' from t",
             {"select 'x' || a || b, (a + b) || 'x' from t"}},
        Case{"NumericAdditionStays",
             "select a + b, a + 1, 1 + 2, a - 'x' from t",
             {"select a + b, a + 1, orv_range(1 + 2, 'int'), a - 'x' from t"}},
        // Only a divisor written as a number other than zero needs no check.
        Case{"DivisionChecksItsDivisor",
             "select a / b, a / 2, a / 0.5, a % (2), a * 3 / 0, -a / -b from t",
             {"select orv_div(a, b), a / 2, a / 0.5, orv_mod(a, (2)), orv_div(a * 3, 0), "
              "orv_div(-a, -b) from t"}},
        Case{"ConcatKeepsMultiplicationFirst",
             "select 'a' + x * 2 from t",
             {"select 'a' || (x * 2) from t"}},
        Case{"ConcatOfTextFunctions",
             "select convert(nvarchar(10), a) + b, upper(a) + b from t",
             {"select CAST(substr(a, 1, 10) AS TEXT) || b, upper(a) || b from t"}},
        Case{"ConcatOfTextCase",
             "select case when a = 1 then 'x' else 'y' end + b from t",
             {"select case when a = 1 then 'x' else 'y' end || b from t"}},
        Case{"BitAndAdditionKeepLeftToRight",
             "select a & 2 + 1 from t",
             {"select (a & 2) + 1 from t"}},
        Case{"AliasOnlyInSelectList",
             "select x = a, 'y' = b from t where a = b and c = (select d = 1)",
             {"select a AS x, b AS \"y\" from t where a = b and c = (select 1 AS d)"}},
        Case{"AliasFromQuotedNames",
             "select \"q\" = a, [r] = b, \"\" = c from t",
             {"select a AS \"q\", b AS \"r\", c AS \"\" from t"}},
        Case{"TopBecomesLimit",
             "select top 1 FName from t_user order by FName",
             {"select FName from t_user order by FName LIMIT 1"}},
        Case{"TopInSubquery",
             "select (select top (2) a from t) b from u",
             {"select (select a from t LIMIT 2) b from u"}},
        Case{"TableHintsDropped",
             "select a from t with (nolock) join u (nolock) on t.a = u.a",
             {"select a from t join u on t.a = u.a"}},
        Case{"DateFunctions",
             "select datediff(month, a, b), datediff(year, a, b), dateadd(day, 2, a), "
             "year(a), getutcdate() from t",
             {"select ((CAST(strftime('%Y', b) AS INTEGER) - CAST(strftime('%Y', a) AS "
              "INTEGER)) * 12 + CAST(strftime('%m', b) AS INTEGER) - CAST(strftime('%m', a) AS "
              "INTEGER)), (CAST(strftime('%Y', b) AS INTEGER) - CAST(strftime('%Y', a) AS "
              "INTEGER)), datetime(a, (2) || ' days'), CAST(strftime('%Y', a) AS INTEGER), "
              "datetime('now') from t"}},
        Case{"TextFunctions",
             "select len(a), substring(a, 2, 3), left(a, 2), right(a, 2), charindex('x', a) "
             "from t",
             {"select length(rtrim(a)), substr(a, 2, 3), substr(a, 1, 2), substr(a, "
              "max(length(a) - (2) + 1, 1)), instr(lower(a), lower('x')) from t"}},
        Case{"ConvertAndCast",
             "select convert(int, a), cast(a as decimal(18,2)), convert(varchar(10), d, 120), "
             "cast(a as datetime) from t",
             {"select CAST(orv_cast_range(a, 'int') AS INTEGER), round(CAST(a AS REAL), 2), "
              "substr(strftime('%Y-%m-%d %H:%M:%S', d), 1, 10), datetime(a) from t"}},
        Case{"TextComparisonIgnoresCase",
             "select a from t where b = 'x' and c <> N'Y' and d in ('a') and e like 'Q%'",
             {"select a from t where b = 'x' COLLATE NOCASE and c <> 'Y' COLLATE NOCASE and d in "
              "('a') and e like 'Q%'"}},
        Case{"CreateTableIfNotExistsKeepsTheCondition",
             "create table if not exists t_x (a nvarchar(40) not null, b int)",
             {"CREATE TABLE IF NOT EXISTS t_x (a nvarchar(40) not null COLLATE NOCASE, b int)"}},
        Case{"SelectIntoPermanentTable",
             "select a into t2 from t",
             {"CREATE TABLE \"t2\" AS select a from t"}},
        Case{"TempTables",
             "create table #t (a nvarchar(max), b int not null, c varchar(20) collate "
             "Chinese_PRC_CI_AS) insert #t values (1, N'x', 'y') select * from #t drop table #t",
             {"CREATE TEMP TABLE \"#t\" (a nvarchar COLLATE NOCASE, b int not null, c varchar(20) "
              "COLLATE NOCASE)",
              "insert INTO \"#t\" values (1, 'x', 'y')", "select * from \"#t\"",
              "DROP TABLE temp.\"#t\""}},
        Case{"DropIfExists",
             "drop table if exists #a, #b",
             {"DROP TABLE IF EXISTS temp.\"#a\"", "DROP TABLE IF EXISTS temp.\"#b\""}},
        Case{"DeleteWithoutFrom",
             "delete t_ItemDetail where FDetailID = 3",
             {"delete FROM t_ItemDetail where FDetailID = 3"}},
        Case{"Transactions",
             "begin tran commit transaction begin transaction rollback",
             {"BEGIN", "COMMIT", "BEGIN", "ROLLBACK"}},
        Case{"StatementsWithSeparators", "select 1; ; select 2;", {"select 1", "select 2"}},
        Case{"InsertSelectIsOneStatement",
             "Insert Into t_ItemDetail(FDetailCount,F1) select 1, 2 select 3",
             {"Insert Into t_ItemDetail(FDetailCount,F1) select 1, 2", "select 3"}},
        Case{"SqliteOwnStatementsPassThrough",
             "create temp table mine (n integer); selec 1",
             {"create temp table mine (n integer)", "selec 1"}},
        Case{"OwnerPrefixDropped", "select a from dbo.t_user", {"select a from t_user"}},
        Case{"CommentsDropped", "select a -- the name\r\n from /* table */ t", {"select a from t"}},
        Case{"VariablesOfSeveralTypes",
             "declare @n int, @s nvarchar(10) = 'abc' select @n = count(*) from t where name = "
             "@s set @n = @n + 1 select @n, @s + 'x'",
             {kCreateVars, kClearVars,
              "INSERT INTO temp.orv_vars (orv_name, orv_value) VALUES ('@n', NULL)",
              "INSERT INTO temp.orv_vars (orv_name, orv_value) VALUES ('@s', CAST(substr('abc', "
              "1, 10) AS TEXT))",
              "UPDATE temp.orv_vars SET orv_value = (SELECT CAST(count(*) AS INTEGER) from t "
              "where name = " +
                  Var("@s", "TEXT") +
                  " COLLATE NOCASE LIMIT 1) WHERE orv_name = '@n' AND EXISTS "
                  "(SELECT count(*) from t where name = " +
                  Var("@s", "TEXT") + " COLLATE NOCASE)",
              "UPDATE temp.orv_vars SET orv_value = CAST(orv_range(" + Var("@n", "INTEGER") +
                  " + 1, 'int') AS INTEGER) WHERE orv_name = '@n'",
              "select " + Var("@n", "INTEGER") + ", " + Var("@s", "TEXT") + " || 'x'"}}),
    CaseName);

// Texts and names that merely look like constructs are left as they are.
// The T-SQL of the payroll statement builders.
INSTANTIATE_TEST_SUITE_P(
    PayrollBuilderConstructs, SqliteRewrite,
    ::testing::Values(
        Case{"ConvertToNvarchar200",
             "select convert(nvarchar(200), b.FHrID) from t_PA_Emp b",
             {"select CAST(substr(b.FHrID, 1, 200) AS TEXT) from t_PA_Emp b"}},
        Case{"ReplaceOfBraces",
             "select replace(replace(FrefID,'{',''),'}','') from r",
             {"select orv_replace(orv_replace(FrefID,'{',''),'}','') from r"}},
        Case{"IsNullInAnyCase",
             "select ISNULL(a, 0), IsNull(b, ''), isnull(c, 1) from t",
             {"select ifnull(a, 0), ifnull(b, ''), ifnull(c, 1) from t"}},
        Case{"DatediffDaysToToday",
             "select datediff(day, b.FLeaveDate, getdate()) from t b",
             {"select CAST(julianday(date(datetime('now','localtime'))) - "
              "julianday(date(b.FLeaveDate)) AS INTEGER) from t b"}},
        Case{"StarBesideColumns",
             "select a.FItemID, b.*, a.FName from t a inner join u b on a.FItemID = b.FItemID",
             {"select a.FItemID, b.*, a.FName from t a inner join u b on a.FItemID = b.FItemID"}},
        Case{"LikeColumnPlusPoint",
             "select 1 from t a, t b where a.FNumber like b.FNumber + '.%'",
             {"select 1 from t a, t b where a.FNumber like b.FNumber || '.%'"}},
        Case{"SelectDistinctOrderedBySelected",
             "Select Distinct a.FItemID, a.FName from t a order by a.FName",
             {"Select Distinct a.FItemID, a.FName from t a order by a.FName"}}),
    CaseName);

// How a token is quoted decides, not what it spells. Literals come back unchanged, so the ? inside
// 'O''Neil ?' is no placeholder and only the one after a = gets COLLATE NOCASE. A bracketed name
// stays a name and merely changes its brackets for double quotes: [isnull] becomes "isnull", not
// ifnull.
INSTANTIATE_TEST_SUITE_P(
    Lookalikes, SqliteRewrite,
    ::testing::Values(
        Case{"LiteralsThatLookLikeFunctions",
             "select 'isnull(a,b)', 'getdate()', 'a+b', 'set nocount on select' from t",
             {"select 'isnull(a,b)', 'getdate()', 'a+b', 'set nocount on select' from t"}},
        Case{"LiteralWithQuoteAndPlaceholder",
             "select 'O''Neil ?' + FName from t where a = ?",
             {"select 'O''Neil ?' || FName from t where a = ? COLLATE NOCASE"}},
        Case{"NamesThatLookLikeKeywords",
             "select [isnull], \"select\", [#x] from t",
             {"select \"isnull\", \"select\", \"#x\" from t"}},
        Case{"VariableNameInLiteral",
             "select '@UserID', '#GROUP' from t",
             {"select '@UserID', '#GROUP' from t"}}),
    CaseName);

// Guards against binding values in the order of the rewritten text, which would silently swap the
// two dates.
TEST(SqliteRewriteParams, PlaceholdersKeepTheirCallerIndexWhenReordered) {
  // SQL Server's datediff counts from its first date to its second, so the rewritten form is
  // second minus first and the two placeholders change places.
  Plan plan =
      DialectForDbms("sqlite")->PrepareBatch("select datediff(day, ?, ?) from t where a = ?", 3);
  ASSERT_EQ(plan.statements.size(), 1u);
  EXPECT_EQ(plan.statements[0].sql,
            "select CAST(julianday(date(?)) - julianday(date(?)) AS INTEGER) from t where a = ? "
            "COLLATE NOCASE");
  // Position in the vector is the placeholder's place in the rewritten text; the value is the
  // zero-based index of the caller's parameter. The first ? now takes parameter 1, the second
  // takes 0, and the one in the WHERE keeps 2.
  EXPECT_EQ(plan.statements[0].param_indices, (std::vector<int>{1, 0, 2}));
}

// Indices count through the whole batch and do not start again at 0 for each statement, because
// the caller passes a single parameter list for the batch.
TEST(SqliteRewriteParams, PlaceholdersOfABatchAreSpreadOverItsStatements) {
  Plan plan = DialectForDbms("SQLITE")->PrepareBatch(
      "select a from t where b = ? select c from u where d = ? and e = ?", 3);
  ASSERT_EQ(plan.statements.size(), 2u);
  // The first statement uses up parameter 0, which leaves 1 and 2 for the second.
  EXPECT_EQ(plan.statements[0].param_indices, (std::vector<int>{0}));
  EXPECT_EQ(plan.statements[1].param_indices, (std::vector<int>{1, 2}));
}

// The select is written twice in the UPDATE, once with LIMIT 1 as the new value and once inside
// EXISTS. The EXISTS keeps the variable's old value when no row is found, as SQL Server does;
// without it the empty subquery would store NULL.
TEST(SqliteRewriteParams, AssignmentFromASelectBindsItsPlaceholdersTwice) {
  Plan plan = DialectForDbms("SQLite")->PrepareBatch(
      "declare @n int select @n = FID from t where FName = ?", 1);
  // Create the variable table, empty it, insert @n as NULL, then the UPDATE that assigns it. Index
  // 3 below relies on this order.
  ASSERT_EQ(plan.statements.size(), 4u);
  // One caller parameter feeds both copies of the select, so index 0 appears twice. A binder must
  // therefore follow param_indices and not assume one use per parameter.
  EXPECT_EQ(plan.statements[3].param_indices, (std::vector<int>{0, 0}));
}

TEST(SqliteRewriteParams, MorePlaceholdersThanParametersIsRefused) {
  // Two placeholders meet one parameter, so the second would have no value to bind. The mismatch
  // is reported while the batch is prepared, before any statement could run.
  EXPECT_THROW(DialectForDbms("SQLite")->PrepareBatch("select ? , ?", 1), ComError);
}

// Constructs without a sound SQLite form are refused with a description that names them.
struct Refusal {
  const char* name;
  const char* input;
  // The search for this piece is case-sensitive, so it must be spelled as in the message: "EXEC"
  // for an input that says exec.
  const char* names;  // a piece of the description
};

class SqliteRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SqliteRefusal, RaisesADataAccessErrorNamingTheConstruct) {
  const Refusal& r = GetParam();
  try {
    // None of the inputs has a placeholder, so a count of 0 cannot raise the parameter-count error
    // in place of the refusal under test.
    DialectForDbms("SQLite")->PrepareBatch(r.input, 0);
    // Reached only when the batch was accepted. An exception of another type is not caught here,
    // and gtest reports it as a failure of the case.
    ADD_FAILURE() << "no error for " << r.input;
  } catch (const ComError& e) {
    EXPECT_EQ(e.number(), err::kDataAccess);
    EXPECT_NE(e.description().find(r.names), std::string::npos) << e.description();
  }
}

// Several of these would run in SQLite but answer differently. A LIMIT applies to a whole UNION,
// so TOP in one part has no direct form; SQLite accepts a bare column beside count(*) and picks a
// row for it. @a and @A are one variable, hence declared twice. A text holding nothing but a
// comment is refused as empty, while a lone set nocount on is a valid batch with no statements.
// The size cases start at 2147483648, one above the largest 32-bit int, and go on to twenty
// digits, which exceed 64 bits as well.
INSTANTIATE_TEST_SUITE_P(
    Unsupported, SqliteRefusal,
    ::testing::Values(
        Refusal{"Exec", "exec sp_ObjectInUsed 1, 2", "EXEC"},
        Refusal{"CallEscape", "{call sp_x(1)}", "procedure call escape"},
        Refusal{"IfBlock", "if 1=1 select 1", "IF"},
        Refusal{"BitXor", "select a ^ b from t", "exclusive or"},
        Refusal{"NewId", "select newid()", "newid"},
        Refusal{"DateAddMillisecond", "select dateadd(ms, 1, d) from t", "dateadd by ms"},
        Refusal{"DateArithmetic", "select getdate() - 1", "date arithmetic"},
        Refusal{"TopPercent", "select top 10 percent a from t", "PERCENT"},
        Refusal{"TopInUnionPart", "select top 1 a from t union select b from u", "UNION"},
        Refusal{"AggregateBesideBareColumn", "select FName, count(*) from t", "error 8120"},
        Refusal{"UndeclaredVariable", "select @u", "@u is not declared"},
        Refusal{"DeclaredTwice", "declare @a int declare @A int", "declared twice"},
        Refusal{"GlobalTempTable", "select * from ##g", "global temporary table"},
        Refusal{"DistinctOrderedByUnselected", "select distinct a from t order by b", "error 145"},
        Refusal{"OrderedAssignment", "declare @a int select @a = x from t order by x",
                "ordered select"},
        Refusal{"SetOption", "set ansi_warnings off", "SET ansi_warnings"},
        Refusal{"UpdateFrom", "update t set a = 1 from t join u on t.b = u.b", "UPDATE ... FROM"},
        Refusal{"Identity", "create table #t (a int identity(1,1))", "IDENTITY"},
        Refusal{"UnknownType", "declare @a sql_variant", "sql_variant"},
        Refusal{"UnterminatedLiteral", "select 'abc", "unterminated"},
        Refusal{"EmptyText", "  -- nothing\r\n", "empty"},
        Refusal{"ScaleBeyondInt", "declare @a decimal(18,99999999999999999999)",
                "decimal with the out-of-range size 99999999999999999999"},
        Refusal{"LengthBeyondInt", "select cast(a as varchar(2147483648)) from t",
                "varchar with the out-of-range size 2147483648"},
        Refusal{"ColumnLengthBeyondInt", "create table #t (a nvarchar(99999999999999999999))",
                "nvarchar with the out-of-range size"},
        Refusal{"ConvertStyleBeyondInt",
                "select convert(varchar(10), d, 99999999999999999999) from t",
                "convert with style 99999999999999999999"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Covers one sample of each quoting style next to plain words, numbers and operators, since the
// rewriter's decisions rest on the kind of a token as much as on its text.
TEST(TsqlTokenizer, ReadsEachKindOfToken) {
  // Names and literals are treated differently. [x]]y] and "q""r" lose their quotes and have the
  // doubled character reduced, giving x]y and q"r, but N'a''b' loses only the N and keeps quotes
  // and doubling, so it can be written back as it is. The closing --c gives no token.
  std::vector<Token> t = Tokenize("select N'a''b', [x]]y], \"q\"\"r\", @v, #t, ?, 1.5e3 <> 2 --c");
  std::vector<std::pair<TokenKind, std::string>> got;
  for (const Token& tok : t) got.emplace_back(tok.kind, tok.text);
  std::vector<std::pair<TokenKind, std::string>> want = {
      {TokenKind::kWord, "select"}, {TokenKind::kNString, "'a''b'"},
      {TokenKind::kOperator, ","},  {TokenKind::kBracketIdent, "x]y"},
      {TokenKind::kOperator, ","},  {TokenKind::kQuotedIdent, "q\"r"},
      {TokenKind::kOperator, ","},  {TokenKind::kVariable, "@v"},
      {TokenKind::kOperator, ","},  {TokenKind::kTempName, "#t"},
      {TokenKind::kOperator, ","},  {TokenKind::kParam, "?"},
      {TokenKind::kOperator, ","},  {TokenKind::kNumber, "1.5e3"},
      {TokenKind::kOperator, "<>"}, {TokenKind::kNumber, "2"}};
  EXPECT_EQ(got, want);
}

TEST(TsqlTokenizer, QuestionMarkInsideALiteralIsNoPlaceholder) {
  std::vector<Token> t = Tokenize("select '?', ? from t where a = ?");
  int params = 0;
  for (const Token& tok : t) params += tok.kind == TokenKind::kParam ? 1 : 0;
  // Three question marks are in the text, but the first lies inside a literal token, which leaves
  // two.
  EXPECT_EQ(params, 2);
  // Token 0 is select and token 1 the literal; LiteralValue gives its content without the quotes.
  EXPECT_EQ(LiteralValue(t[1]), "?");
}

// The first_words list has one entry per expected statement, in the input's own spelling, so its
// length also checks how many statements the batch was split into.
struct Split {
  const char* input;
  std::vector<std::string> first_words;
};

// T-SQL needs no separator, so a keyword begins a statement only where the running one cannot take
// it. In "insert into t (a) select b from u select 1" the first select feeds the insert and the
// second starts anew, giving insert, select. In "update t set a = 1 set nocount on" the first set
// belongs to the update and the second does not. A select after union, after view ... as or inside
// parentheses stays with its statement.
TEST(BatchSplitter, SplitsAtStatementKeywordsOutsideQueriesThatContinue) {
  const std::vector<Split> cases = {
      {"select a from t union select b from u union all select c from v", {"select"}},
      {"insert into t (a) select b from u select 1", {"insert", "select"}},
      {"insert into t values (1) select 1", {"insert", "select"}},
      {"update t set a = 1 set nocount on", {"update", "set"}},
      {"declare @a int select @a = 1 select @a", {"declare", "select", "select"}},
      {"select (select 1) select 2", {"select", "select"}},
      {"create view v as select 1", {"create"}},
      {"select a from t where b in (select c from u) delete from t", {"select", "delete"}},
      {"drop table if exists #t select 1", {"drop", "select"}},
      {"with x as (select 1 a) select a from x", {"with"}},
  };
  for (const Split& c : cases) {
    std::vector<Token> t = Tokenize(c.input);
    std::vector<std::string> words;
    // A TokenRange holds positions in the token vector and not tokens, so it is meaningful only
    // together with the vector that was split.
    for (TokenRange r : SplitBatch(t)) words.push_back(t[r.begin].text);
    EXPECT_EQ(words, c.first_words) << c.input;
  }
}

// The reported name is matched in any case, and an empty name is expected to give the SQL Server
// dialect, which leaves statements as they are.
TEST(DialectForDbms, ChoosesByTheReportedName) {
  EXPECT_EQ(DialectForDbms("SQLite")->name(), "SQLite");
  EXPECT_EQ(DialectForDbms("sqlite")->name(), "SQLite");
  EXPECT_EQ(DialectForDbms("SQL Server")->name(), "SQL Server");
  EXPECT_EQ(DialectForDbms("")->name(), "SQL Server");
  EXPECT_TRUE(DialectForDbms("SQLite")->EmulatesProcedures());
  EXPECT_EQ(DialectForDbms("SQLite")->ProcedureTable(), "orv_procedure");
}

// This dialect must not touch the text: set nocount, isnull, the + between texts and the # table
// all mean what they say on SQL Server.
TEST(SqlServerDialect, PassesTheBatchThroughWithAllParametersInOrder) {
  auto d = DialectForDbms("SQL Server");
  const std::string sql = "set nocount on select a = isnull(b, 'x') + '?' from #t where c = ?";
  Plan plan = d->PrepareBatch(sql, 2);
  ASSERT_EQ(plan.statements.size(), 1u);
  EXPECT_EQ(plan.statements[0].sql, sql);
  // The indices follow the count passed in, 2, and not the text, where one of the two question
  // marks stands inside a literal.
  EXPECT_EQ(plan.statements[0].param_indices, (std::vector<int>{0, 1}));
  EXPECT_FALSE(d->EmulatesProcedures());
  EXPECT_EQ(d->ProcedureTable(), "");
}

// With the column types of the tables a statement names, texts that meet numbers or
// dates are converted as SQL Server converts them; SQL Server itself gets the text as
// written.
TEST(SqliteRewriteWithSchema, ConvertsTextsThatMeetNumbersOrDates) {
  // The declared type of the column decides the conversion: text compared with dt is treated as a
  // date, with n as an integer, with amt as a decimal, while txt keeps a text comparison unless a
  // number stands on the other side.
  const SchemaTables tables = {{"t_case",
                                {{"fid", "INTEGER"},
                                 {"dt", "DATETIME"},
                                 {"txt", "VARCHAR(40)"},
                                 {"n", "int"},
                                 {"amt", "decimal(18,2)"}}}};
  // Schema is given the address of the map, so the map has to stay alive for as long as batches
  // are prepared with it.
  const Schema schema{&tables, nullptr};
  struct Rewritten {
    const char* input;
    const char* expected;
  };
  // A date literal is normalised during rewriting, '2024-1-15' to '2024-01-15 00:00:00', so that
  // comparing as text follows time; a ? has no value yet and gets orv_datetime around it. For txt
  // > 9 the column is converted and not the number: '10' has to count as 10, while as text it
  // sorts before '9'. The expression txt + '' no longer carries the column's collation, so ORDER
  // BY names it, but plain txt needs nothing. A column the schema does not know, other, falls back
  // to the text comparison.
  const Rewritten cases[] = {
      {"select FID from t_case where dt = '2024-1-15'",
       "select FID from t_case where dt = '2024-01-15 00:00:00'"},
      {"select FID from t_case where '2024-01-15 08:30:00' < dt",
       "select FID from t_case where '2024-01-15 08:30:00' < dt"},
      {"select FID from t_case where dt >= ?",
       "select FID from t_case where dt >= orv_datetime(?)"},
      {"select FID from t_case c where c.n = ?", "select FID from t_case c where c.n = orv_int(?)"},
      {"select FID from t_case where amt = '1.5'",
       "select FID from t_case where amt = orv_dec('1.5')"},
      {"select FID from t_case where txt > 9", "select FID from t_case where orv_int(txt) > 9"},
      {"select FID from t_case where txt = 'a'",
       "select FID from t_case where txt = 'a' COLLATE NOCASE"},
      {"select FID from t_case where dt like 'Jan%'",
       "select FID from t_case where orv_datetext(dt) like 'Jan%'"},
      {"select txt + txt, '1' + 1, n + 1 from t_case",
       "select txt || txt, orv_range(orv_int('1') + 1, 'int'), orv_range(n + 1, 'int') from "
       "t_case"},
      {"select FID from t_case order by txt + '' desc, txt, 2",
       "select FID from t_case order by (txt || '') COLLATE NOCASE desc, txt, 2"},
      {"select FID from t_case where other = ?",
       "select FID from t_case where other = ? COLLATE NOCASE"},
  };
  for (const Rewritten& c : cases) {
    EXPECT_EQ(Texts(DialectForDbms("SQLite")->PrepareBatch(c.input, 1, schema)),
              (std::vector<std::string>{c.expected}));
    // With the very same schema the SQL Server dialect still returns the input, so knowing the
    // types alone must not trigger a rewrite.
    EXPECT_EQ(Texts(DialectForDbms("SQL Server")->PrepareBatch(c.input, 1, schema)),
              (std::vector<std::string>{c.input}));
  }
}

// A change through a view of one table is written against the table, for the rows the
// view shows that the WHERE picks; SQL Server gets the statement as written.
TEST(SqliteRewriteWithSchema, ChangesThroughAViewGoToItsTable) {
  // A view is listed like a table, with one extra entry whose key starts with the character \x01
  // and whose value is the CREATE VIEW text. The key is split into two literals because a hex
  // escape in C++ takes every hex digit that follows: written in one piece, the d, e and f of
  // "definition" would be read into the escape.
  const SchemaTables tables = {{"t", {{"a", "int"}, {"b", "VARCHAR(10)"}}},
                               {"v",
                                {{"x", "int"},
                                 {"b", "VARCHAR(10)"},
                                 {"\x01"
                                  "definition",
                                  "CREATE VIEW v AS select a as x, t.b from t where a > 0"}}}};
  const Schema schema{&tables, nullptr};
  // The view's body becomes a derived table under the view's own name, so the statement's column
  // names, such as x for a, still resolve. The rowid of t is added as orv_rowid because the view's
  // columns need not identify a row.
  const std::string derived =
      " FROM (SELECT t.rowid AS orv_rowid, a as x, t.b from t where a > 0) AS \"v\"";
  struct Rewritten {
    const char* input;
    std::string expected;
  };
  // The inner select applies the view's a > 0 and the statement's WHERE together, so a row with a
  // = -1 is not deleted even when x = -1 is asked for. In the update, the target x is mapped to a,
  // and x + 1 is computed by a subquery tied to the current row through its rowid; the constant
  // 'z' needs none. A row with a = 4 that matches on b ends with a = 5 and b = 'z'.
  const Rewritten cases[] = {
      {"delete from v where x = ?",
       "DELETE FROM t WHERE rowid IN (SELECT orv_rowid" + derived + " where x = orv_int(?))"},
      {"delete v", "DELETE FROM t WHERE rowid IN (SELECT orv_rowid" + derived + ")"},
      {"update v set b = 'z', x = x + 1 where b = ?",
       "UPDATE t SET b = 'z', a = (SELECT orv_range(x + 1, 'int')" + derived +
           " WHERE \"v\".orv_rowid = t.rowid) WHERE rowid IN (SELECT orv_rowid" + derived +
           " where b = ? COLLATE NOCASE)"},
  };
  for (const Rewritten& c : cases) {
    EXPECT_EQ(Texts(DialectForDbms("SQLite")->PrepareBatch(c.input, 1, schema)),
              (std::vector<std::string>{c.expected}))
        << c.input;
    EXPECT_EQ(Texts(DialectForDbms("SQL Server")->PrepareBatch(c.input, 1, schema)),
              (std::vector<std::string>{c.input}));
  }
}

// CREATE TABLE ... AS in SQLite keeps only a column's affinity, not a declared type such as
// DATETIME. The plan therefore carries the types beside the statement, with rebuild set, so that
// the table can be made again with them.
TEST(SqliteRewriteWithSchema, SelectIntoATempTableIsRemadeWithTheKnownTypes) {
  const SchemaTables tables = {{"t_case", {{"dt", "DATETIME"}, {"txt", "VARCHAR(40)"}}}};
  Plan plan = DialectForDbms("SQLite")->PrepareBatch(
      "select dt, txt, max(dt) as last, 1 as one into #t from t_case group by dt, txt "
      "select last from #t where last = '2024-01-15'",
      0, Schema{&tables, nullptr});
  // One statement for the SELECT ... INTO and one for the query; remaking the table is requested
  // through fields of the first and adds no statement of its own.
  ASSERT_EQ(plan.statements.size(), 2u);
  EXPECT_EQ(plan.statements[0].temp_table, "#t");
  EXPECT_TRUE(plan.statements[0].rebuild);
  // Plain columns keep the type of their source, max(dt) takes that of its argument, and the
  // literal 1 counts as INTEGER. The order is that of the select list.
  EXPECT_EQ(plan.statements[0].column_types,
            (std::vector<std::string>{"DATETIME", "VARCHAR(40)", "DATETIME", "INTEGER"}));
  // The table made earlier in the batch is known to the statements after it.
  EXPECT_EQ(plan.statements[1].sql, "select last from \"#t\" where last = '2024-01-15 00:00:00'");
  // The selected column last was found to be DATETIME in the first statement, and the kind of the
  // result column follows from that.
  EXPECT_EQ(plan.statements[1].result_kinds, "d");
}

// Procedures exist on this server, so the definition's parameter list and body are not needed and
// are left empty here; only the name and the argument directions shape the text.
TEST(SqlServerDialect, CallsProceduresWithTheCallEscape) {
  auto d = DialectForDbms("SQL Server");
  ProcedureDefinition def{"sp_ObjectInUsed", "", ""};
  // Among the arguments 1 goes in, 2 comes out, and a leading 4 receives the return value. The 4
  // takes the ? before the equals sign, which leaves two of the three arguments inside the
  // parentheses.
  Plan with_return = d->PrepareProcedureCall(def, {{4}, {1}, {1}});
  EXPECT_EQ(with_return.statements.at(0).sql, "{? = call sp_ObjectInUsed(?, ?)}");
  EXPECT_EQ(with_return.statements.at(0).param_indices, (std::vector<int>{0, 1, 2}));
  def.name = "sp_PeriodFromDate";
  // With no leading 4 there is no "? =", and outputs stand inside the parentheses like inputs, so
  // all three arguments appear there.
  Plan plain = d->PrepareProcedureCall(def, {{1}, {2}, {2}});
  EXPECT_EQ(plain.statements.at(0).sql, "{call sp_PeriodFromDate(?, ?, ?)}");
}

// SQLite has no stored procedures, so a call is unfolded into a batch: the parameters become rows
// of orv_vars, the body is rewritten like any other batch, and a closing SELECT reads the results
// back.
TEST(SqliteProcedure, BindsInputsByIndexAndEndsWithTheOutputRow) {
  ProcedureDefinition def{"sp_PeriodFromDate",
                          "@Date datetime, @Year int output, @Period int output",
                          "select @Year = FYear, @Period = FPeriod from T_PeriodDate where @Date "
                          ">= FStartDate and @Date <= FEndDate"};
  Plan plan = DialectForDbms("SQLite")->PrepareProcedureCall(def, {{1}, {2}, {2}});
  std::vector<std::string> sql = Texts(plan);
  // Stops the test before the indexed reads below could run past the end of the list.
  ASSERT_GE(sql.size(), 7u);
  EXPECT_EQ(sql[0], kCreateVars);
  EXPECT_EQ(sql[1], kClearVars);
  // The row for the return value is made first and holds 0, even though this call does not ask for
  // a return value. Every parameter row therefore starts at index 3.
  EXPECT_EQ(sql[2], "INSERT INTO temp.orv_vars (orv_name, orv_value) VALUES ('@return_value', 0)");
  EXPECT_EQ(sql[3],
            "INSERT INTO temp.orv_vars (orv_name, orv_value) VALUES ('@date', datetime(?))");
  // The return value's row is a constant and binds nothing, so @Date still takes the caller's
  // argument 0.
  EXPECT_EQ(plan.statements[3].param_indices, (std::vector<int>{0}));
  // An output parameter starts as NULL and binds no value from the caller; if no period matches
  // the date, it stays NULL.
  EXPECT_EQ(sql[4], "INSERT INTO temp.orv_vars (orv_name, orv_value) VALUES ('@year', NULL)");
  // Variables are looked up in lower case, but the result columns carry the spelling of the
  // declaration. The SELECT has no FROM, so it gives exactly one row even when the body found
  // nothing.
  EXPECT_EQ(sql.back(), "SELECT " + Var("@year", "INTEGER") + " AS \"@Year\", " +
                            Var("@period", "INTEGER") + " AS \"@Period\"");
}

TEST(SqliteProcedure, ReturnValueComesFirstWhenItIsTheFirstArgument) {
  ProcedureDefinition def{"sp_ObjectInUsed", "@First int, @Second int",
                          "return (select count(*) from t_Used where FA = @First and FB = "
                          "@Second)"};
  Plan plan = DialectForDbms("SQLite")->PrepareProcedureCall(def, {{4}, {1}, {1}});
  std::vector<std::string> sql = Texts(plan);
  // Argument 0 is the return value, which is not bound, so @First and @Second take the caller's
  // arguments 1 and 2. Starting at 0 would shift each input by one.
  EXPECT_EQ(plan.statements[3].param_indices, (std::vector<int>{1}));
  EXPECT_EQ(plan.statements[4].param_indices, (std::vector<int>{2}));
  // There are no output parameters, so the closing row holds the return value alone.
  EXPECT_EQ(sql.back(), "SELECT " + Var("@return_value", "INTEGER") + " AS \"@RETURN_VALUE\"");
  // RETURN becomes an assignment to @return_value placed just before the closing SELECT, hence the
  // index two from the end. Its value goes through orv_cast_range because a procedure returns an
  // int; only the start of the text is compared.
  EXPECT_NE(sql[sql.size() - 2].find(
                "UPDATE temp.orv_vars SET orv_value = CAST(orv_cast_range((select count(*)"),
            std::string::npos)
      << sql[sql.size() - 2];
}

// The arguments are matched to the declaration by position, and count and direction are both
// checked while the call is prepared.
TEST(SqliteProcedure, ArgumentsThatDoNotFitTheDeclarationAreRefused) {
  auto d = DialectForDbms("SQLite");
  ProcedureDefinition def{"p", "@a int, @b int output", "select @b = @a"};
  EXPECT_THROW(d->PrepareProcedureCall(def, {{1}, {2}, {1}}), ComError);  // too many
  EXPECT_THROW(d->PrepareProcedureCall(def, {{1}}), ComError);            // @b missing
  EXPECT_THROW(d->PrepareProcedureCall(def, {{2}, {2}}), ComError);       // @a not output
  ProcedureDefinition with_default{"p", "@a int = 7, @b int = 0 output", "select @b = @a"};
  // With no arguments at all, each parameter falls back on its declared default, an output
  // parameter included, where the same call on def would be refused.
  Plan plan = d->PrepareProcedureCall(with_default, {});
  // Index 3 is the first parameter after the create, the clear and the return value's row. The
  // default 7 is written into the statement as a constant and binds nothing.
  EXPECT_EQ(Texts(plan)[3],
            "INSERT INTO temp.orv_vars (orv_name, orv_value) VALUES ('@a', CAST(7 AS INTEGER))");
}

// A plan is a flat list of statements run one after another, with no way to leave it early: select
// 2 would still run after the return. That is why a RETURN is accepted only as the last statement
// of the body.
TEST(SqliteProcedure, ReturnBeforeTheEndIsRefused) {
  ProcedureDefinition def{"p", "", "return 1 select 2"};
  EXPECT_THROW(DialectForDbms("SQLite")->PrepareProcedureCall(def, {{4}}), ComError);
}

}  // namespace
}  // namespace orv::dialect
