// The server end to end over loopback: `orvpains serve` started as a child process with a
// certificate made by the test, called with the host's own remote client and with plain
// HTTPS requests, answers compared with the same calls run in-process.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "db/demo_data.h"
#include "host/host.h"
#include "host/json.h"
#include "host/server/tokens.h"
#include "support/server_process.h"
#include "support/temp_database.h"

// Each test compares what a caller of the server sees with what the same call gives in this
// process, or checks the status and body of a raw HTTPS reply. The fixture sets up one temporary
// directory, demo database, token file and server for the whole suite, and the tests reach that
// server through RunHost with command-line words or through Post with a body built by Body. As all
// of this state is shared, a test that saves a scheme or adds a token takes it out again. Tests
// that stop, starve or compare servers start further processes from the same configuration file,
// with their own port and logs.
extern char** environ;

namespace orvhost {
namespace {

namespace fs = std::filesystem;

// Put into connect strings and then searched for in replies and in the access log, so it must be a
// text that has no other reason to turn up there.
constexpr const char* kPassword = "hunter22";

struct Outcome {
  int rc = -1;
  std::string out, err;
};

struct Reply {
  int status = 0;  // 0: no answer at all (connection refused or broken)
  std::string body;
};

// Runs the command line inside this process and keeps its streams apart as strings. With --server
// among the words only the server side is another process; the remote client's own output is still
// caught here.
Outcome RunHost(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Outcome o;
  o.rc = orvhost::Run(args, out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

// A file that cannot be opened reads as an empty string, not as an error, which lets a test poll a
// log that may not exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode keeps NUL and non-UTF-8 bytes as they are, which the latin1 scheme needs. Nothing is
// appended to the text, so a token file holds exactly the token and Token can hand it back
// unchanged.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  chmod(path.c_str(), 0600);
}

// The JSON body of a call.
std::string Body(const std::string& prog_id, const std::string& method,
                 const std::vector<std::string>& args) {
  std::string s =
      "{\"progid\":" + JsonQuote(prog_id) + ",\"method\":" + JsonQuote(method) + ",\"args\":[";
  // The arguments are all sent as JSON strings, numbers too: {"1", "2025"} becomes ["1","2025"],
  // and an empty list becomes []. Bodies that need another argument type are written by hand in
  // the tests.
  for (size_t i = 0; i < args.size(); ++i) s += (i ? "," : "") + JsonQuote(args[i]);
  return s + "]}";
}

// GoogleTest makes a new fixture object for each test, so what has to outlive one test is static.
// The two pointers are filled and freed by the suite hooks, not by constructors.
class ServerEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A server may close a connection while a request is still being sent.
    signal(SIGPIPE, SIG_IGN);
    // Must come first: Cert, Dsn and Token all build their paths from this directory.
    dir_ = new orvtest::TempDir("orvserve");
    // Both variables are settled before any host code runs here and before the server is started,
    // so the settings of whoever runs the tests do not leak in.
    setenv("ORVPAINS_REGISTRY", dir_->File("registry").c_str(), 1);
    unsetenv("ORVPAINS_DSN");
    // The certificate is self-signed, so the same file serves as the server's certificate and as
    // the CA file of the clients. The alternative names hold the loopback address and localhost
    // because clients check the name they connect to against them, and -nodes leaves the key
    // without a passphrase nobody could type in.
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
        "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        Cert("key") + " -out " + Cert("cert") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make the test certificate";
    orv::demo::DemoOptions options;
    options.employees = 6;
    orv::demo::CreateDemoDatabase(dir_->File("demo.db"), options);
    std::string tokens = dir_->File("tokens");
    // AddToken records the token in the shared token file and returns its text, which is kept in a
    // file of its own for the callers. "full" may use both program ids; "info" lacks the updating
    // one, which the 403 case for missing rights relies on.
    WriteFile(dir_->File("full.tok"),
              server::AddToken(tokens, "full", {"ORVPAIns.clsPaInfo", "ORVPAIns.clsPaUpdate"}));
    WriteFile(dir_->File("info.tok"), server::AddToken(tokens, "info", {"ORVPAIns.clsPaInfo"}));
    // The file's listen address is overridden by the flag.
    WriteFile(dir_->File("serve.json"),
              "{\"listen\": \"127.0.0.1:1\", \"cert\": " + JsonQuote(Cert("cert")) +
                  ", \"key\": " + JsonQuote(Cert("key")) + ", \"tokens\": " + JsonQuote(tokens) +
                  ", \"allow\": [" + JsonQuote("Driver=SQLite3;Database=" + dir_->File("demo.db")) +
                  ", \"Server=127.0.0.1;Port=1;Database=Payroll\"], \"workers\": 4,"
                  " \"max_body_bytes\": 65536}");
    server_ = new orvtest::ServerProcess();
    // Port 0 lets the system pick a free port, so more servers can run from the same configuration
    // beside this one. The tests ask the process object for the resulting address.
    server_->Start({"--config", dir_->File("serve.json"), "--listen", "127.0.0.1:0", "--access-log",
                    dir_->File("access.log")},
                   dir_->File("serve.err"));
  }
  static void TearDownTestSuite() {
    // The pointer is still null if setup returned early at the certificate step. The server is
    // stopped before the directory goes, since its files are in there and its error output is read
    // for the failure message.
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << ReadFile(dir_->File("serve.err"));
    }
    delete server_;
    server_ = nullptr;
    delete dir_;
  }

