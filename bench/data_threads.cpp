// One small call of the component (the insurance type list: a new connection, one short
// query, a recordset of a few rows) made by 1 and by 8 threads of one process at once, on
// a demo database. Calls per second of 8 threads against 1 say where the threads wait for
// each other; the machine's core count is printed beside the figures ("cores").
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "db/demo_data.h"
#include "host/registration.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/registration_store.h"
#include "platform/services/object_context.h"

namespace {

namespace fs = std::filesystem;

// A demo database and a registration store of its own in a temporary folder, made once per
// process and removed at exit.
struct Env {
  fs::path dir;
  std::string dsn;
  orv::TransactionAttribute attribute = orv::TransactionAttribute::Supported;
  Env() {
    std::string pattern = (fs::temp_directory_path() / "orvbench-threads-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    setenv("ORVPAINS_REGISTRY", (dir / "registry").c_str(), 1);
    const std::string db = (dir / "demo.db").string();
    orv::demo::DemoOptions options;
    options.employees = 20;
    orv::demo::CreateDemoDatabase(db, options);
    dsn = orv::demo::SqliteDsn(db);
    std::ostringstream notes;
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    orvhost::EnsureRegistered((exe.parent_path().parent_path() / "lib").string(), notes, notes);
    attribute = orv::ParseTransactionAttribute(
        orv::RegistrationStore::Default().FindByProgId("ORVPAIns.clsPaInfo")->transaction);
  }
  ~Env() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Env& Setup() {
  static Env env;
  return env;
}

void BM_SmallCall(benchmark::State& state) {
  Env& e = Setup();
  for (auto _ : state) {
    orv::CallArgs args = {orv::Variant(e.dsn)};
    orv::ObjectRef object = orv::CreateObject("ORVPAIns.clsPaInfo");
    orv::ObjectContextScope scope(e.attribute);
    orv::Variant result = object->invoke("GetInsTypeList", orv::InvokeKind::Method, args);
    if (!result.is_object()) {
      state.SkipWithError("the call gave no recordset");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["cores"] = benchmark::Counter(
      static_cast<double>(std::thread::hardware_concurrency()), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_SmallCall)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
