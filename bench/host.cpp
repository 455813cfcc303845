// Host-level benchmarks: the output formatters on a large recordset, and one whole import
// through the host (object creation by program id, the call, the table) on a demo database.
#include "host/host.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "db/demo_data.h"
#include "host/output.h"
#include "platform/data/ado.h"

namespace {

std::shared_ptr<orv::ado::Recordset> BigRecordset(int rows) {
  std::vector<orv::ado::ColumnInfo> cols = {
      {"empID", orv::ado::adInteger},    {"EM_ID", orv::ado::adVarChar},
      {"InsName", orv::ado::adVarWChar}, {"fIncome", orv::ado::adDouble},
      {"fOutcome", orv::ado::adDouble},  {"fInOut", orv::ado::adDouble}};
  std::vector<std::vector<orv::Variant>> data;
  data.reserve(rows);
  for (int i = 0; i < rows; ++i) {
    double in = 1000 + i * 0.25, out = 200 + (i % 7) * 1.5;
    data.push_back({orv::Variant(int32_t{i}), orv::Variant("EM-" + std::to_string(i)),
                    orv::Variant(i % 2 ? "养老保险" : "medical"), orv::Variant(in),
                    orv::Variant(out), orv::Variant(in - out)});
  }
  auto rs = std::make_shared<orv::ado::Recordset>();
  rs->Load(std::move(cols), std::move(data));
  return rs;
}

void BM_WriteRecordset(benchmark::State& state) {
  auto rs = BigRecordset(static_cast<int>(state.range(1)));
  auto format = static_cast<orvhost::OutputFormat>(state.range(0));
  for (auto _ : state) {
    std::ostringstream out;
    orvhost::WriteRecordset(out, *rs, format);
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_WriteRecordset)
    ->ArgNames({"format", "rows"})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->Args({2, 10000});

void BM_ImportThroughHost(benchmark::State& state) {
  char pattern[] = "/tmp/orvhost-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  std::filesystem::path dir(pattern);
  setenv("ORVPAINS_REGISTRY", (dir / "registry").c_str(), 1);
  std::string db = (dir / "demo.db").string();
  orv::demo::DemoOptions options;
  options.employees = static_cast<int>(state.range(1));
  orv::demo::CreateDemoDatabase(db, options);
  std::string dsn = orv::demo::SqliteDsn(db);
  std::vector<std::string> args = {"import", "--type", std::to_string(state.range(0)),
                                   "--year", "2025",   "--period",
                                   "6",      "--dsn",  dsn};
  for (auto _ : state) {
    std::ostringstream out, err;
    int rc = orvhost::Run(args, out, err);
    if (rc != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
    benchmark::DoNotOptimize(out.str().size());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ImportThroughHost)
    ->ArgNames({"type", "employees"})
    ->Args({1, 200})
    ->Args({3, 200})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
