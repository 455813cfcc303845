// What SQL Server's semantics cost on SQLite: the rewriting of typical statements (with
// and without the column types of the schema), and statements run through the data layer
// with the layer's case-insensitive collation and LIKE against the same statements on
// SQLite's binary comparison (no collation), over 50,000 rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/data/ado.h"
#include "platform/dialect/dialect.h"
#include "script_database.h"

namespace {

constexpr int kRows = 50000;

// The payroll employee statement shape: joins, convert, replace, IsNull, datediff, LIKE.
constexpr const char* kPayrollStatement =
    "Select Distinct a.FItemID, a.FNumber, a.FName, b.* from t_PA_Item a inner join t_PA_Emp "
    "b on a.FItemID = b.FItemID And a.FItemClassID=3 LEFT JOIN HR_Base_ItemRef hbir ON "
    "convert (nvarchar(200),b.FHrID)=replace(replace(hbir.FrefID,'{',''),'}','') where "
    "a.FDetail<>0 And IsNull(b.FIsDelete, 0) = 0 And ( datediff(day, "
    "b.fLeavedate,getdate())<=0 or b.fLeavedate is null ) And a.FNumber like 'D1' + '.%' "
    "And b.FEmpType = ? And b.FInDate >= '2024-1-1' order by a.FItemID";

const orv::dialect::SchemaTables& PayrollTables() {
  static const orv::dialect::SchemaTables tables = {
      {"t_pa_item",
       {{"fitemid", "INTEGER"},
        {"fitemclassid", "INTEGER"},
        {"fnumber", "VARCHAR(80)"},
        {"fname", "VARCHAR(80)"},
        {"fdetail", "INTEGER"}}},
      {"t_pa_emp",
       {{"fitemid", "INTEGER"},
        {"fhrid", "VARCHAR(38)"},
        {"fisdelete", "INTEGER"},
        {"fleavedate", "DATETIME"},
        {"femptype", "INTEGER"},
        {"findate", "DATETIME"}}},
      {"hr_base_itemref", {{"frefid", "VARCHAR(38)"}}},
  };
  return tables;
}

void BM_RewritePayrollStatement(benchmark::State& state) {
  auto dialect = orv::dialect::DialectForDbms("SQLite");
  const bool typed = state.range(0) != 0;
  const orv::dialect::Schema schema{typed ? &PayrollTables() : nullptr, nullptr};
  for (auto _ : state) {
    auto plan = dialect->PrepareBatch(kPayrollStatement, 1, schema);
    benchmark::DoNotOptimize(plan);
  }
  state.SetLabel(typed ? "with column types" : "without column types");
}
BENCHMARK(BM_RewritePayrollStatement)->Arg(0)->Arg(1);

// The database, generated once per process: the same texts in a column of the layer's
// collation (c) and in one of SQLite's binary comparison (b).
const orvbench::ScriptDatabase& Db() {
  static orvbench::ScriptDatabase db(
      "semantics.db",
      "create table t (FID integer primary key, c varchar(40) collate nocase, b "
      "varchar(40) collate binary);\n"
      "insert into t with recursive n(i) as (select 1 union all select i + 1 from n "
      "where i < " +
          std::to_string(kRows) +
          ") select i, 'Employee ' || (i % 1000) || ' École', 'Employee ' || (i % 1000) || "
          "' École' from n;\n");
  return db;
}

// Each pair runs one statement on the collated column and the same on the binary one.
const char* const kStatements[] = {
    "select count(*) from t where c = 'employee 500 école'",
    "select count(*) from t where b = 'Employee 500 École'",
    "select count(*) from (select distinct c from t) d",
    "select count(*) from (select distinct b from t) d",
    "select count(*) from t where c like '%500 é%'",
    "select count(*) from t where b glob '*500 É*'",
};

void BM_Statement(benchmark::State& state) {
  orv::ado::Connection cn;
  cn.Open(Db().connect_string());
  const char* sql = kStatements[state.range(0)];
  for (auto _ : state) {
    auto rs = cn.Execute(sql);
    benchmark::DoNotOptimize(rs);
  }
  state.SetLabel(sql);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Statement)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
