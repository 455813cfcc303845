// Calls through `orvpains serve` (HTTPS on loopback, bearer token, keep-alive clients)
// against the same calls in-process: calls per second and the median and 99th percentile
// latency of GetInsTypeList and of an import of type 1, with 1, 4 and 16 clients at once.
// The server is the real binary of this build, started once for the whole run.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "db/demo_data.h"
#include "host/json.h"
#include "host/registration.h"
#include "host/server/tokens.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/registration_store.h"
#include "platform/services/object_context.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_database.h"

namespace {

using Clock = std::chrono::steady_clock;

// With 16 clients one iteration makes 16 * 20 = 320 calls, which spreads the cost of starting the
// threads over many calls.
constexpr int kCallsPerClient = 20;
constexpr int kEmployees = 200;

// Members are destroyed in reverse order, so dir goes last, after the server object that uses the
// files in it.
struct Env {
  orvtest::TempDir dir{"orvbench-serve"};
  orvtest::ServerProcess server;
  std::string dsn, token, ca;
};

// Stays null until a benchmark calls Setup, which is how main knows whether there is a server to
// stop.
Env* env = nullptr;

// Builds the environment on the first call and returns the same one afterwards. There is no lock:
// the benchmarks call it before they start their client threads.
Env& Setup() {
  if (env) return *env;
  // By default, writing to a connection the other side has closed would kill the process. With the
  // signal ignored the write fails instead, and the call can be counted as failed.
  signal(SIGPIPE, SIG_IGN);
  env = new Env();
  // Set before the server starts and before EnsureRegistered runs, so that both can work from the
  // same private registry.
  setenv("ORVPAINS_REGISTRY", env->dir.File("registry").c_str(), 1);
  env->ca = env->dir.File("cert.pem");
  std::string key = env->dir.File("key.pem");
  // The certificate signs itself, so the one file serves as the server's certificate and as the
  // clients' CA. The address is listed as an alternative name because the clients verify the
  // certificate of a server reached on loopback.
  std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + env->ca + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed");
  std::string db = env->dir.File("demo.db");
  orv::demo::DemoOptions options;
  options.employees = kEmployees;
  orv::demo::CreateDemoDatabase(db, options);
  env->dsn = orv::demo::SqliteDsn(db);
  std::string tokens = env->dir.File("tokens");
  env->token = orvhost::server::AddToken(tokens, "bench", {"ORVPAIns.clsPaInfo"});
  // Port 0 lets the system pick a free port, so the address has to be read from url() after the
  // start. The 16 workers match the largest client count in Shapes; change them together.
  env->server.Start({"--listen", "127.0.0.1:0", "--cert", env->ca, "--key", key, "--tokens", tokens,
                     "--allow", "Driver=SQLite3;Database=" + db, "--workers", "16", "--access-log",
                     env->dir.File("access.log")},
                    env->dir.File("serve.err"));
  // The in-process calls load the component from the same registration.
  std::string exe = orvtest::ServerProcess::DefaultExe();
  // The libraries are looked for beside the binary's folder: "/x/bin/orvpains" gives "/x/lib".
  std::ostringstream notes;
  orvhost::EnsureRegistered(exe.substr(0, exe.rfind("/bin/")) + "/lib", notes, notes);
  return *env;
}

// The call of each benchmark: 0 GetInsTypeList, 1 GetImpPaInsDataRS of type 1.
std::string MethodOf(int which) { return which == 0 ? "GetInsTypeList" : "GetImpPaInsDataRS"; }
// These arguments must stay the same as those in BodyOf, in value and order, or the two benchmarks
// would no longer compare the same call.
orv::CallArgs ArgsOf(int which, const std::string& dsn) {
  if (which == 0) return {orv::Variant(dsn)};
  return {orv::Variant(dsn), orv::Variant("1"), orv::Variant("2025"), orv::Variant("3")};
}
// The connection string goes through JsonQuote because it is built from a path; the other values
// are fixed and need no escaping. For method 0 the array holds the connection string alone.
std::string BodyOf(int which, const std::string& dsn) {
  std::string s = "{\"progid\":\"ORVPAIns.clsPaInfo\",\"method\":\"" + MethodOf(which) +
                  "\",\"args\":[" + orvhost::JsonQuote(dsn);
  if (which == 1) s += ",\"1\",\"2025\",\"3\"";
  return s + "]}";
}

// Runs `clients` threads of kCallsPerClient calls each per iteration; `call(c)` makes one
// call for client c and returns false on failure. Reports calls/s, p50 and p99.
template <class Call>
void Measure(benchmark::State& state, int clients, Call&& call) {
  // Latencies accumulate over all iterations, so the percentiles describe the whole run. The mutex
  // guards both this vector and the failed flag.
  std::vector<double> latencies;
  std::mutex mu;
  bool failed = false;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      // The index c is copied because the loop changes it while the thread runs. Everything else
      // is captured by reference, which holds because the threads are joined within the same
      // iteration.
      threads.emplace_back([&, c] {
        std::vector<double> mine;
        bool ok = true;
        for (int i = 0; i < kCallsPerClient && ok; ++i) {
          Clock::time_point t0 = Clock::now();
          ok = call(c);
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        // Each client keeps its own list and takes the lock once, after its last call, so waiting
        // for the lock never enters a latency.
        std::lock_guard lock(mu);
        failed = failed || !ok;
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
    for (auto& t : threads) t.join();
    if (failed) {
      state.SkipWithError("a call failed");
      break;
    }
  }
  // With no values, size() - 1 would wrap around to a huge index in the lookup below.
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  // The index is rounded down: for 320 sorted values, 0.99 * 319 = 315.81 reads element 315, and
  // the median reads element 159.
  auto at = [&](double q) { return latencies[static_cast<size_t>(q * (latencies.size() - 1))]; };
  // The library divides this count by the elapsed time, which includes starting and joining the
  // threads.
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(latencies.size()), benchmark::Counter::kIsRate);
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
}

void BM_ThroughServer(benchmark::State& state) {
  Env& e = Setup();
  int which = static_cast<int>(state.range(0));
  int clients = static_cast<int>(state.range(1));
  std::string body = BodyOf(which, e.dsn);
  // Each client thread has its own connection, kept across iterations. httplib connects on the
  // first request, so the TLS handshake falls into a client's first measured call.
  std::vector<std::unique_ptr<httplib::Client>> connections;
  for (int c = 0; c < clients; ++c) {
    auto client = std::make_unique<httplib::Client>(e.server.url());
    client->set_ca_cert_path(e.ca.c_str());
    client->enable_server_certificate_verification(true);
    client->set_bearer_token_auth(e.token.c_str());
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
    connections.push_back(std::move(client));
  }
  Measure(state, clients, [&](int c) {
    // The result is empty when no response arrived, so it is tested before the status is read.
    auto r = connections[c]->Post("/v1/call", body, "application/json");
    return r && r->status == 200;
  });
}

void BM_InProcess(benchmark::State& state) {
  Env& e = Setup();
  int which = static_cast<int>(state.range(0));
  int clients = static_cast<int>(state.range(1));
  std::string method = MethodOf(which);
  // The lookup needs the registration done in Setup, and is made once here to keep it out of the
  // measured calls.
  auto attribute = orv::ParseTransactionAttribute(
      orv::RegistrationStore::Default().FindByProgId("ORVPAIns.clsPaInfo")->transaction);
  Measure(state, clients, [&](int) {
    orv::CallArgs args = ArgsOf(which, e.dsn);
    // Each call creates its own object and context, so their cost is measured too. The scope must
    // stay alive until invoke has returned.
    orv::ObjectRef object = orv::CreateObject("ORVPAIns.clsPaInfo");
    orv::ObjectContextScope scope(attribute);
    orv::Variant result = object->invoke(method, orv::InvokeKind::Method, args);
    return result.is_object();
  });
}

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"method", "clients"});
  for (int which : {0, 1}) {
    for (int clients : {1, 4, 16}) b->Args({which, clients});
  }
  // The work happens on other threads or in the server process, so the CPU time of the benchmark's
  // own thread would say little; wall time is what counts.
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_InProcess)->Apply(Shapes);
BENCHMARK(BM_ThroughServer)->Apply(Shapes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Nothing was set up if no benchmark ran, for instance when a filter matched none. Otherwise the
  // server is stopped first, because deleting env also destroys the folder object holding its
  // files.
  if (env) {
    env->server.Stop();
    delete env;
  }
  return 0;
}
