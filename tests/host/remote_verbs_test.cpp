// The verbs that call the component, sent to a real `orvpains serve` on loopback with
// --server: the same words give the same output as when run here, and a call that cannot
// be made says what failed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "db/demo_data.h"
#include "support/host_run.h"
#include "support/server_process.h"
#include "support/temp_database.h"

namespace orvhost {
namespace {

using Outcome = orvtest::HostOutcome;

// Runs the same verbs in this process and through a real server process, and compares exit code,
// output and error text. Setup makes the certificate, the database and the tokens before it starts
// the server, which is given the paths of all of them. Local and remote calls use the same SQLite
// file, so a scheme saved or deleted through the server is also seen by a local run. The failure
// tests expect 1 for a call that could not be made and 2 for options that do not fit together.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  // Set after closing, so that the finished file, which may hold a token, is readable by its owner
  // alone whatever the umask is.
  chmod(path.c_str(), 0600);
}

// A file that cannot be opened gives an empty string and no error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RemoteVerbs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Writing to a connection the other side has closed would otherwise end the whole test
    // process; ignored, the signal becomes an error of the write call.
    signal(SIGPIPE, SIG_IGN);
    dir_ = new orvtest::TempDir("orv-remote-verbs");
    setenv("ORVPAINS_REGISTRY", dir_->File("registry").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_->File("config").c_str(), 1);
    setenv("XDG_DATA_HOME", dir_->File("data").c_str(), 1);
    // A value from the tester's shell must not stand in for --dsn: RemoteOptionsAreCheckedTogether
    // expects a refusal when none is given.
    unsetenv("ORVPAINS_DSN");
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
        "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        dir_->File("key.pem") + " -out " + dir_->File("cert.pem") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make the test certificate";
    orv::demo::DemoOptions options;
    options.employees = 8;
    orv::demo::CreateDemoDatabase(dir_->File("demo.db"), options);
    // The second token lacks the update class, which the refused delete in
    // ACallThatCannotBeMadeSaysWhatFailed depends on.
    AddToken("full", {"ORVPAIns.clsPaInfo", "ORVPAIns.clsPaUpdate"});
    AddToken("info", {"ORVPAIns.clsPaInfo"});
    server_ = new orvtest::ServerProcess();
    // Port 0 lets the system choose a free port, so tests must take the address from url() after
    // the start.
    server_->Start({"--listen", "127.0.0.1:0", "--cert", dir_->File("cert.pem"), "--key",
                    dir_->File("key.pem"), "--tokens", dir_->File("tokens"), "--allow",
                    "Driver=SQLite3;Database=" + dir_->File("demo.db"), "--access-log",
                    dir_->File("access.log")},
                   dir_->File("serve.err"));
  }
  // A failed assertion in the setup returns early and can leave server_ null, hence the check. The
  // server is stopped before the directory goes, since its log and error output are written there.
  static void TearDownTestSuite() {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << ReadFile(dir_->File("serve.err"));
    }
    delete server_;
    server_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }

  // Adds a token through the host's own verb and keeps it in NAME.tok.
  static void AddToken(const std::string& name, const std::vector<std::string>& prog_ids) {
    std::vector<std::string> words = {"token", "add", name, "--tokens", dir_->File("tokens")};
    for (const auto& p : prog_ids) words.insert(words.end(), {"--progid", p});
    Outcome o = orvtest::RunHostInProcess(words);
    ASSERT_EQ(o.rc, 0) << o.err;
    std::string out = o.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // The token is the last line the verb prints. With trailing line ends removed, "text\nabc"
    // gives "abc"; if there is no line end left, rfind returns npos, npos + 1 is 0 and the whole
    // text is kept.
    WriteFile(dir_->File(name + ".tok"), out.substr(out.rfind('\n') + 1) + "\n");
  }

  static std::string Dsn() { return orv::demo::SqliteDsn(dir_->File("demo.db")); }

  // Adds the same --dsn as Local, so that the place where the component runs is the one difference
  // between the two calls. The token name picks NAME.tok as written by AddToken.
  static std::vector<std::string> Remote(std::vector<std::string> words,
                                         const std::string& token = "full") {
    words.insert(words.end(), {"--dsn", Dsn(), "--server", server_->url(), "--token-file",
                               dir_->File(token + ".tok"), "--ca-cert", dir_->File("cert.pem")});
    return words;
  }
  static Outcome Local(std::vector<std::string> words) {
    words.insert(words.end(), {"--dsn", Dsn()});
    return orvtest::RunHostInProcess(words);
  }

  static orvtest::TempDir* dir_;
  static orvtest::ServerProcess* server_;
};
orvtest::TempDir* RemoteVerbs::dir_ = nullptr;
orvtest::ServerProcess* RemoteVerbs::server_ = nullptr;

