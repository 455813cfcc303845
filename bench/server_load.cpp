// `orvpains serve` under connections that do not go away: 1,000 idle TCP connections and
// 100 clients that send a request header a byte a second, held for 60 seconds (a
// connection the server closes is opened again at once), while a prober asks /v1/health
// twice a second on a new TLS connection and a caller makes small calls (GetInsTypeList) on
// a kept-alive one. Reports every probe's time, the calls' median and 99th percentile against
// the same calls with the server unloaded, the server's largest resident memory and the
// core count. The goals: every probe answered within 1 s, the calls' p99 within 2x
// unloaded, the server under 100 MB. Beforehand, unloaded, it times the first byte and
// the whole answer of an import of type 3 of about 18,000 rows (a database of
// --import-employees, default 2,000; 0 leaves it out).
//
//   bench_server_load [--seconds N] [--idle N] [--slow N] [--import-employees N]
//
// The clients come from other loopback addresses than the prober and the caller
// (127.0.1.x and 127.0.2.x), as other hosts would, so the per-address limit does not refuse
// them; the server runs with its default limits and deadlines.
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "db/demo_data.h"
#include "host/json.h"
#include "host/server/tokens.h"
#include "tests/support/http_wire.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_database.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double At(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct Setup {
  orvtest::TempDir dir{"orvbench-load"};
  orvtest::ServerProcess server;
  std::string token, dsn, ca;
};

