// Fetching a large result into a client-side recordset: 100,000 rows of six columns
// (integer, text, amount, date, Chinese text, expression) from a generated SQLite file.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/data/ado.h"
#include "script_database.h"

namespace {

constexpr int kRows = 100000;

// The database, generated once per process and removed at exit.
const orvbench::ScriptDatabase& Db() {
  static orvbench::ScriptDatabase db(
      "fetch.db",
      "create table t (FID integer, FName varchar(40), FAmount numeric(18,4), "
      "FDate datetime, FNote text, FRate real);\n"
      "insert into t with recursive n(i) as (select 1 union all select i + 1 from n "
      "where i < " +
          std::to_string(kRows) +
          ") select i, 'employee ' || i, i * 0.25, '2026-03-15 00:00:00', "
          "'社会保险 ' || (i % 97), i / 7.0 from n;\n");
  return db;
}

void BM_FetchAllRows(benchmark::State& state) {
  orv::ado::Connection cn;
  cn.Open(Db().connect_string());
  for (auto _ : state) {
    auto rs = cn.Execute("select FID, FName, FAmount, FDate, FNote, FRate from t");
    if (rs->RecordCount() != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rs->Rows().data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FetchAllRows)->Unit(benchmark::kMillisecond);

// Expression columns, typed by their values rather than by a declared type.
void BM_FetchExpressions(benchmark::State& state) {
  orv::ado::Connection cn;
  cn.Open(Db().connect_string());
  for (auto _ : state) {
    auto rs = cn.Execute(
        "select FID + 0, FName || '', FAmount * 1, FDate || '', FNote || '', FRate - 0 from t");
    if (rs->RecordCount() != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rs->Rows().data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FetchExpressions)->Unit(benchmark::kMillisecond);

// The columns of bounded size alone (FNote is a long text), fetched in blocks (0) or row
// by row (1), into the stored columns only.
void BM_FetchBoundedColumns(benchmark::State& state) {
  if (state.range(0) == 1) {
    setenv("ORVPAINS_FETCH_ROW_BY_ROW", "1", 1);
  } else {
    unsetenv("ORVPAINS_FETCH_ROW_BY_ROW");
  }
  orv::ado::Connection cn;
  cn.Open(Db().connect_string());
  for (auto _ : state) {
    auto rs = cn.Execute("select FID, FName, FAmount, FDate, FRate from t");
    if (rs->RecordCount() != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rs->RowTotal());
  }
  unsetenv("ORVPAINS_FETCH_ROW_BY_ROW");
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(state.range(0) == 1 ? "row by row" : "in blocks");
}
BENCHMARK(BM_FetchBoundedColumns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor under the two above: the same rows read through the driver alone, every
// value as text into one buffer, nothing kept (the driver streaming, as the data layer
// has it).
void BM_DriverAloneFetchesTheBoundedColumns(benchmark::State& state) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string text = Db().connect_string() + ";StepAPI=1";
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                      static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT))) {
    state.SkipWithError("cannot connect");
  }
  std::string sql = "select FID, FName, FAmount, FDate, FRate from t";
  for (auto _ : state) {
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size()));
    int rows = 0;
    size_t bytes = 0;
    char value[256];
    while (SQL_SUCCEEDED(SQLFetch(st))) {
      ++rows;
      for (SQLUSMALLINT c = 1; c <= 5; ++c) {
        SQLLEN length = 0;
        SQLGetData(st, c, SQL_C_CHAR, value, sizeof value, &length);
        if (length > 0) bytes += static_cast<size_t>(length);
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    if (rows != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(bytes);
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DriverAloneFetchesTheBoundedColumns)->Unit(benchmark::kMillisecond);

// Walking the rows through Fields by name, as callers do.
void BM_WalkByFieldName(benchmark::State& state) {
  orv::ado::Connection cn;
  cn.Open(Db().connect_string());
  auto rs = cn.Execute("select FID, FName, FAmount, FDate, FNote, FRate from t");
  for (auto _ : state) {
    double sum = 0;
    rs->MoveFirst();
    auto amount = rs->GetFields().Item("FAmount");
    while (!rs->Eof()) {
      sum += amount->Value().to_r8();
      rs->MoveNext();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WalkByFieldName)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