  static std::string Cert(const std::string& which) { return dir_->File(which + ".pem"); }
  // The language travels inside the property string, so one database can be asked in several
  // languages at the same time.
  static std::string Dsn(const std::string& lang = "CHS") {
    return orv::demo::SqliteDsn(dir_->File("demo.db"), lang);
  }
  static std::string Token(const std::string& name) {
    std::string t = ReadFile(dir_->File(name + ".tok"));
    return t;
  }

  // Makes a new client for each request. No answer at all comes back as status 0, which no HTTP
  // reply can have, and the shutdown test uses it to see that the server is gone. An empty token
  // sends no authorization header.
  static Reply Post(const orvtest::ServerProcess& server, const std::string& body,
                    const std::string& token, const std::string& path = "/v1/call") {
    httplib::Client client(server.url());
    client.set_ca_cert_path(Cert("cert").c_str());
    client.enable_server_certificate_verification(true);
    // The client's own 5-second read limit would take a call slowed by a loaded machine for
    // a server that is gone.
    client.set_read_timeout(120, 0);
    if (!token.empty()) client.set_bearer_token_auth(token.c_str());
    httplib::Result r = client.Post(path.c_str(), body, "application/json");
    return r ? Reply{r->status, r->body} : Reply{};
  }

  // The same words run here and through the server; both outcomes.
  static std::pair<Outcome, Outcome> Both(std::vector<std::string> words) {
    // The local run comes first, so whatever it changes in the database is already there for the
    // remote run. A saving call passed here therefore happens twice under the same name and has to
    // succeed both times.
    Outcome local = RunHost(words);
    words.insert(words.end(), {"--server", server_->url(), "--token-file", dir_->File("full.tok"),
                               "--ca-cert", Cert("cert")});
    return {local, RunHost(words)};
  }

  static orvtest::TempDir* dir_;
  static orvtest::ServerProcess* server_;
};

orvtest::TempDir* ServerEndToEnd::dir_ = nullptr;
orvtest::ServerProcess* ServerEndToEnd::server_ = nullptr;

