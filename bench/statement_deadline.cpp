// What a command time-out costs on a native SQLite connection.
//
// BM_Steps: one query of a million rows of SQLite's virtual machine (a recursive count) on
// a connection of its own, without a deadline (steps 0) and with one whose progress
// handler looks at the clock every 100, 1,000 or 10,000 steps; the data layer uses
// StatementDeadline::kStepsBetweenChecks (1,000). The difference is the handler's cost.
//
// BM_SmallStatement: one short query through the data layer (a connection kept open, one
// row), with the command time-out 0 (nothing installed) and 30 seconds (the handlers put
// on and taken off again around the statement, and the busy time-out read and given back).
#include "platform/sqlite/statement_deadline.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/data/ado.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMillionRows =
    "with recursive c(x) as (select 1 union all select x + 1 from c where x < 1000000) "
    "select count(*) from c";

void BM_Steps(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  const int steps = static_cast<int>(state.range(0));
  orv::ado::odbc::Sink sink;
  for (auto _ : state) {
    orv::sqlite::StatementDeadline deadline(db, steps > 0 ? 3600 : 0, sink, steps);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kMillionRows, -1, &st, nullptr);
    if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != 1000000) std::abort();
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
}
BENCHMARK(BM_Steps)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A database file in a temporary folder, made once per process and removed at exit.
struct Env {
  fs::path dir;
  std::string file;
  Env() {
    std::string pattern = (fs::temp_directory_path() / "orvbench-deadline-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    file = (dir / "bench.db").string();
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (!f) std::abort();
    std::fclose(f);
  }
  ~Env() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_SmallStatement(benchmark::State& state) {
  static Env env;
  auto cn = std::make_shared<orv::ado::Connection>();
  cn->Open("Driver=SQLite3;Database=" + env.file);
  cn->SetCursorLocation(orv::ado::adUseClient);
  cn->SetCommandTimeout(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(cn->Execute("select 1"));
  cn->Close();
}
BENCHMARK(BM_SmallStatement)->Arg(0)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
