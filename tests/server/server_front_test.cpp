// The server's front against clients that misbehave, on loopback: requests refused before
// their body, slow and idle clients, pipelined requests, the connection limits, the stop and
// reload signals, a second server on a port in use, the TLS suites it accepts and the
// static files. Each case runs against the real `orvpains serve` of this build, plain and
// TLS where the connection's kind matters; raw connections send exactly the bytes a case
// gives (tests/support/http_wire.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "db/demo_data.h"
#include "host/json.h"
#include "host/server/tokens.h"
#include "support/http_wire.h"
#include "support/server_process.h"
#include "support/temp_database.h"

extern char** environ;

namespace orvhost {
namespace {

namespace fs = std::filesystem;
using orvtest::Wire;
using orvtest::WireAnswer;

constexpr size_t kMaxBody = 65536;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text, int mode = 0600) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Waits (at most a minute) until `done` holds; false when it never did.
template <class F>
bool Eventually(F&& done) {
  for (int i = 0; i < 1200; ++i) {
    if (done()) return true;
    usleep(50000);
  }
  return false;
}

class ServerFront : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    dir_ = new orvtest::TempDir("orvfront");
    setenv("ORVPAINS_REGISTRY", dir_->File("registry").c_str(), 1);
    unsetenv("ORVPAINS_DSN");
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        dir_->File("key.pem") + " -out " + dir_->File("cert.pem") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make the test certificate";
    orv::demo::DemoOptions options;
    // An import of type 3 of about 100 KB, more than one chunk of an answer; a larger
    // database takes minutes to make under the sanitizers.
    options.employees = 80;
    orv::demo::CreateDemoDatabase(dir_->File("demo.db"), options);
    token_ =
        new std::string(server::AddToken(dir_->File("tokens"), "front", {"ORVPAIns.clsPaInfo"}));
    plain_ = new orvtest::ServerProcess();
    plain_->Start(Args(true, {}), dir_->File("plain.err"));
    tls_ = new orvtest::ServerProcess();
    tls_->Start(Args(false, {}), dir_->File("tls.err"));
  }
  static void TearDownTestSuite() {
    for (auto* s : {plain_, tls_}) {
      if (s) {
        EXPECT_EQ(s->Stop(), 0);
      }
      delete s;
    }
    plain_ = tls_ = nullptr;
    delete token_;
    delete dir_;
  }

  // The words of a server: plain HTTP or TLS, the suite's settings with those of `more`
  // (flag, value) in their place.
  static std::vector<std::string> Args(bool plain, const std::map<std::string, std::string>& more,
                                       const std::string& log = "") {
    std::map<std::string, std::string> settings = {
        {"--listen", "127.0.0.1:0"},
        {"--tokens", dir_->File("tokens")},
        {"--allow", "Driver=SQLite3;Database=" + dir_->File("demo.db")},
        {"--workers", "2"},
        {"--max-body-bytes", std::to_string(kMaxBody)},
        {"--header-timeout-seconds", "2"},
        {"--body-timeout-seconds", "120"},
        {"--idle-timeout-seconds", "120"},
        {"--max-connections-per-client", "16"},
        {"--access-log", log.empty() ? dir_->File(plain ? "plain.log" : "tls.log") : log},
    };
    if (!plain) {
      settings["--cert"] = dir_->File("cert.pem");
      settings["--key"] = dir_->File("key.pem");
    }
    for (const auto& [flag, value] : more) settings[flag] = value;
    std::vector<std::string> a;
    for (const auto& [flag, value] : settings) a.insert(a.end(), {flag, value});
    if (plain) a.push_back("--insecure-loopback");
    return a;
  }

  static std::string Dsn() { return orv::demo::SqliteDsn(dir_->File("demo.db")); }

  static std::string CallBody(const std::string& method, const std::vector<std::string>& args) {
    std::string s = "{\"progid\":\"ORVPAIns.clsPaInfo\",\"method\":" + JsonQuote(method) +
                    ",\"args\":[" + JsonQuote(Dsn());
    for (const auto& a : args) s += "," + JsonQuote(a);
    return s + "]}";
  }
  // A whole request for POST /v1/call.
  static std::string CallRequest(const std::string& body, bool close = false) {
    return "POST /v1/call HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + *token_ +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           (close ? "\r\nConnection: close" : "") + "\r\n\r\n" + body;
  }
  static std::string SmallCall() { return CallRequest(CallBody("GetYearList", {})); }
  static std::string BigCall() {
    return CallRequest(CallBody("GetImpPaInsDataRS", {"3", "2026", "3"}));
  }
  static constexpr const char* kHealth = "GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n";

  struct Kind {
    const char* name;
    orvtest::ServerProcess* server;
    bool tls;
  };
  static std::vector<Kind> Kinds() { return {{"plain", plain_, false}, {"tls", tls_, true}}; }

  static orvtest::TempDir* dir_;
  static std::string* token_;
  static orvtest::ServerProcess* plain_;
  static orvtest::ServerProcess* tls_;
};

