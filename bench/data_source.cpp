// Questions a data source answers about its database: capability and data type questions
// once their process-wide group is loaded (no database round trip), and the cold loads.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "platform/data/ado.h"

namespace {

// A database with the two fact tables as the schema has them, made once per process and
// removed at exit.
class Database {
 public:
  Database() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvbench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and tmpl holds the real
    // directory name only after the call.
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    path_ = (dir_ / "facts.db").string();
    orv::ado::Connection cn;
    // The file does not exist yet in the fresh directory, so this connection asks the driver to
    // create it; the connect string in DataSource() leaves the option out.
    cn.Open("Driver=SQLite3;Database=" + path_ + ";NoCreat=0");
    // Run in order, as each table must exist before its rows go in.
    for (const char* sql : {
             "CREATE TABLE t_SupportedProc (FProcName VARCHAR(128) NOT NULL PRIMARY KEY)",
             "INSERT INTO t_SupportedProc VALUES ('sp_PeriodFromDate')",
             "INSERT INTO t_SupportedProc VALUES ('sp_ObjectInUsed')",
             "CREATE TABLE t_DataTypeInfo (FDataType INTEGER NOT NULL PRIMARY KEY, FTypeName "
             "VARCHAR(128) NOT NULL, FMaxPrecision INTEGER NULL, FMinScale INTEGER NULL, "
             "FMaxScale INTEGER NULL, FActualType INTEGER NOT NULL, FActualSize INTEGER NULL, "
             "FBindType INTEGER NOT NULL)",
             "INSERT INTO t_DataTypeInfo VALUES (3, 'int', NULL, NULL, NULL, 3, 4, 3)",
             "INSERT INTO t_DataTypeInfo VALUES (6, 'money', NULL, NULL, NULL, 6, 8, 6)",
             "INSERT INTO t_DataTypeInfo VALUES (11, 'bit', NULL, NULL, NULL, 11, 1, 11)",
             "INSERT INTO t_DataTypeInfo VALUES (131, 'decimal(18,2)', 38, 0, 38, 131, NULL, 131)",
             "INSERT INTO t_DataTypeInfo VALUES (135, 'datetime', NULL, NULL, NULL, 135, 8, 135)",
             "INSERT INTO t_DataTypeInfo VALUES (200, 'varchar()', 8000, NULL, NULL, 200, NULL, "
             "200)",
             "INSERT INTO t_DataTypeInfo VALUES (202, 'nvarchar()', 4000, NULL, NULL, 202, NULL, "
             "202)",
         })
      cn.Execute(sql);
    cn.Close();
  }
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do; the error is then ignored.
  ~Database() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // A data source of this database whose groups are named by `version`.
  std::shared_ptr<ORVPAIns::CDataSource> DataSource(const std::string& version) const {
    auto parser = std::make_shared<ORVPAIns::CParse>();
    // The inner connect string has semicolons and equals signs of its own, so braces keep it
    // together as the one value of ConnectString.
    parser->ParseString("ConnectString={Driver=SQLite3;Database=" + path_ +
                        "};DBMS Name=SQLite;DBMS Version=" + version + ";Language=CHS");
    auto ds = std::make_shared<ORVPAIns::CDataSource>();
    ds->SetParseObject(parser);
    return ds;
  }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

const Database& Db() {
  // Built on the first call, even when several benchmark threads arrive at once, and destroyed at
  // normal process exit, which removes the directory.
  static Database db;
  return db;
}

// A version no group of this process has been loaded for.
std::string ColdVersion() {
  // Atomic, so concurrent callers also get distinct names: cold-1, cold-2 and so on.
  static std::atomic<int> n{0};
  return "cold-" + std::to_string(++n);
}

void BM_CapabilityQuestion(benchmark::State& state) {
  auto ds = Db().DataSource("warm");
  // Asked before the loop so that the load stays out of the timing; an empty answer ends the
  // benchmark with an error instead of timing a failed load.
  if (ds->DBMSVersion().empty()) state.SkipWithError("profile did not load");
  for (auto _ : state) benchmark::DoNotOptimize(ds->NumericFunctions());
}
BENCHMARK(BM_CapabilityQuestion);
// The threads have a data source each but share the "warm" version, so waiting on shared state
// shows in the wall-clock time.
BENCHMARK(BM_CapabilityQuestion)->Threads(16)->UseRealTime();

void BM_ProcSupported(benchmark::State& state) {
  auto ds = Db().DataSource("warm");
  if (!ds->ProcSupported("sp_ObjectInUsed")) state.SkipWithError("profile did not load");
  for (auto _ : state) benchmark::DoNotOptimize(ds->ProcSupported("sp_ObjectInUsed"));
}
BENCHMARK(BM_ProcSupported);

void BM_DataTypeQuestion(benchmark::State& state) {
  auto ds = Db().DataSource("warm");
  // The answer is dropped: the call is there to load the data types before timing starts.
  ds->GetBindType(3);
  for (auto _ : state) {
    // Set afresh in each iteration, so nothing a call may write here reaches the next one.
    // Precision 18 and scale 2 lie within the limits stored for type 131 (38, and 0 to 38).
    int32_t precision = 18, size = 0;
    int16_t scale = 2, type = 0, bind = 0;
    benchmark::DoNotOptimize(ds->GetTypeName(131, precision, scale, type, size, bind));
  }
}
BENCHMARK(BM_DataTypeQuestion);
BENCHMARK(BM_DataTypeQuestion)->Threads(16)->UseRealTime();

void BM_GetBindType(benchmark::State& state) {
  auto ds = Db().DataSource("warm");
  ds->GetBindType(3);
  for (auto _ : state) benchmark::DoNotOptimize(ds->GetBindType(202));
}
BENCHMARK(BM_GetBindType);

// The first question of a DBMS name and version: one private connection and one query.
void BM_ColdProfileLoad(benchmark::State& state) {
  for (auto _ : state) {
    // A new version name per iteration keeps the load cold; a repeated name would time the warm
    // path. Building the parser and data source is timed too.
    auto ds = Db().DataSource(ColdVersion());
    if (!ds->ProcSupported("sp_ObjectInUsed")) state.SkipWithError("profile did not load");
  }
}
BENCHMARK(BM_ColdProfileLoad)->Unit(benchmark::kMicrosecond);

void BM_ColdDataTypeLoad(benchmark::State& state) {
  for (auto _ : state) {
    auto ds = Db().DataSource(ColdVersion());
    // The inserted row for type 202 has 202 as its FBindType, so another answer means the table
    // was not read.
    if (ds->GetBindType(202) != 202) state.SkipWithError("data types did not load");
  }
}
BENCHMARK(BM_ColdDataTypeLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