TEST_F(RemoteVerbs, EveryVerbThatCallsTheComponentPrintsWhatItPrintsLocally) {
  // A zero byte parts a name from its value and byte 1 parts the pairs: importType is 2, year is
  // 2026.
  WriteFile(dir_->File("scheme"),
            std::string("importType") + '\0' + "2" + '\x01' + "year" + '\0' + "2026");
  ASSERT_EQ(
      orvtest::RunHostInProcess(Remote({"schemes", "save", "far", "--file", dir_->File("scheme")}))
          .rc,
      0);
  // Cases that fail, such as the unknown scheme and NoSuchMethod, belong here too: their exit
  // codes and error texts must match as well.
  const std::vector<std::vector<std::string>> cases = {
      {"import", "--type", "1", "--year", "2026", "--period", "11"},
      {"import", "--type", "2", "--year", "2026", "--period", "11", "--format", "csv"},
      {"import", "--type", "3", "--year", "2026", "--period", "11", "--format", "json"},
      {"import", "--type", "1", "--year", "2020", "--period", "1"},  // nothing to import
      {"lists", "types"},
      {"lists", "items", "养老保险", "--format", "csv"},
      {"lists", "years", "--format", "json"},
      {"lists", "periods"},
      {"lists", "pay-items", "--lang", "EN"},
      {"schemes", "list"},
      {"schemes", "list", "--import-type", "2", "--format", "json"},
      {"schemes", "show", "far"},
      {"schemes", "show", "far", "--raw"},
      {"schemes", "show", "nosuch"},
      {"call", "ORVPAIns.clsPaInfo", "GetImpPaInsDataRS", "1", "2026", "11", "--format", "csv"},
      {"call", "ORVPAIns.clsPaInfo", "NoSuchMethod"},
  };
  for (const auto& words : cases) {
    std::string trace;
    for (const auto& w : words) trace += w + " ";
    SCOPED_TRACE(trace);
    Outcome local = Local(words);
    Outcome remote = orvtest::RunHostInProcess(Remote(words));
    EXPECT_EQ(remote.rc, local.rc) << remote.err;
    EXPECT_EQ(remote.out, local.out);
    EXPECT_EQ(remote.err, local.err);
  }
  // The import's recordset in CSV is its records, not a cell of JSON, both ways.
  Outcome csv = orvtest::RunHostInProcess(Remote(
      {"call", "ORVPAIns.clsPaInfo", "GetImpPaInsDataRS", "1", "2026", "11", "--format", "csv"}));
  Outcome import =
      Local({"import", "--type", "1", "--year", "2026", "--period", "11", "--format", "csv"});
  EXPECT_EQ(csv.out, import.out);
  // rfind with position 0 looks at the start of the text alone, so this tests a prefix.
  EXPECT_EQ(csv.out.rfind("empID,EM_ID,", 0), 0u) << csv.out;
  // Deleted there, gone here.
  EXPECT_EQ(orvtest::RunHostInProcess(Remote({"schemes", "delete", "far"})).rc, 0);
  EXPECT_EQ(Local({"schemes", "show", "far"}).rc, 1);
}

// A port where nothing listens: one the system gave out and that is closed again.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, so bind picks a free one and getsockname reads back
  // which. The port comes in network byte order and is converted on return.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

TEST_F(RemoteVerbs, ACallThatCannotBeMadeSaysWhatFailed) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    const char* message;
  };
  const std::string token = dir_->File("full.tok");
  const std::string url = server_->url();
  // The third case leaves out --ca-cert, so nothing vouches for the self-signed certificate. Names
  // under .invalid are reserved and never resolve.
  const Case cases[] = {
      {"nothing listens",
       {"lists", "types", "--dsn", Dsn(), "--server",
        "https://127.0.0.1:" + std::to_string(ClosedPort()), "--token-file", token},
       "connection refused: nothing listens on 127.0.0.1:"},
      {"a name that is not found",
       {"lists", "types", "--dsn", Dsn(), "--server", "https://nosuch.invalid:8443", "--token-file",
        token},
       "name not found: nosuch.invalid"},
      {"no certificate that signs the server's",
       {"lists", "types", "--dsn", Dsn(), "--server", url, "--token-file", token},
       "certificate not trusted: the certificate of 127.0.0.1:"},
      {"a --ca-cert that is not there",
       {"lists", "types", "--dsn", Dsn(), "--server", url, "--token-file", token, "--ca-cert",
        dir_->File("missing.pem")},
       "cannot read --ca-cert "},
      {"a token without the right to the class: the server's number in hex",
       Remote({"schemes", "delete", "x"}, "info"), "Error 0x80070005 (orvpains serve)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = orvtest::RunHostInProcess(c.words);
    EXPECT_EQ(o.rc, 1);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // The error text must not show the token; looking for its first 20 characters also catches one
    // that is printed cut short.
    EXPECT_EQ(o.err.find(ReadFile(token).substr(0, 20)), std::string::npos);
    EXPECT_TRUE(o.out.empty()) << o.out;
  }
}

TEST_F(RemoteVerbs, RemoteOptionsAreCheckedTogether) {
  const std::string token = dir_->File("full.tok");
  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  const Case cases[] = {
      {{"import", "--type", "1", "--year", "2026", "--period", "1", "--server", "https://x:1"},
       "--server needs --token-file"},
      {{"schemes", "list", "--token-file", token}, "--token-file applies with --server only"},
      {{"lists", "years", "--ca-cert", token}, "--ca-cert applies with --server only"},
      {{"lists", "years", "--server", server_->url(), "--token-file", token},
       "--server needs the connection property string"},
      {{"dsn", "--server", server_->url()}, "unknown option --server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Outcome o = orvtest::RunHostInProcess(c.words);
    EXPECT_EQ(o.rc, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace orvhost