orvtest::TempDir* ServerFront::dir_ = nullptr;
std::string* ServerFront::token_ = nullptr;
orvtest::ServerProcess* ServerFront::plain_ = nullptr;
orvtest::ServerProcess* ServerFront::tls_ = nullptr;

// Each request is sent without the rest of its body, and the connection kept open: the
// server must answer from what it has, and close (what follows cannot be read as requests).
TEST_F(ServerFront, RequestsItCannotTakeAreRefusedAtOnceBeforeTheirBodyOrToken) {
  const std::string post = "POST /v1/call HTTP/1.1\r\nHost: t\r\n";
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* label;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"a Content-Length beyond max_body_bytes, no token",
       post + "Content-Length: 10000000\r\n\r\n", 413},
      {"a Content-Length one past max_body_bytes",
       post + "Content-Length: " + std::to_string(kMaxBody + 1) + "\r\n\r\n", 413},
      {"a first chunk beyond max_body_bytes", chunked + "20000\r\n", 413},
      {"chunks that add up beyond max_body_bytes",
       chunked + "8000\r\n" + std::string(0x8000, 'x') + "\r\n8001\r\n", 413},
      {"Content-Length -1", post + "Content-Length: -1\r\n\r\n", 400},
      {"Content-Length 2^66", post + "Content-Length: 73786976294838206464\r\n\r\n", 400},
      {"a Content-Length no body can have", post + "Content-Length: 4611686018427387904\r\n\r\n",
       400},
      {"two different Content-Lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n",
       400},
      {"a Content-Length that is not a number", post + "Content-Length: 1e3\r\n\r\n", 400},
      {"chunk size -5", chunked + "-5\r\n", 400},
      {"chunk size 7fffffffffffffff", chunked + "7fffffffffffffff\r\n", 400},
      {"a chunk size beyond 64 bits", chunked + "10000000000000000\r\n", 400},
      {"a chunk size that is not hexadecimal", chunked + "zz\r\n", 400},
      {"a transfer coding other than chunked", post + "Transfer-Encoding: gzip\r\n\r\n", 400},
      {"chunked and a Content-Length",
       post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", 400},
      {"a header beyond 16 KiB", post + "X-Pad: " + std::string(20000, 'p') + "\r\n\r\n", 431},
      {"a request line that is not HTTP", "HELLO THERE\r\n\r\n", 400},
  };
  for (const Kind& k : Kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + ": " + c.label);
      Wire w(k.server->port(), k.tls);
      ASSERT_TRUE(w.Send(c.bytes));
      WireAnswer a = w.Read();
      EXPECT_EQ(a.status, c.status) << a.body;
      EXPECT_NE(a.body.find("\"error\""), std::string::npos) << a.body;
      EXPECT_EQ(a.Header("connection"), "close");
      EXPECT_TRUE(w.ClosedByServer());
    }
  }
  // The refusals are in the log, without a token.
  std::string log = ReadFile(dir_->File("plain.log"));
  EXPECT_NE(log.find("\"token\":null,\"progid\":\"\",\"method\":\"\",\"status\":413"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("refused: body too large"), std::string::npos);
  EXPECT_NE(log.find("refused: malformed HTTP"), std::string::npos);
}