TEST_F(ServerEndToEnd, EveryPublicMethodAnswersRemotelyAsInProcess) {
  const std::string info = "ORVPAIns.clsPaInfo";
  // The in-process result is the yardstick, so no expected texts are written down. The list mixes
  // plain calls with a year that is not a number, a named argument and a scheme that does not
  // exist; 12 calls in 3 formats make 36 pairs.
  const std::vector<std::vector<std::string>> calls = {
      {"GetImpPaInsDataRS", "1", "2025", "3"},
      {"GetImpPaInsDataRS", "2", "2025", "3"},
      {"GetImpPaInsDataRS", "3", "2025", "3"},
      {"GetImpPaInsDataRS", "1", "abc", "11"},
      {"GetInsTypeList"},
      {"GetInsItemList", "养老保险"},
      {"GetYearList"},
      {"GetPeriodList"},
      {"GetPaDescDataList"},
      {"GetInsImpFilterList"},
      {"GetInsImpFilterList", "lngImpDataType:=2"},
      {"GetInsImpFilterDetailSet", "no such scheme"},
  };
  for (const char* format : {"json", "table", "csv"}) {
    for (const auto& call : calls) {
      std::vector<std::string> words = {"call", info};
      words.insert(words.end(), call.begin(), call.end());
      words.insert(words.end(), {"--dsn", Dsn(), "--format", format});
      auto [local, remote] = Both(words);
      // A failing call (no such scheme) fails alike.
      EXPECT_EQ(remote.rc, local.rc) << call[0] << ": " << remote.err;
      EXPECT_EQ(remote.out, local.out) << call[0] << " as " << format;
      EXPECT_EQ(remote.err, local.err) << call[0];
    }
  }
}

