// Building the payroll statements with a saved filter of N condition rows and a sort of
// M rows, on a demo database: the time of one call of each builder (look-ups, filter and
// sort clauses included). The cost should grow linearly in the rows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "PAEnums/PayDataSql.h"
#include "PAEnums/PayEmpSql.h"
#include "PAEnums/TaxEmpSql.h"
#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "suite/suite_module.h"

namespace {

// The demo database in a temporary directory, made once per process; filter 100 + N*1000
// + M holds N condition rows and M sort rows.
class Database {
 public:
  Database() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    path_ = (dir_ / "payroll.db").string();
    orv::demo::CreateDemoDatabase(path_);
    orvsuite::RegisterLinkedClasses();  // the string builder of the clause builders
  }
  ~Database() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The id of a filter with `conditions` condition rows and `sorts` sort rows, made on
  // first use. Condition rows cycle through the employee number, name, a payroll item,
  // the department name and a master column, joined by OR; sort rows through number,
  // name, department number, a payroll item and a master column.
  int32_t Filter(int conditions, int sorts) {
    const int32_t id = 100 + conditions * 1000 + sorts;
    if (made_.count(id)) return id;
    auto cn = std::make_shared<orv::ado::Connection>();
    cn->Open("Driver=SQLite3;Database=" + path_);
    cn->Execute("insert into t_PAFilter (FFilterID, FName, FEmpType) values (" +
                std::to_string(id) + ", 'bench', 3)");
    static const int kProps[] = {81, 82, 1001, 607, 7};
    for (int i = 0; i < conditions; ++i) {
      cn->Execute(
          "insert into t_PAEmpFilter (FFilterID, FPROPID, Fleft, FComp, FValue, Fright, FMore) "
          "values (" +
          std::to_string(id) + ", " + std::to_string(kProps[i % 5]) + ", '(', 6, 'x" +
          std::to_string(i) + "', ')', " + (i + 1 < conditions ? "2" : "NULL") + ")");
    }
    static const int kSortProps[] = {81, 82, 601, 1002, 8};
    for (int i = 0; i < sorts; ++i) {
      cn->Execute("insert into t_PASortItem (FFilterID, FPROPID, FSortAsc) values (" +
                  std::to_string(id) + ", " + std::to_string(kSortProps[i % 5]) + ", " +
                  (i % 2 ? "0" : "1") + ")");
    }
    cn->Close();
    made_.insert(id);
    return id;
  }

  std::shared_ptr<ORVPAIns::CDataSource> DataSource() const {
    auto parser = std::make_shared<ORVPAIns::CParse>();
    parser->ParseString(orv::demo::SqliteDsn(path_));
    auto ds = std::make_shared<ORVPAIns::CDataSource>();
    ds->SetParseObject(parser);
    return ds;
  }

 private:
  std::filesystem::path dir_;
  std::string path_;
  std::set<int32_t> made_;
};

Database& Db() {
  static Database db;
  return db;
}

template <class Build>
void Measure(benchmark::State& state, Build build) {
  const int conditions = static_cast<int>(state.range(0));
  const int sorts = static_cast<int>(state.range(1));
  const int32_t filter = Db().Filter(conditions, sorts);
  auto ds = Db().DataSource();
  size_t bytes = 0;
  // Every builder here adds a filter clause: a text that did not grow with the rows would
  // mean a failing clause builder was skipped.
  if (build(*ds, filter).find("x" + std::to_string(conditions - 1)) == std::string::npos) {
    state.SkipWithError("the filter clause is missing from the statement");
    return;
  }
  for (auto _ : state) {
    std::string sql = build(*ds, filter);
    bytes = sql.size();
    benchmark::DoNotOptimize(sql);
  }
  state.counters["chars"] = static_cast<double>(bytes);
  state.counters["rows"] = conditions + sorts;
}

void BM_TaxEmpSql(benchmark::State& state) {
  Measure(state, [](ORVPAIns::CDataSource& ds, int32_t f) {
    return ORVPAIns::PAEnums::GetTaxEmpSql(ds, 1, f, 1, "b.FCountryCode = 'CN'", 2, true);
  });
}
void BM_TaxEmpSortedSql(benchmark::State& state) {
  Measure(state, [](ORVPAIns::CDataSource& ds, int32_t f) {
    return ORVPAIns::PAEnums::GetTaxEmpSortedSql(ds, 1, f, 1, "", 2, true);
  });
}
void BM_PayEmpSqlRoster(benchmark::State& state) {
  Measure(state, [](ORVPAIns::CDataSource& ds, int32_t f) {
    return ORVPAIns::PAEnums::GetPayEmpSql(ds, 1, f, 1, "", 2, true, true, true, "", "", true);
  });
}
void BM_PayEmpSqlData(benchmark::State& state) {
  Measure(state, [](ORVPAIns::CDataSource& ds, int32_t f) {
    return ORVPAIns::PAEnums::GetPayEmpSql(ds, 1, f, 1, "", 2, false, true, false, "", "", true);
  });
}
void BM_PayDataSql(benchmark::State& state) {
  Measure(state, [](ORVPAIns::CDataSource& ds, int32_t f) {
    return ORVPAIns::PAEnums::GetPayDataSql(ds, 1, f, 1, "t_PANewData", "", 2, true, true, true, "",
                                            "", true);
  });
}

// Condition rows 5, 50, 500 with a sort of 10 rows; sort rows 5, 50, 500 with 50
// condition rows.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({5, 10})->Args({50, 10})->Args({500, 10})->Args({50, 5})->Args({50, 50})->Args({50, 500});
  b->ArgNames({"conditions", "sorts"});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_TaxEmpSql)->Apply(Sizes);
BENCHMARK(BM_TaxEmpSortedSql)->Apply(Sizes);
BENCHMARK(BM_PayEmpSqlRoster)->Apply(Sizes);
BENCHMARK(BM_PayEmpSqlData)->Apply(Sizes);
BENCHMARK(BM_PayDataSql)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