// A client that streams a chunked body without end: the server answers 413 once the limit is
// passed and stops reading; the client finds the answer long before it has sent much more.
TEST_F(ServerFront, AnEndlessChunkedBodyIsCutOffOnceItPassesTheLimit) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    Wire w(k.server->port(), k.tls);
    ASSERT_TRUE(w.Send("POST /v1/call HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "1000\r\n" + std::string(0x1000, 'x') + "\r\n";
    size_t sent = 0;
    // At most 256 MiB, what the old front read whole.
    while (sent < (256u << 20) && !w.Readable()) {
      if (!w.Send(chunk)) break;
      sent += chunk.size();
    }
    WireAnswer a = w.Read();
    EXPECT_EQ(a.status, 413) << a.body;
    // The limit and what the sockets' buffers hold on the way; far from 256 MiB.
    EXPECT_LT(sent, 64u << 20);
  }
}

TEST_F(ServerFront, PipelinedRequestsAreAnsweredInOrder) {
  const std::string health = kHealth;
  const std::string small = SmallCall();
  const std::string big = BigCall();
  const std::string missing = "GET /nothing HTTP/1.1\r\nHost: t\r\n\r\n";
  // The answers of each request alone.
  std::map<std::string, WireAnswer> alone;
  for (const auto& r : {health, small, big, missing}) {
    Wire w(plain_->port(), false);
    ASSERT_TRUE(w.Send(r));
    alone[r] = w.Read();
    ASSERT_TRUE(alone[r].complete);
  }
  ASSERT_EQ(alone[big].status, 200);
  ASSERT_GT(alone[big].body.size(), 65536u);  // more than one chunk
  struct Case {
    const char* label;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {"health, then a call", {health, small}},
      {"a call, then health", {small, health}},
      {"a large answer, then a small one", {big, small}},
      {"three calls", {small, big, small}},
      {"a refused request between two calls", {small, missing, small}},
  };
  for (const Kind& k : Kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.name) + ": " + c.label);
      Wire w(k.server->port(), k.tls);
      std::string all;
      for (const auto& r : c.requests) all += r;
      ASSERT_TRUE(w.Send(all));
      for (size_t i = 0; i < c.requests.size(); ++i) {
        WireAnswer a = w.Read();
        const WireAnswer& expected = alone[c.requests[i]];
        EXPECT_EQ(a.status, expected.status) << "answer " << i;
        EXPECT_TRUE(a.complete) << "answer " << i;
        EXPECT_EQ(a.body, expected.body) << "answer " << i;
      }
    }
  }
}

// Idle connections and clients that send a byte at a time, from other addresses, while a
// client on 127.0.0.1 probes the health and calls: every probe and call is answered.
TEST_F(ServerFront, SlowAndIdleClientsDoNotStarveHealthOrCalls) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    std::vector<std::unique_ptr<Wire>> idle;
    for (int i = 0; i < 150; ++i) {
      idle.push_back(
          std::make_unique<Wire>(k.server->port(), false, "127.0.1." + std::to_string(2 + i % 15)));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> slow_cut_off{0};
    std::vector<std::thread> slow;
    for (int i = 0; i < 30; ++i) {
      slow.emplace_back([&, i] {
        Wire w(k.server->port(), k.tls, "127.0.2." + std::to_string(2 + i % 10));
        // The request line at once, then the rest of the header a byte at a time.
        std::string header = "Host: t\r\nX-Pad: " + std::string(200, 'p') + "\r\n\r\n";
        bool sent = w.Send("GET /v1/health HTTP/1.1\r\n");
        for (size_t j = 0; sent && j < header.size() && !stop && !w.Readable(); ++j) {
          sent = w.Send(std::string_view(&header[j], 1));
          usleep(50000);
        }
        // The header deadline passes long before the header is whole: the server answers
        // 408 and closes (or only closes, should the machine be so slow that nothing had
        // arrived by then).
        WireAnswer a = w.Read();
        if (a.status == 408 || (a.status == 0 && w.ClosedByServer())) ++slow_cut_off;
      });
    }
    int healthy = 0, called = 0;
    for (int i = 0; i < 10; ++i) {
      Wire probe(k.server->port(), k.tls);
      ASSERT_TRUE(probe.Send(kHealth));
      if (probe.Read().status == 200) ++healthy;
      Wire call(k.server->port(), k.tls);
      ASSERT_TRUE(call.Send(SmallCall()));
      if (call.Read().status == 200) ++called;
    }
    EXPECT_EQ(healthy, 10);
    EXPECT_EQ(called, 10);
    stop = true;
    for (auto& t : slow) t.join();
    EXPECT_EQ(slow_cut_off.load(), 30);
    // Idle connections are closed at the header deadline.
    EXPECT_TRUE(idle.front()->ClosedByServer());
    EXPECT_TRUE(idle.back()->ClosedByServer());
  }
  EXPECT_NE(ReadFile(dir_->File("tls.log")).find("refused: header too slow"), std::string::npos);
}