TEST_F(ServerEndToEnd, SchemesSavedRemotelyKeepTheCharacters0And1AndCanBeDeleted) {
  const std::string blob_json = "[\"remote one\", \"importType\\u00002\\u0001year\\u00002026\"]";
  auto [saved_local, saved] = Both({"call", "ORVPAIns.clsPaUpdate", "SaveInsImpFilterData",
                                    "--args-json", blob_json, "--dsn", Dsn(), "--format", "json"});
  ASSERT_EQ(saved.rc, 0) << saved.err;
  EXPECT_EQ(saved.out, "true\n");
  EXPECT_EQ(saved.out, saved_local.out);
  auto [local, remote] = Both({"call", "ORVPAIns.clsPaInfo", "GetInsImpFilterDetailSet",
                               "remote one", "--dsn", Dsn(), "--format", "json"});
  // Checked against a fixed text as well as the local result, because two sides that lost the
  // control characters in the same way would still agree.
  EXPECT_EQ(remote.out, "\"importType\\u00002\\u0001year\\u00002026\"\n") << remote.err;
  EXPECT_EQ(remote.out, local.out);
  auto [listed_local, listed] = Both({"call", "ORVPAIns.clsPaInfo", "GetInsImpFilterList",
                                      "lngImpDataType:=2", "--dsn", Dsn(), "--format", "json"});
  EXPECT_NE(listed.out.find("remote one"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out, listed_local.out);
  // Deleted through the server alone, then listed in-process: the scheme can only be missing there
  // if the server worked on the same database.
  Outcome deleted = RunHost({"call", "ORVPAIns.clsPaUpdate", "DelInsImpFilterData", "--args-json",
                             "[\"remote one\", \"\"]", "--dsn", Dsn(), "--server", server_->url(),
                             "--token-file", dir_->File("full.tok"), "--ca-cert", Cert("cert")});
  EXPECT_EQ(deleted.rc, 0) << deleted.err;
  Outcome after = RunHost({"call", "ORVPAIns.clsPaInfo", "GetInsImpFilterList", "--dsn", Dsn()});
  EXPECT_EQ(after.out.find("remote one"), std::string::npos) << after.out;
}

TEST_F(ServerEndToEnd, TextsThatAreNotUtf8ComeOutAlikeWithAWarningOnBothSides) {
  std::string file = dir_->File("latin1.blob");
  // The length is given because the constructor would otherwise stop at the first NUL, after 10 of
  // the 22 bytes. The literal is split before the 2 because \02 would be read as a single octal
  // escape.
  WriteFile(file, std::string("importType\0"
                              "2\x01note\0caf\xE9",
                              22));
  Outcome saved = RunHost({"schemes", "save", "latin1", "--file", file, "--dsn", Dsn()});
  ASSERT_EQ(saved.rc, 0) << saved.err;
  auto [local, remote] = Both({"call", "ORVPAIns.clsPaInfo", "GetInsImpFilterDetailSet", "latin1",
                               "--dsn", Dsn(), "--format", "json"});
  // The two outputs differ in spelling here: the local one writes the byte E9 as a JSON escape,
  // the remote one below holds the character itself in UTF-8. Both decode to the same JSON string.
  EXPECT_EQ(local.out, "\"importType\\u00002\\u0001note\\u0000caf\\u00e9\"\n");
  // Over the wire the stray byte arrives as the character of its value, and the client
  // says so.
  EXPECT_EQ(remote.out, "\"importType\\u00002\\u0001note\\u0000caf\u00e9\"\n");
  EXPECT_NE(local.err.find("warning: 1 text was not valid UTF-8"), std::string::npos) << local.err;
  EXPECT_NE(remote.err.find("warning"), std::string::npos) << remote.err;
  // The table format shows the stray byte as an escape and needs no warning.
  Outcome table = RunHost({"schemes", "show", "latin1", "--raw", "--dsn", Dsn()});
  EXPECT_EQ(table.err, "");
  // The database is shared, so the scheme must not stay behind in the lists other tests read.
  RunHost({"schemes", "delete", "latin1", "--dsn", Dsn()});
}

TEST_F(ServerEndToEnd, RefusalsComeBackAsJsonErrorsWithTheirStatus) {
  // This source is not in the allowed list and carries the password, so the refusal can be
  // searched for it. The next string names the allowed database but adds an option, which must be
  // refused too: matching on driver and database alone is not enough.
  const std::string outside = "ConnectString={Driver=SQLite3;Database=" + dir_->File("other.db") +
                              ";PWD=" + kPassword + "};DBMS Name=SQLite;Language=CHS;";
  const std::string extension = "ConnectString={Driver=SQLite3;Database=" + dir_->File("demo.db") +
                                ";LoadExt=/tmp/evil.so};Language=CHS;";
  struct Case {
    const char* label;
    std::string token;
    std::string body;
    int status;
    const char* path;
  };
  const std::string types = Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {Dsn()});
  // A case differs from an acceptable call in the one point its label names, so the status can be
  // pinned on that point. The oversized body, for example, has a valid token and source, but its
  // argument of 100000 characters exceeds the configured 65536 bytes; the unknown path is sent
  // with a valid token and body.
  const Case cases[] = {
      {"no token", "", types, 401, "/v1/call"},
      {"wrong token", "orv_" + std::string(64, '0'), types, 401, "/v1/call"},
      {"token cut short", Token("full").substr(0, 20), types, 401, "/v1/call"},
      {"token without rights to the program id", Token("info"),
       Body("ORVPAIns.clsPaUpdate", "DelInsImpFilterData", {Dsn(), "x"}), 403, "/v1/call"},
      {"ConnectString outside the allowed list", Token("full"),
       Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {outside}), 403, "/v1/call"},
      {"driver option beyond the allowed source", Token("full"),
       Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {extension}), 403, "/v1/call"},
      {"component call without a property string", Token("full"),
       Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {}), 403, "/v1/call"},
      {"malformed JSON", Token("full"), "{\"progid\": \"ORVPAIns.clsPaInfo\",", 400, "/v1/call"},
      {"arguments not an array", Token("full"),
       "{\"progid\": \"ORVPAIns.clsPaInfo\", \"method\": \"GetYearList\", \"args\": 1}", 400,
       "/v1/call"},
      {"oversized body", Token("full"),
       Body("ORVPAIns.clsPaInfo", "GetInsItemList", {Dsn(), std::string(100000, 'x')}), 413,
       "/v1/call"},
      {"unknown path", Token("full"), types, 404, "/v2/call"},
  };
  for (const auto& c : cases) {
    Reply r = Post(*server_, c.body, c.token, c.path);
    EXPECT_EQ(r.status, c.status) << c.label << ": " << r.body;
    JsonValue doc;
    ASSERT_NO_THROW(doc = ParseJson(r.body)) << c.label << ": " << r.body;
    const JsonValue* error = doc.member("error");
    // Fatal, unlike the status check, because the following lines dereference the pointer.
    ASSERT_NE(error, nullptr) << c.label;
    EXPECT_NE(error->member("number"), nullptr) << c.label;
    ASSERT_NE(error->member("description"), nullptr) << c.label;
    EXPECT_FALSE(error->member("description")->text.empty()) << c.label;
    EXPECT_EQ(r.body.find(kPassword), std::string::npos) << c.label << ": " << r.body;
  }
  // Nothing was opened for the refused source: the file does not exist.
  EXPECT_FALSE(fs::exists(dir_->File("other.db")));
  // The access log names tokens and calls, never a token's text or a password.
  std::string log = ReadFile(dir_->File("access.log"));
  // These two finds also prove that the log was written and read; on an empty text the searches
  // for secrets below would pass without meaning anything.
  EXPECT_NE(log.find("\"token\":\"info\""), std::string::npos) << log;
  EXPECT_NE(log.find("refused: body too large"), std::string::npos) << log;
  // Looks for 16 characters from the fifth on. That piece is in the whole token and also in the
  // 20-character cut sent above, so either one would be noticed in the log.
  EXPECT_EQ(log.find(Token("full").substr(4, 16)), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST_F(ServerEndToEnd, ACallThatFailsInsideReturnsItsErrorTripleAsLocally) {
  // No Language entry: the component raises 5.
  std::string no_language = "ConnectString={Driver=SQLite3;Database=" + dir_->File("demo.db") +
                            "};DBMS Name=SQLite;DBMS Version=3;";
  auto [local, remote] =
      Both({"call", "ORVPAIns.clsPaInfo", "GetInsTypeList", "--dsn", no_language});
  EXPECT_EQ(local.rc, 1);
  EXPECT_EQ(remote.rc, 1);
  EXPECT_EQ(remote.err, local.err);
  Reply r =
      Post(*server_, Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {no_language}), Token("full"));
  // 422 marks an error raised while the call ran, as opposed to the 400, 401 and 403 given to
  // requests that are refused.
  EXPECT_EQ(r.status, 422) << r.body;
  JsonValue doc = ParseJson(r.body);
  ASSERT_NE(doc.member("error"), nullptr) << r.body;
  EXPECT_EQ(doc.member("error")->member("number")->text, "5");
  EXPECT_FALSE(doc.member("error")->member("source")->text.empty());

  // An allowed SQL Server that cannot be reached: the driver's error comes back, and the
  // password the caller sent is not in it.
  std::string sql_server =
      std::string("ConnectString={Provider=SQLOLEDB;Data Source=127.0.0.1,1;") +
      "Initial Catalog=Payroll;User ID=sa;Password=" + kPassword +
      "};DBMS Name=SQL Server;DBMS Version=16;Language=CHS;UserID=1;";
  Reply unreachable =
      Post(*server_, Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {sql_server}), Token("full"));
  EXPECT_EQ(unreachable.status, 422) << unreachable.body;
  EXPECT_NE(unreachable.body.find("\"error\""), std::string::npos);
  EXPECT_EQ(unreachable.body.find(kPassword), std::string::npos) << unreachable.body;
}