// Small calls on one kept-alive connection; the latency of each in ms (-1: failed).
std::vector<double> Calls(Setup& s, int count, const std::atomic<bool>* stop = nullptr) {
  httplib::Client client(s.server.url());
  client.set_ca_cert_path(s.ca.c_str());
  client.enable_server_certificate_verification(true);
  client.set_bearer_token_auth(s.token.c_str());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(30, 0);
  const std::string body =
      "{\"progid\":\"ORVPAIns.clsPaInfo\",\"method\":\"GetInsTypeList\","
      "\"args\":[" +
      orvhost::JsonQuote(s.dsn) + "]}";
  std::vector<double> out;
  for (int i = 0; (count < 0 || i < count) && !(stop && *stop); ++i) {
    Clock::time_point t0 = Clock::now();
    auto r = client.Post("/v1/call", body, "application/json");
    out.push_back(r && r->status == 200 ? Ms(Clock::now() - t0) : -1);
    if (count < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return out;
}

// One health probe on a new TLS connection: its time in ms, or -1 without an answer.
double Probe(Setup& s) {
  Clock::time_point t0 = Clock::now();
  try {
    orvtest::Wire w(s.server.port(), true, "127.0.0.1", 0, 10);
    if (!w.Send("GET /v1/health HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")) return -1;
    if (w.Read().status != 200) return -1;
  } catch (const std::exception&) {
    return -1;
  }
  return Ms(Clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60, idle_count = 1000, slow_count = 100, import_employees = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    int v = std::atoi(argv[i + 1]);
    if (flag == "--seconds")
      seconds = v;
    else if (flag == "--idle")
      idle_count = v;
    else if (flag == "--slow")
      slow_count = v;
    else if (flag == "--import-employees")
      import_employees = v;
    else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--idle N] [--slow N] [--import-employees N]\n",
                   argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);

  Setup s;
  setenv("ORVPAINS_REGISTRY", s.dir.File("registry").c_str(), 1);
  s.ca = s.dir.File("cert.pem");
  std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      s.dir.File("key.pem") + " -out " + s.ca + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return 1;
  orv::demo::DemoOptions options;
  options.employees = 200;
  orv::demo::CreateDemoDatabase(s.dir.File("demo.db"), options);
  s.dsn = orv::demo::SqliteDsn(s.dir.File("demo.db"));
  s.token = orvhost::server::AddToken(s.dir.File("tokens"), "load", {"ORVPAIns.clsPaInfo"});
  if (import_employees > 0) {
    orv::demo::DemoOptions big;
    big.employees = import_employees;
    orv::demo::CreateDemoDatabase(s.dir.File("import.db"), big);
  }
  s.server.Start(
      {"--listen", "127.0.0.1:0", "--cert", s.ca, "--key", s.dir.File("key.pem"), "--tokens",
       s.dir.File("tokens"), "--allow", "Driver=SQLite3;Database=" + s.dir.File("demo.db"),
       "--allow", "Driver=SQLite3;Database=" + s.dir.File("import.db"), "--access-log",
       s.dir.File("access.log")},
      s.dir.File("serve.err"));
  const unsigned cores = std::thread::hardware_concurrency();

  // The import: the first byte and the whole answer, medians of 5.
  std::vector<double> first, whole;
  size_t import_bytes = 0;
  if (import_employees > 0) {
    const std::string body =
        "{\"progid\":\"ORVPAIns.clsPaInfo\",\"method\":\"GetImpPaInsDataRS\","
        "\"args\":[" +
        orvhost::JsonQuote(orv::demo::SqliteDsn(s.dir.File("import.db"))) +
        ",\"3\",\"2026\",\"3\"]}";
    const std::string request = "POST /v1/call HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " +
                                s.token + "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    for (int i = 0; i < 6; ++i) {
      orvtest::Wire w(s.server.port(), true);
      Clock::time_point t0 = Clock::now();
      w.Send(request);
      w.ReadSome(1);
      Clock::time_point t1 = Clock::now();
      orvtest::WireAnswer a = w.Read();
      Clock::time_point t2 = Clock::now();
      if (i == 0) continue;  // the first loads the profile and warms the caches
      first.push_back(Ms(t1 - t0));
      whole.push_back(Ms(t2 - t0));
      import_bytes = a.body.size();
    }
  }

  // Unloaded.
  Calls(s, 20);
  std::vector<double> quiet = Calls(s, 300);
  std::vector<double> quiet_probes;
  for (int i = 0; i < 20; ++i) quiet_probes.push_back(Probe(s));
  long rss_quiet = RssKb(s.server.pid());

  // Loaded.
  std::atomic<bool> stop{false};
  std::atomic<long> rss_max{0};
  std::atomic<int> idle_open{0}, idle_reopened{0}, slow_open{0}, slow_refused{0};
  std::atomic<int> idle_min{idle_count};
  std::thread idle([&] {
    std::vector<std::unique_ptr<orvtest::Wire>> conns(static_cast<size_t>(idle_count));
    auto open = [&](size_t i) {
      try {
        conns[i] = std::make_unique<orvtest::Wire>(s.server.port(), false,
                                                   "127.0.1." + std::to_string(2 + i % 25));
      } catch (const std::exception&) {
        conns[i].reset();
      }
    };
    for (size_t i = 0; i < conns.size(); ++i) open(i);
    while (!stop) {
      int n = 0;
      for (size_t i = 0; i < conns.size(); ++i) {
        if (conns[i] && conns[i]->Readable()) {
          conns[i].reset();  // closed by the server: opened again
          ++idle_reopened;
        }
        if (!conns[i]) open(i);
        if (conns[i]) ++n;
      }
      idle_open = n;
      if (n < idle_min) idle_min = n;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::vector<std::thread> slow;
  for (int c = 0; c < slow_count; ++c) {
    slow.emplace_back([&, c] {
      const std::string header =
          "GET /v1/health HTTP/1.1\r\nHost: t\r\nX-Pad: " + std::string(4096, 'p') + "\r\n\r\n";
      while (!stop) {
        try {
          orvtest::Wire w(s.server.port(), true, "127.0.2." + std::to_string(2 + c % 10), 0, 5);
          ++slow_open;
          for (size_t i = 0; i < header.size() && !stop; ++i) {
            if (w.Readable() || !w.Send(std::string_view(&header[i], 1))) break;
            for (int t = 0; t < 10 && !stop && !w.Readable(); ++t) {
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
          }
          --slow_open;
          if (!stop) ++slow_refused;
        } catch (const std::exception&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }
    });
  }
  std::thread memory([&] {
    while (!stop) {
      long kb = RssKb(s.server.pid());
      if (kb > rss_max) rss_max = kb;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  // Let the connections build up before measuring.
  std::this_thread::sleep_for(std::chrono::seconds(std::min(3, seconds)));
  std::vector<double> loaded;
  std::thread caller([&] { loaded = Calls(s, -1, &stop); });
  std::vector<double> probes;
  int slow_seen_min = slow_count;
  Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    probes.push_back(Probe(s));
    slow_seen_min = std::min(slow_seen_min, slow_open.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  int idle_held = idle_open.load(), idle_least = idle_min.load();
  stop = true;
  caller.join();
  idle.join();
  for (auto& t : slow) t.join();
  memory.join();
  int rc = s.server.Stop();

  int probe_failed = 0, probe_slow = 0;
  double probe_max = 0;
  for (double p : probes) {
    if (p < 0)
      ++probe_failed;
    else if (p > 1000)
      ++probe_slow;
    probe_max = std::max(probe_max, p);
  }
  int call_failed = static_cast<int>(std::count(loaded.begin(), loaded.end(), -1.0));
  loaded.erase(std::remove(loaded.begin(), loaded.end(), -1.0), loaded.end());
  const double p99_quiet = At(quiet, 0.99), p99_loaded = At(loaded, 0.99);
  std::printf("cores: %u\n", cores);
  if (!first.empty()) {
    std::printf(
        "import of type 3 (%d employees, %zu bytes): first byte %.1f ms of %.1f ms (%.0f %%)\n",
        import_employees, import_bytes, At(first, 0.5), At(whole, 0.5),
        100 * At(first, 0.5) / At(whole, 0.5));
  }
  std::printf(
      "held for %d s: idle connections %d (least %d, %d closed by the server and "
      "opened again), slow clients %d (least %d held, %d cut off by the header deadline)\n",
      seconds, idle_held, idle_least, idle_reopened.load(), slow_count, slow_seen_min,
      slow_refused.load());
  std::printf("health unloaded: median %.2f ms, max %.2f ms\n", At(quiet_probes, 0.5),
              At(quiet_probes, 1.0));
  std::printf(
      "health loaded: %zu probes, %d unanswered, %d over 1 s, median %.2f ms, max %.2f ms\n",
      probes.size(), probe_failed, probe_slow, At(probes, 0.5), probe_max);
  std::printf("small call unloaded: %zu calls, p50 %.3f ms, p99 %.3f ms\n", quiet.size(),
              At(quiet, 0.5), p99_quiet);
  std::printf("small call loaded: %zu calls (%d failed), p50 %.3f ms, p99 %.3f ms (%.2fx)\n",
              loaded.size(), call_failed, At(loaded, 0.5), p99_loaded,
              p99_quiet > 0 ? p99_loaded / p99_quiet : 0);
  std::printf("server memory: %.1f MB unloaded, %.1f MB at most under load\n", rss_quiet / 1024.0,
              rss_max / 1024.0);
  bool met = probe_failed == 0 && probe_slow == 0 && call_failed == 0 &&
             p99_loaded <= 2 * p99_quiet && rss_max < 100 * 1024 && rc == 0;
  std::printf(
      "goals %s (every probe within 1 s, p99 within 2x, under 100 MB; the server ended with %d)\n",
      met ? "met" : "NOT met", rc);
  return met ? 0 : 1;
}
