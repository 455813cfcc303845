// Building the filter and sort clauses of the payroll queries from the saved filters of
// the demo database: one call opens its connection, reads the description lists and the
// filter rows, and writes the clause (filter 7 has eight rows over every kind of
// property, filter 4 a department subtree and two duties).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "PAEnums/EmpFilterSql.h"
#include "PAEnums/SortOrderSql.h"
#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "db/demo_data.h"
#include "suite/suite_module.h"

namespace {

// The demo database, made once per process and removed at exit.
class DemoDatabase {
 public:
  DemoDatabase() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    orv::demo::CreateDemoDatabase((dir_ / "demo.db").string());
    orvsuite::RegisterLinkedClasses();
  }
  ~DemoDatabase() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::shared_ptr<ORVPAIns::CDataSource> DataSource() const {
    auto parser = std::make_shared<ORVPAIns::CParse>();
    parser->ParseString(orv::demo::SqliteDsn((dir_ / "demo.db").string()));
    auto ds = std::make_shared<ORVPAIns::CDataSource>();
    ds->SetParseObject(parser);
    return ds;
  }

 private:
  std::filesystem::path dir_;
};

const DemoDatabase& Demo() {
  static DemoDatabase db;
  return db;
}

void BM_EmpFilterSql(benchmark::State& state) {
  auto ds = Demo().DataSource();
  const int32_t filter = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ORVPAIns::PAEnums::GetEmpFilterSql(*ds, filter, 1, false, true));
  }
}
BENCHMARK(BM_EmpFilterSql)->Arg(4)->Arg(7)->Unit(benchmark::kMicrosecond);

void BM_PayDataFilterSql(benchmark::State& state) {
  auto ds = Demo().DataSource();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ORVPAIns::PAEnums::GetPayDataFilterSql(*ds, 7, 1, false, false));
  }
}
BENCHMARK(BM_PayDataFilterSql)->Unit(benchmark::kMicrosecond);

void BM_SortOrderSql(benchmark::State& state) {
  auto ds = Demo().DataSource();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ORVPAIns::PAEnums::GetSortOrderSql(*ds, 7, 1, false));
  }
}
BENCHMARK(BM_SortOrderSql)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
