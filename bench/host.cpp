// Host-level benchmarks: the output formatters on a large recordset, one whole import
// through the host (object creation by program id, the call, the table) on a demo database,
// and the host's fixed cost as a whole process (an import of an empty period) next to the
// sqlite3 tool running the same statement.
#include "host/host.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs `argv` as a child with standard output and error on /dev/null; its exit code, or -1.
int RunQuiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The fixed cost of a run: the host binary (beside this one) importing an empty period of a
// small demo database (arg 0), or the sqlite3 tool running the statement the host sends for
// it, with the data layer's SQLite extension loaded (arg 1). A private home and registry.
void BM_EmptyPeriodProcess(benchmark::State& state) {
  char pattern[] = "/tmp/orvhost-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  std::filesystem::path dir(pattern);
  setenv("HOME", dir.c_str(), 1);
  setenv("ORVPAINS_REGISTRY", (dir / "registry").c_str(), 1);
  std::string db = (dir / "demo.db").string();
  orv::demo::DemoOptions options;
  options.employees = 40;
  orv::demo::CreateDemoDatabase(db, options);
  std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  std::string host = (bin / "orvpains").string();
  std::string ext = (bin.parent_path() / "lib" / "liborvsqlite.so").string();
  std::vector<std::string> host_run = {host,       "-q",     "--dsn",  orv::demo::SqliteDsn(db),
                                       "--format", "csv",    "import", "--type",
                                       "1",        "--year", "2026",   "--period",
                                       "13"};
  // The statement of the host's type 1 import, with the year and period in place.
  const std::string sql =
      "select r.fItemID as empID, e.GUID as EM_ID, p.Fyear, p.FPeriod, sum(am.Income) as "
      "fIncome, sum(am.Outcome) as fOutcome, sum(am.Income - am.Outcome) as fInOut from "
      "HR_INS_AccountMonthRec am inner join hr_ins_period p on am.periodGUid = p.GUid inner "
      "join hr_ins_account a on am.accountguid = a.guid inner join hr_ins_entity e on "
      "a.EntityGUID = e.GUID and e.Type = 1 inner join t_pa_personal r on e.GUID = r.fHrID "
      "where p.Fyear = orv_int(2026) and p.FPeriod = orv_int(13) group by r.fItemID, e.GUID, "
      "p.Fyear, p.FPeriod";
  std::vector<std::string> sqlite_run = {"sqlite3", "-batch",       "-csv", "-header",
                                         "-cmd",    ".load " + ext, db,     sql};
  const auto& run = state.range(0) == 0 ? host_run : sqlite_run;
  if (RunQuiet(run) != 0) {  // also registers the libraries before the timed runs
    state.SkipWithError(state.range(0) == 0 ? "the host failed" : "sqlite3 failed or is missing");
  } else {
    for (auto _ : state) {
      if (RunQuiet(run) != 0) {
        state.SkipWithError("a run failed");
        break;
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_EmptyPeriodProcess)
    ->ArgNames({"sqlite3"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