TEST_F(ServerFront, ConnectionsBeyondTheLimitsAreClosedAndTheOldestIdleOneMakesRoom) {
  orvtest::ServerProcess limited;
  ASSERT_NO_THROW(limited.Start(Args(true,
                                     {{"--header-timeout-seconds", "600"},
                                      {"--max-connections", "24"},
                                      {"--max-connections-per-client", "8"}},
                                     dir_->File("limited.log")),
                                dir_->File("limited.err")));
  // Per client address: the ninth from one address is closed at once, the eight stay.
  std::vector<std::unique_ptr<Wire>> held;
  for (int i = 0; i < 8; ++i) {
    held.push_back(std::make_unique<Wire>(limited.port(), false, "127.0.3.2"));
  }
  Wire ninth(limited.port(), false, "127.0.3.2");
  EXPECT_TRUE(ninth.ClosedByServer());
  for (auto& w : held) EXPECT_FALSE(w->Readable());
  // Another address is served meanwhile.
  {
    Wire probe(limited.port(), false, "127.0.3.3");
    ASSERT_TRUE(probe.Send(kHealth));
    EXPECT_EQ(probe.Read().status, 200);
  }
  // In all: 24 held; a new client makes the oldest idle connection close.
  for (int i = 0; i < 16; ++i) {
    held.push_back(
        std::make_unique<Wire>(limited.port(), false, "127.0.3." + std::to_string(10 + i)));
  }
  for (int i = 0; i < 3; ++i) {
    Wire probe(limited.port(), false);
    ASSERT_TRUE(probe.Send(kHealth));
    EXPECT_EQ(probe.Read().status, 200) << "probe " << i;
  }
  EXPECT_TRUE(held[0]->ClosedByServer());
  // The newest stay.
  for (size_t i = held.size() - 8; i < held.size(); ++i) EXPECT_FALSE(held[i]->Readable()) << i;
  EXPECT_EQ(limited.Stop(), 0);
}