TEST_F(ServerEndToEnd, SixteenClientsOfFiftyCallsEachGetTheRightAnswers) {
  const std::vector<std::string> bodies = {
      Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {Dsn()}),
      Body("ORVPAIns.clsPaInfo", "GetInsItemList", {Dsn(), "医疗保险"}),
      Body("ORVPAIns.clsPaInfo", "GetImpPaInsDataRS", {Dsn(), "1", "2025", "3"}),
      Body("ORVPAIns.clsPaInfo", "GetImpPaInsDataRS", {Dsn("EN"), "1", "1999", "3"}),
      Body("ORVPAIns.clsPaInfo", "GetPaDescDataList", {Dsn()}),
  };
  // Collected one call at a time before the threads start, so the answers under load are measured
  // against those of the idle server.
  std::vector<std::string> expected;
  for (const auto& b : bodies) {
    Reply r = Post(*server_, b, Token("full"));
    ASSERT_EQ(r.status, 200) << r.body;
    expected.push_back(r.body);
  }
  constexpr int kClients = 16, kCalls = 50;
  std::atomic<int> right{0};
  // Sized in advance with one slot per thread, so the threads write to separate elements and need
  // no lock. The main thread reads them after the join.
  std::vector<std::string> wrong(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client(server_->url());
      client.set_ca_cert_path(Cert("cert").c_str());
      client.enable_server_certificate_verification(true);
      client.set_read_timeout(120, 0);  // not the client's 5 seconds: the machine may be loaded
      client.set_bearer_token_auth(Token("full").c_str());
      for (int i = 0; i < kCalls; ++i) {
        // Shifts the sequence by client: client 3 sends bodies 3, 4, 0, 1 and so on. Different
        // calls, one of them in another language, are thus under way together, and an answer mixed
        // up between them can show.
        size_t which = static_cast<size_t>(c + i) % bodies.size();
        auto r = client.Post("/v1/call", bodies[which], "application/json");
        if (r && r->status == 200 && r->body == expected[which]) {
          ++right;
        } else if (wrong[c].empty()) {
          wrong[c] = r ? std::to_string(r->status) + " " + r->body.substr(0, 300)
                       : "no answer: " + httplib::to_string(r.error());
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(right.load(), kClients * kCalls);
  for (const auto& w : wrong) EXPECT_EQ(w, "");
}

TEST_F(ServerEndToEnd, TwoServersOnOneDatabaseGiveTheSameAnswersAndShareItsState) {
  // Has the same configuration, token file and database as the suite's server, but its own port
  // and logs.
  orvtest::ServerProcess second;
  ASSERT_NO_THROW(second.Start({"--config", dir_->File("serve.json"), "--listen", "127.0.0.1:0",
                                "--access-log", dir_->File("access-b.log")},
                               dir_->File("serve-b.err")));
  ASSERT_NE(second.port(), server_->port());
  const std::string types = Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {Dsn()});
  const std::string import =
      Body("ORVPAIns.clsPaInfo", "GetImpPaInsDataRS", {Dsn(), "2", "2025", "3"});
  for (const auto& body : {types, import}) {
    Reply a = Post(*server_, body, Token("full"));
    Reply b = Post(second, body, Token("full"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(b.body, a.body);
  }
  // A scheme saved through one is listed and deleted through the other.
  Reply saved = Post(second,
                     "{\"progid\":\"ORVPAIns.clsPaUpdate\",\"method\":\"SaveInsImpFilterData\","
                     "\"args\":[" +
                         JsonQuote(Dsn()) + ",\"shared\",\"importType\\u00003\"]}",
                     Token("full"));
  EXPECT_EQ(saved.body, "{\"result\":true}");
  Reply listed =
      Post(*server_, Body("ORVPAIns.clsPaInfo", "GetInsImpFilterList", {Dsn()}), Token("full"));
  EXPECT_NE(listed.body.find("shared"), std::string::npos) << listed.body;
  Reply deleted =
      Post(*server_, Body("ORVPAIns.clsPaUpdate", "DelInsImpFilterData", {Dsn(), "shared", ""}),
           Token("full"));
  EXPECT_EQ(deleted.body, "{\"result\":true}");
  Reply gone =
      Post(second, Body("ORVPAIns.clsPaInfo", "GetInsImpFilterList", {Dsn()}), Token("full"));
  EXPECT_EQ(gone.body.find("shared"), std::string::npos) << gone.body;
  // Stopped before its log is read, so the call being looked for is no longer in progress.
  EXPECT_EQ(second.Stop(), 0) << ReadFile(dir_->File("serve-b.err"));
  // Each call is logged by the server that ran it.
  EXPECT_NE(ReadFile(dir_->File("access-b.log")).find("SaveInsImpFilterData"), std::string::npos);
}

TEST_F(ServerEndToEnd, SigtermLetsTheCallsInFlightFinishAndRefusesNewOnes) {
  orvtest::ServerProcess stopping;
  std::string log = dir_->File("access-stop.log");
  // The lines of this log are counted below, so it has to begin empty.
  fs::remove(log);
  ASSERT_NO_THROW(stopping.Start(
      {"--config", dir_->File("serve.json"), "--listen", "127.0.0.1:0", "--access-log", log},
      dir_->File("serve-stop.err")));
  const std::string body =
      Body("ORVPAIns.clsPaInfo", "GetImpPaInsDataRS", {Dsn(), "3", "2025", "3"});
  // Gives the reply that later ones are compared with, and shows that the server answers before
  // the load starts.
  Reply first = Post(stopping, body, Token("full"));
  ASSERT_EQ(first.status, 200);
  constexpr int kClients = 8;
  std::vector<std::vector<Reply>> replies(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      // Until the server is gone (or 400 calls, should the signal not arrive).
      for (int i = 0; i < 400; ++i) {
        Reply r = Post(stopping, body, Token("full"));
        replies[c].push_back(r);
        // Only a missing answer ends the loop. After a 503 the client asks again, so it keeps
        // calling throughout the shutdown.
        if (r.status == 0) break;
      }
    });
  }
  // Signal once the calls are well under way: the first call and 24 of the clients' are in
  // the log (the line of the first counts too, so waiting for 24 lines let a run signal
  // with only 23 client calls done and none in flight).
  for (int i = 0; i < 600; ++i) {
    // Looks every 50 ms, at most 600 times, so about 30 seconds pass at the most before the signal
    // is sent regardless.
    std::string text = ReadFile(log);
    if (std::count(text.begin(), text.end(), '\n') >= 25) break;
    usleep(50000);
  }
  // Comes before the joins because the clients end when the server stops answering; joined first,
  // they would run through all of their 400 calls.
  EXPECT_EQ(stopping.Stop(), 0);
  for (auto& t : clients) t.join();
  int answered = 0;
  for (int c = 0; c < kClients; ++c) {
    for (const auto& r : replies[c]) {
      // A client may see a complete and correct answer, a 503 with a JSON error, or no connection.
      // A cut or altered 200 would fail the body comparison.
      if (r.status == 200) {
        EXPECT_EQ(r.body, first.body);
        ++answered;
      } else if (r.status != 0) {
        EXPECT_EQ(r.status, 503) << r.body;
        EXPECT_NE(r.body.find("\"error\""), std::string::npos) << r.body;
      }
    }
  }
  // The 25 log lines waited for, less the one of the first call.
  EXPECT_GE(answered, 24);
  std::string err = ReadFile(dir_->File("serve-stop.err"));
  EXPECT_NE(err.find("stopped"), std::string::npos) << err;
  // Every call the server took in is in its log with an outcome.
  std::string text = ReadFile(log);
  // At least, not exactly: the first call has a line too but is not counted in answered.
  EXPECT_GE(static_cast<int>(std::count(text.begin(), text.end(), '\n')), answered);
}

TEST_F(ServerEndToEnd, ABlockedCallTimesOutWith504AndTheNextIsRefusedWith503) {
  // Another writer holds the database exclusively, so a call waits for it.
  int to_child[2], from_child[2];
  // Close-on-exec keeps these descriptors out of sqlite3 and of the server started later. If
  // either held a copy of the write end, closing it here would not end sqlite3's input and the
  // lock would stay. The duplicates made on 0 and 1 do not carry the flag.
  ASSERT_EQ(pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_child, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::string db = dir_->File("demo.db");
  char* argv[] = {const_cast<char*>("sqlite3"), db.data(), nullptr};
  pid_t holder = -1;
  ASSERT_EQ(posix_spawnp(&holder, "sqlite3", &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed on this side, so that a sqlite3 that dies shows up as end of file
  // in the read below.
  close(to_child[0]);
  close(from_child[1]);
  // SQL joins the word from two pieces, so "locked" appears once the statement has run and cannot
  // come from an echo of the input.
  std::string lock = "BEGIN EXCLUSIVE;\nSELECT 'lo' || 'cked';\n";
  ASSERT_EQ(write(to_child[1], lock.data(), lock.size()), static_cast<ssize_t>(lock.size()));
  std::string seen;
  // The word may arrive in pieces, so the output is gathered until it is complete. Each wait is
  // limited to 60 seconds, and end of file fails the test.
  while (seen.find("locked") == std::string::npos) {
    pollfd p{from_child[0], POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 60000), 0) << "sqlite3 did not take the lock";
    char buf[64];
    ssize_t n = read(from_child[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    seen.append(buf, static_cast<size_t>(n));
  }

  orvtest::ServerProcess small;
  ASSERT_NO_THROW(
      small.Start({"--config", dir_->File("serve.json"), "--listen", "127.0.0.1:0", "--workers",
                   "1", "--max-concurrent-calls", "1", "--call-timeout-seconds", "1",
                   "--access-log", dir_->File("access-small.log")},
                  dir_->File("serve-small.err")));
  const std::string body = Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {Dsn()});
  // The reply comes after the one-second limit, but the call behind it is not over: it goes on
  // waiting for the database.
  Reply waited = Post(small, body, Token("full"));
  EXPECT_EQ(waited.status, 504) << waited.body;
  EXPECT_NE(waited.body.find("\"error\""), std::string::npos);
  // The first call still waits for the lock and holds the only place.
  Reply busy = Post(small, body, Token("full"));
  EXPECT_EQ(busy.status, 503) << busy.body;
  EXPECT_NE(busy.body.find("\"error\""), std::string::npos);

  close(to_child[1]);  // sqlite3 ends, and its lock with it
  close(from_child[0]);
  int status = 0;
  // Waits until sqlite3 has exited, so the lock is gone before the server is asked again.
  waitpid(holder, &status, 0);
  Reply later;
  // The blocked call needs a moment to finish and give up its place, so 503 is retried for up to
  // about 60 seconds of pauses. Any other status ends the loop, and a second 504 would fail the
  // check.
  for (int i = 0; i < 600; ++i) {
    later = Post(small, body, Token("full"));
    if (later.status != 503) break;
    usleep(100000);
  }
  EXPECT_EQ(later.status, 200) << later.body;
  EXPECT_EQ(small.Stop(), 0);
}

TEST_F(ServerEndToEnd, ATokenAddedOrRemovedWhileTheServerRunsCountsFromTheNextCall) {
  std::string tokens = dir_->File("tokens");
  // Changes the file the running server was started with; the server gets no signal and no
  // restart.
  std::string token = server::AddToken(tokens, "late", {"ORVPAIns.clsPaInfo"});
  const std::string body = Body("ORVPAIns.clsPaInfo", "GetYearList", {Dsn()});
  EXPECT_EQ(Post(*server_, body, token).status, 200);
  ASSERT_TRUE(server::RemoveToken(tokens, "late"));
  EXPECT_EQ(Post(*server_, body, token).status, 401);
  // Removing one entry must leave the others in the file valid.
  EXPECT_EQ(Post(*server_, body, Token("full")).status, 200);
}

TEST_F(ServerEndToEnd, HealthAnswersWithoutAToken) {
  // Built by hand because no token is to be sent; the server's certificate is still verified.
  httplib::Client client(server_->url());
  client.set_ca_cert_path(Cert("cert").c_str());
  client.enable_server_certificate_verification(true);
  auto r = client.Get("/v1/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"status\":\"ok\"}");
}

TEST_F(ServerEndToEnd, TheClientRefusesAServerWhoseCertificateItDoesNotTrust) {
  // The words lack --ca-cert, so nothing vouches for the self-signed certificate. The message has
  // to point to that option and must not show the token.
  Outcome o = RunHost({"call", "ORVPAIns.clsPaInfo", "GetYearList", "--dsn", Dsn(), "--server",
                       server_->url(), "--token-file", dir_->File("full.tok")});
  EXPECT_EQ(o.rc, 1);
  EXPECT_NE(o.err.find("--ca-cert"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find(Token("full")), std::string::npos);
}

TEST_F(ServerEndToEnd, PlainHttpIsNotServed) {
  httplib::Client plain("http://127.0.0.1:" + std::to_string(server_->port()));
  // Short limits, since a server expecting a TLS handshake may leave a plain request unanswered.
  plain.set_connection_timeout(10, 0);
  plain.set_read_timeout(10, 0);
  auto r = plain.Get("/v1/health");
  // Passes on a broken connection as well as on an error status; only a normal health answer
  // counts as being served.
  EXPECT_FALSE(r && r->status == 200);
}

}  // namespace
}  // namespace orvhost