// Another program holding the database exclusively (the sqlite3 tool in a transaction), so
// that a call waits for it as long as the test likes.
class DatabaseLock {
 public:
  explicit DatabaseLock(const std::string& db) {
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::string path = db;
    char* argv[] = {const_cast<char*>("sqlite3"), path.data(), nullptr};
    if (posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv, environ) != 0) {
      throw std::runtime_error("cannot start sqlite3");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    std::string lock = "BEGIN EXCLUSIVE;\nSELECT 'lo' || 'cked';\n";
    if (write(in_, lock.data(), lock.size()) != static_cast<ssize_t>(lock.size())) {
      throw std::runtime_error("cannot talk to sqlite3");
    }
    std::string seen;
    while (seen.find("locked") == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      char buf[64];
      ssize_t n = poll(&p, 1, 60000) > 0 ? read(out_, buf, sizeof buf) : 0;
      if (n <= 0) throw std::runtime_error("sqlite3 did not take the lock");
      seen.append(buf, static_cast<size_t>(n));
    }
  }
  ~DatabaseLock() { Release(); }
  void Release() {
    if (pid_ <= 0) return;
    close(in_);  // sqlite3 ends, and its lock with it
    close(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

// Sends `request` on a new connection until its call holds the only call place of the
// server (one worker, one place) and returns that connection, or nullptr. A probe of no
// method, which fails at once where it runs, tells: it is refused as busy while the place
// is held. The probe may overtake the call, which is then refused itself: sent again.
std::unique_ptr<Wire> HoldThePlace(int port, bool tls, const std::string& request,
                                   const std::string& probe) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    auto holder = std::make_unique<Wire>(port, tls);
    if (!holder->Send(request)) return nullptr;
    for (int i = 0; i < 100 && !holder->Readable(); ++i) {
      Wire p(port, tls);
      if (!p.Send(probe)) return nullptr;
      WireAnswer a = p.Read();
      if (a.status == 503 && a.body.find("busy") != std::string::npos) {
        if (!holder->Readable()) return holder;
        break;
      }
      usleep(20000);
    }
  }
  return nullptr;
}

// The stop keeps its promises: a call in flight when SIGTERM comes finishes and its answer
// goes out whole, new calls meanwhile get 503, the log says what was sent, and the server
// ends with 0.
TEST_F(ServerFront, SigtermFinishesTheCallInFlightAndLogsWhatWasSent) {
  for (bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "tls");
    std::string log = dir_->File(plain ? "stop-plain.log" : "stop-tls.log");
    orvtest::ServerProcess stopping;
    ASSERT_NO_THROW(
        stopping.Start(Args(plain, {{"--workers", "1"}, {"--max-concurrent-calls", "1"}}, log),
                       dir_->File("stop.err")));
    WireAnswer expected;
    {
      Wire w(stopping.port(), !plain);
      ASSERT_TRUE(w.Send(BigCall()));
      expected = w.Read();
      ASSERT_EQ(expected.status, 200);
    }
    auto lock = std::make_unique<DatabaseLock>(dir_->File("demo.db"));
    std::unique_ptr<Wire> waiting =
        HoldThePlace(stopping.port(), !plain, BigCall(), CallRequest(CallBody("NoSuchMethod", {})));
    ASSERT_NE(waiting, nullptr);
    kill(stopping.pid(), SIGTERM);
    // The server drains: health says so, and a new call is refused.
    EXPECT_TRUE(Eventually([&] {
      Wire probe(stopping.port(), !plain);
      return probe.Send(kHealth) && probe.Read().status == 503;
    }));
    {
      Wire late(stopping.port(), !plain);
      ASSERT_TRUE(late.Send(SmallCall()));
      WireAnswer refused = late.Read();
      EXPECT_EQ(refused.status, 503) << refused.body;
      EXPECT_NE(refused.body.find("stopping"), std::string::npos) << refused.body;
    }
    lock->Release();
    WireAnswer a = waiting->Read();
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.complete);
    EXPECT_EQ(a.body, expected.body);
    EXPECT_EQ(stopping.Stop(), 0);
    // Both big calls are logged whole with the bytes the client read; the late one refused.
    std::string text = ReadFile(log);
    int whole = 0, refused = 0;
    for (const std::string& line : Lines(text)) {
      if (line.find("\"status\":200,") != std::string::npos &&
          line.find("\"bytes\":" + std::to_string(a.raw_bytes) + ",") != std::string::npos &&
          line.find("\"outcome\":\"ok\"") != std::string::npos) {
        ++whole;
      }
      if (line.find("\"status\":503,") != std::string::npos &&
          line.find("refused: stopping") != std::string::npos) {
        ++refused;
      }
    }
    EXPECT_EQ(whole, 2) << text << "read " << a.raw_bytes;
    EXPECT_EQ(refused, 1) << text;
  }
}

// A client that leaves before its answer has gone out: the log says "aborted", never "ok".
TEST_F(ServerFront, AnAnswerTheClientLeftIsLoggedAsAbortedWithTheBytesSent) {
  for (bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain" : "tls");
    std::string log = dir_->File(plain ? "left-plain.log" : "left-tls.log");
    orvtest::ServerProcess server;
    ASSERT_NO_THROW(
        server.Start(Args(plain, {{"--workers", "1"}, {"--max-concurrent-calls", "1"}}, log),
                     dir_->File("left.err")));
    {
      DatabaseLock lock(dir_->File("demo.db"));
      std::unique_ptr<Wire> leaving =
          HoldThePlace(server.port(), !plain, BigCall(), CallRequest(CallBody("NoSuchMethod", {})));
      ASSERT_NE(leaving, nullptr);
      leaving->Abort();
    }
    std::string line;
    ASSERT_TRUE(Eventually([&] {
      for (const std::string& l : Lines(ReadFile(log))) {
        if (l.find("GetImpPaInsDataRS") != std::string::npos &&
            l.find("refused: busy") == std::string::npos) {
          line = l;
        }
      }
      return !line.empty();
    }));
    EXPECT_NE(line.find("\"status\":200,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"bytes\":0,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"outcome\":\"aborted: the client left\""), std::string::npos) << line;
    EXPECT_EQ(server.Stop(), 0) << ReadFile(dir_->File("left.err"));
  }
}

TEST_F(ServerFront, SighupReadsTheTokensAgainAndKillsNoCall) {
  orvtest::ServerProcess server;
  std::string err = dir_->File("hup.err");
  ASSERT_NO_THROW(server.Start(Args(false, {}, dir_->File("hup.log")), err));
  std::atomic<int> answered{0};
  std::atomic<bool> started{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&] {
      Wire w(server.port(), true);
      for (int i = 0; i < 20; ++i) {
        if (!w.Send(SmallCall())) return;
        if (w.Read().status == 200) ++answered;
        started = true;
      }
    });
  }
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  for (int i = 0; i < 3; ++i) {
    kill(server.pid(), SIGHUP);
    usleep(20000);
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), 80);
  Wire probe(server.port(), true);
  ASSERT_TRUE(probe.Send(kHealth));
  EXPECT_EQ(probe.Read().status, 200);
  EXPECT_TRUE(Eventually([&] { return ReadFile(err).find("SIGHUP") != std::string::npos; }));
  EXPECT_NE(ReadFile(err).find(dir_->File("tokens")), std::string::npos) << ReadFile(err);
  EXPECT_EQ(server.Stop(), 0);
}

// Runs "orvpains serve ARGS" to its end; its exit status and standard error.
std::pair<int, std::string> ServeToEnd(const std::vector<std::string>& args,
                                       const std::string& err_file) {
  std::vector<std::string> words = {orvtest::ServerProcess::DefaultExe(), "serve"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {-1, "cannot start"};
  int status = 0;
  bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return {-1, "still running: " + ReadFile(err_file)};
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(err_file)};
}

TEST_F(ServerFront, ASecondServerOnAPortInUseSaysSoAndEndsWith1) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> args =
        Args(!k.tls, {{"--listen", "127.0.0.1:" + std::to_string(k.server->port())}});
    auto [rc, err] = ServeToEnd(args, dir_->File("second.err"));
    EXPECT_EQ(rc, 1) << err;
    EXPECT_NE(err.find("address already in use"), std::string::npos) << err;
    EXPECT_EQ(err.find("serving on"), std::string::npos) << err;
    // Every call still reaches the first server.
    for (int i = 0; i < 5; ++i) {
      Wire w(k.server->port(), k.tls);
      ASSERT_TRUE(w.Send(kHealth));
      EXPECT_EQ(w.Read().status, 200);
    }
  }
}

TEST_F(ServerFront, Tls12OffersOnlyForwardSecretAeadSuitesAndTls13) {
  struct Case {
    const char* offer;  // the client's options
    bool accepted;
  };
  const Case cases[] = {
      {"-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
      {"-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384", true},
      {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
      {"-tls1_3", true},
      {"-tls1_2 -cipher AES128-SHA@SECLEVEL=0", false},               // static RSA, CBC
      {"-tls1_2 -cipher AES256-GCM-SHA384@SECLEVEL=0", false},        // static RSA
      {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA@SECLEVEL=0", false},     // CBC
      {"-tls1_2 -cipher ECDHE-RSA-AES256-SHA384@SECLEVEL=0", false},  // CBC
      {"-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256@SECLEVEL=0", false},
      {"-tls1_2 -cipher DES-CBC3-SHA@SECLEVEL=0", false},
      {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offer);
    std::string cmd =
        "timeout 30 openssl s_client -connect 127.0.0.1:" + std::to_string(tls_->port()) + " " +
        c.offer + " -servername localhost </dev/null 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    bool agreed = out.find("Cipher is (NONE)") == std::string::npos &&
                  out.find("Cipher is ") != std::string::npos;
    EXPECT_EQ(agreed, c.accepted) << out.substr(0, 2000);
  }
}

TEST_F(ServerFront, StaticFilesAreServedWithTheirTypeAndNeverFromOutsideTheirDirectory) {
  fs::path root = dir_->File("pages");
  fs::create_directories(root / "js");
  WriteFile((root / "index.html").string(), "<!doctype html><title>x</title>", 0644);
  WriteFile((root / "js" / "app.js").string(), "export const x = 1;\n", 0644);
  WriteFile((root / "style.css").string(), "body{}", 0644);
  WriteFile((root / ".hidden.js").string(), "secret", 0644);
  WriteFile((root / "notes.bin").string(), "binary", 0644);
  WriteFile(dir_->File("outside.js"), "outside", 0644);
  fs::create_symlink(dir_->File("outside.js"), root / "link.js");
  orvtest::ServerProcess pages;
  ASSERT_NO_THROW(
      pages.Start(Args(true, {{"--static-dir", root.string()}}), dir_->File("pages.err")));
  struct Case {
    const char* target;
    int status;
    const char* type;
    const char* body;
  };
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8", "<!doctype html><title>x</title>"},
      {"/index.html", 200, "text/html; charset=utf-8", "<!doctype html><title>x</title>"},
      {"/js/app.js", 200, "text/javascript; charset=utf-8", "export const x = 1;\n"},
      {"/style.css?v=2", 200, "text/css; charset=utf-8", "body{}"},
      {"/js/", 404, nullptr, nullptr},
      {"/../outside.js", 404, nullptr, nullptr},
      {"/js/../../outside.js", 404, nullptr, nullptr},
      {"/%2e%2e/outside.js", 404, nullptr, nullptr},
      {"/.hidden.js", 404, nullptr, nullptr},
      {"/link.js", 404, nullptr, nullptr},
      {"/notes.bin", 404, nullptr, nullptr},
      {"/js//app.js", 404, nullptr, nullptr},
      {"/js\\app.js", 404, nullptr, nullptr},
      {"/missing.js", 404, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Wire w(pages.port(), false);
    ASSERT_TRUE(w.Send(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: t\r\n\r\n"));
    WireAnswer a = w.Read();
    EXPECT_EQ(a.Header("x-content-type-options"), "nosniff");
    if (c.status != 200) {
      // Not served: not found, or a target the parser already refuses.
      EXPECT_TRUE(a.status == 404 || a.status == 400) << a.status << " " << a.body;
      EXPECT_EQ(a.body.find("outside"), std::string::npos);
      EXPECT_EQ(a.body.find("secret"), std::string::npos);
      continue;
    }
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.Header("content-type"), c.type);
    EXPECT_EQ(a.body, c.body);
    std::string csp = a.Header("content-security-policy");
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << csp;
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << csp;
  }
  // HEAD gives the headers of GET and no body; the calls are still served beside the pages.
  Wire w(pages.port(), false);
  ASSERT_TRUE(w.Send("HEAD / HTTP/1.1\r\nHost: t\r\n\r\n" + SmallCall()));
  WireAnswer head = w.Read(true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("content-length"), "31");
  EXPECT_EQ(w.Read().status, 200);
  EXPECT_EQ(pages.Stop(), 0);
}

}  // namespace
}  // namespace orvhost
