// What a hostile caller or a hostile change of the server's own files does to a real
// `orvpains serve` on loopback, case by case: connection strings that could be read two
// ways, a database deleted while serving, token files changed under the server, files
// that cannot be read or never end, a registration store rewritten by another host, and
// characters 0 in values that reach the database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/demo_data.h"
#include "host/host.h"
#include "host/json.h"
#include "host/server/tokens.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "support/server_process.h"
#include "support/temp_database.h"

extern char** environ;

namespace orvhost {
namespace {

namespace fs = std::filesystem;

struct Reply {
  int status = 0;  // 0: no answer at all
  std::string body;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  chmod(path.c_str(), mode);
}

std::string Body(const std::string& prog_id, const std::string& method,
                 const std::vector<std::string>& args) {
  std::string s =
      "{\"progid\":" + JsonQuote(prog_id) + ",\"method\":" + JsonQuote(method) + ",\"args\":[";
  for (size_t i = 0; i < args.size(); ++i) s += (i ? "," : "") + JsonQuote(args[i]);
  return s + "]}";
}

std::string PropertyString(const std::string& connect_string) {
  return "ConnectString={" + connect_string +
         "};DBMS Name=SQLite;DBMS Version=3.40;Language=CHS;UserName=t;UserID=1;IP=127.0.0.1;"
         "MachineName=m";
}

// The files of a directory, by name.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Outcome {
  int rc = -1;  // the exit code; -1 when it had to be killed
  std::string err;
};

// Runs the host binary of this build with `args`, standard error to a file, as user `uid`
// when it is not -1. Waits at most two minutes: a run that never ends fails the test
// instead of stalling it.
Outcome RunBinary(const std::vector<std::string>& args, const std::string& err_file,
                  uid_t uid = static_cast<uid_t>(-1)) {
  std::vector<std::string> words = {orvtest::ServerProcess::DefaultExe()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    if (uid != static_cast<uid_t>(-1) && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome o;
  for (int i = 0; i < 1200; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      o.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    usleep(100000);
  }
  if (o.rc == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  o.err = ReadFile(err_file);
  return o;
}

// Waits (boundedly) until the file holds `text`.
bool WaitFor(const std::string& file, const std::string& text) {
  for (int i = 0; i < 600; ++i) {
    if (ReadFile(file).find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

class HostileInputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    dir_ = new orvtest::TempDir("orvhostile");
    setenv("ORVPAINS_REGISTRY", dir_->File("registry").c_str(), 1);
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
        "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        File("key.pem") + " -out " + File("cert.pem") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make the test certificate";
    fs::create_directory(File("db"));
    orv::demo::DemoOptions options;
    options.employees = 3;
    orv::demo::CreateDemoDatabase(File("db/allowed.db"), options);
    fs::copy_file(File("db/allowed.db"), File("pristine.db"));
    WriteFile(File("full.tok"), server::AddToken(File("tokens"), "full",
                                                 {"ORVPAIns.clsPaInfo", "ORVPAIns.clsPaUpdate"}));
    server_ = new orvtest::ServerProcess();
    server_->Start(ServeArgs(File("tokens"), "serve.log"), File("serve.err"));
  }
  static void TearDownTestSuite() {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << ReadFile(File("serve.err"));
    }
    delete server_;
    server_ = nullptr;
    delete dir_;
  }

  static std::string File(const std::string& name) { return dir_->File(name); }
  static std::string Allowed() { return File("db/allowed.db"); }
  static std::vector<std::string> ServeArgs(const std::string& tokens, const std::string& log) {
    return {"--listen",     "127.0.0.1:0",
            "--cert",       File("cert.pem"),
            "--key",        File("key.pem"),
            "--tokens",     tokens,
            "--allow",      "Driver=SQLite3;Database=" + Allowed(),
            "--allow",      "Server=127.0.0.1;Port=1;Database=Payroll",
            "--access-log", File(log)};
  }
  static std::string Token() { return ReadFile(File("full.tok")); }

  static Reply Post(const orvtest::ServerProcess& server, const std::string& body,
                    const std::string& token) {
    httplib::Client client(server.url());
    client.set_ca_cert_path(File("cert.pem").c_str());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(60, 0);
    if (!token.empty()) client.set_bearer_token_auth(token.c_str());
    httplib::Result r = client.Post("/v1/call", body, "application/json");
    return r ? Reply{r->status, r->body} : Reply{};
  }
  static Reply Types(const std::string& connect_string) {
    return Post(*server_,
                Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {PropertyString(connect_string)}),
                Token());
  }

  static orvtest::TempDir* dir_;
  static orvtest::ServerProcess* server_;
};

orvtest::TempDir* HostileInputs::dir_ = nullptr;
orvtest::ServerProcess* HostileInputs::server_ = nullptr;

// Connection strings a caller may send: each is read once, by the data layer's reader, and
// only what names the allowed database, and nothing more, goes through. Nothing is ever
// opened or created for a refused one, and no answer names a path of the server's own.
TEST_F(HostileInputs, ConnectStringsThatCouldBeReadTwoWaysAreRefused) {
  const std::string db = Allowed();
  const std::string other = File("db/other.db");
  const std::string zero(1, '\0');
  fs::create_symlink(db, File("db/link.db"));
  fs::create_symlink(File("pristine.db"), File("db/elsewhere.db"));
  const std::string relative = fs::relative(db, fs::current_path()).string();
  const std::string tds = "Server=127.0.0.1;Port=1;Database=Payroll;UID=sa;PWD=pw";
  struct Case {
    const char* label;
    std::string connect_string;
    int status;
  };
  const Case cases[] = {
      {"the allowed database", "Driver=SQLite3;Database=" + db, 200},
      // The database given twice: the check and the driver must not take different ones.
      {"another file first, the allowed one last",
       "Driver=SQLite3;Database=" + other + ";Database=" + db, 403},
      {"the allowed file first, another one last",
       "Driver=SQLite3;Database=" + db + ";Database=" + other, 403},
      {"the key twice in other cases", "Driver=SQLite3;DATABASE=" + other + ";database=" + db, 403},
      {"the key twice, once with blanks around it",
       "Driver=SQLite3; Database =" + other + ";Database=" + db, 403},
      {"a braced value hiding a second key",
       "Driver=SQLite3;Database={" + other + ";Database=" + db + "}", 403},
      // A driver is a configured driver name, never a library.
      {"the driver as a path", "Driver=/tmp/orv-hostile/lib.so;Database=" + db, 403},
      {"the driver as a path holding sqlite",
       "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=" + db, 403},
      {"the driver as a library name", "Driver=libsqlite3odbc.so;Database=" + db, 403},
      {"another configured driver name", "Driver=SQLite;Database=" + db, 403},
      {"the driver twice", "Driver=SQLite3;Database=" + db + ";Driver=/tmp/x.so", 403},
      {"braces inside the braced ConnectString end it", "Driver={SQLite3};Database=" + db, 403},
      {"a library path before the allowed SQL Server", "Driver=/tmp/x.so;" + tds, 403},
      // A character 0 ends the text for a reader of C strings.
      {"a character 0 after another file",
       "Driver=SQLite3;Database=" + other + zero + ";Database=" + db, 403},
      {"a character 0 at the end of the allowed file", "Driver=SQLite3;Database=" + db + zero, 403},
      {"a character 1 after the allowed file", "Driver=SQLite3;Database=" + db + "\x01", 403},
      // Options that name code or files, or make files.
      {"an extension to load", "Driver=SQLite3;Database=" + db + ";LoadExt=/tmp/x.so", 403},
      {"an extension in another case", "Driver=SQLite3;Database=" + db + ";loadext=/tmp/x.so", 403},
      {"leave to create a file", "Driver=SQLite3;Database=" + other + ";NoCreat=0", 403},
      {"a data source name", "DSN=orvcases", 403},
      {"a data source name beside the allowed file", "DSN=x;Driver=SQLite3;Database=" + db, 403},
      {"a file data source", "Driver=SQLite3;Database=" + db + ";FILEDSN=/etc/odbc.ini", 403},
      // The same file by other paths is the same file; another file is not.
      {"the allowed file through \"..\"",
       "Driver=SQLite3;Database=" + File("db/../db/./allowed.db"), 200},
      {"the allowed file through a symbolic link", "Driver=SQLite3;Database=" + File("db/link.db"),
       200},
      {"another file through a symbolic link", "Driver=SQLite3;Database=" + File("db/elsewhere.db"),
       403},
      {"the allowed file by a relative path", "Driver=SQLite3;Database=" + relative, 200},
      {"a relative path naming nothing allowed", "Driver=SQLite3;Database=allowed.db", 403},
      {"a URI naming the allowed file", "Driver=SQLite3;Database=file:" + db, 403},
      // The SQL Server: host, port and database, and nothing that names another.
      {"a second server under a synonym",
       "Provider=SQLOLEDB;Data Source=127.0.0.1,1;Initial Catalog=Payroll;Server=10.9.9.9;"
       "User ID=sa;Password=pw",
       403},
      {"another database under a synonym", "Driver=FreeTDS;" + tds + ";Initial Catalog=master",
       403},
      {"the port twice", "Driver=FreeTDS;Server=127.0.0.1,1;Port=2;Database=Payroll;UID=sa", 403},
      {"another instance of the server", "Driver=FreeTDS;Servername=other;" + tds, 403},
      {"the allowed SQL Server, which does not answer", "Driver=FreeTDS;" + tds, 422},
  };
  const std::vector<std::string> before = Listing(File("db"));
  const std::string build_dir = ORV_BINARY_DIR;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Reply r = Types(c.connect_string);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.body.find(build_dir), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("\"pw"), std::string::npos) << r.body;
    EXPECT_EQ(Listing(File("db")), before) << "a file was made";
  }
  EXPECT_FALSE(fs::exists(other));
  EXPECT_FALSE(fs::exists("allowed.db"));
}

// The allowed database deleted while the server runs: every call fails with a clear
// error, and none makes an empty database in its place.
TEST_F(HostileInputs, ADatabaseDeletedWhileServingIsNeverMadeAgain) {
  const std::string db = Allowed();
  ASSERT_EQ(Types("Driver=SQLite3;Database=" + db).status, 200);
  fs::rename(db, File("db/away.db"));
  const std::string dsn = PropertyString("Driver=SQLite3;Database=" + db);
  struct Call {
    std::string body;
    int status;  // the import reports its failures in its answer's "ErrMsg"
  };
  const Call calls[] = {
      {Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {dsn}), 422},
      {Body("ORVPAIns.clsPaInfo", "GetImpPaInsDataRS", {dsn, "1", "2025", "3"}), 200},
      {Body("ORVPAIns.clsPaUpdate", "SaveInsImpFilterData", {dsn, "s", "importType"}), 422},
      {Body("ORVPAIns.clsPaInfo", "GetInsImpFilterList", {dsn}), 422},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.body.substr(0, 80));
    Reply r = Post(*server_, c.body, Token());
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_NE(r.body.find("does not exist"), std::string::npos) << r.body;
    EXPECT_FALSE(fs::exists(db));
  }
  fs::rename(File("db/away.db"), db);
  EXPECT_EQ(Types("Driver=SQLite3;Database=" + db).status, 200);
}

// The token file changed under a running server: a removed token stops working at once,
// a vanished file leaves no token valid, and a file made readable by others, or edited
// into a line the writer would never write, makes the server refuse every call and say
// why in its log until the file is put right.
TEST_F(HostileInputs, TheTokenFileIsReadAgainWheneverItChanges) {
  const std::string tokens = File("tokens-10");
  const std::string kept = server::AddToken(tokens, "kept", {"ORVPAIns.clsPaInfo"});
  const std::string late = server::AddToken(tokens, "late", {"ORVPAIns.clsPaInfo"});
  orvtest::ServerProcess server;
  ASSERT_NO_THROW(server.Start(ServeArgs(tokens, "serve-10.log"), File("serve-10.err")));
  const std::string body = Body("ORVPAIns.clsPaInfo", "GetYearList",
                                {PropertyString("Driver=SQLite3;Database=" + Allowed())});
  const std::string good = ReadFile(tokens);
  const std::string cr_line = std::string("evil\t") + std::string(32, 'a') + "\t" +
                              std::string(64, 'b') + "\tORVPAIns.clsPaInfo\r\n";
  struct Step {
    const char* label;
    std::function<void()> change;
    int kept_status, late_status;
    const char* logged;  // what the server's log says after the change
  };
  const Step steps[] = {
      {"as started", [] {}, 200, 200, nullptr},
      {"a token removed", [&] { server::RemoveToken(tokens, "late"); }, 200, 401,
       "read the token file"},
      {"the file deleted", [&] { fs::remove(tokens); }, 401, 401, "is gone"},
      {"the file back", [&] { WriteFile(tokens, good); }, 200, 200, "read the token file"},
      {"the file readable by others", [&] { chmod(tokens.c_str(), 0644); }, 503, 503,
       "can be read or written by others"},
      {"the file private again", [&] { chmod(tokens.c_str(), 0600); }, 200, 200, "usable again"},
      {"a program id holding a carriage return", [&] { WriteFile(tokens, good + cr_line); }, 503,
       503, "malformed at line 4"},
      {"the line mended", [&] { WriteFile(tokens, good); }, 200, 200, "usable again"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    const size_t log_before = ReadFile(File("serve-10.err")).size();
    step.change();
    Reply a = Post(server, body, kept);
    Reply b = Post(server, body, late);
    EXPECT_EQ(a.status, step.kept_status) << a.body;
    EXPECT_EQ(b.status, step.late_status) << b.body;
    // An answer never names the server's files.
    EXPECT_EQ(a.body.find(tokens), std::string::npos) << a.body;
    if (step.logged) {
      EXPECT_NE(ReadFile(File("serve-10.err")).substr(log_before).find(step.logged),
                std::string::npos)
          << ReadFile(File("serve-10.err"));
    }
  }
  // SIGHUP reads it again and says so; the server goes on serving.
  server::RemoveToken(tokens, "late");
  kill(server.pid(), SIGHUP);
  EXPECT_TRUE(WaitFor(File("serve-10.err"), "SIGHUP")) << ReadFile(File("serve-10.err"));
  EXPECT_EQ(Post(server, body, late).status, 401);
  EXPECT_EQ(Post(server, body, kept).status, 200);
  EXPECT_EQ(server.Stop(), 0);
}

// The reader and the writer of token lines hold them to one rule: a line is read exactly
// when the same entry would be written, so a hand-edited line the writer refuses is
// refused by the reader (and by a server at start, and by `token list`).
TEST_F(HostileInputs, TheTokenReaderAndWriterAcceptTheSameLines) {
  const std::string salt(32, 'a'), hash(64, 'b');
  struct Case {
    const char* label;
    std::string name, salt, hash, ids;
    bool valid;
  };
  const Case cases[] = {
      {"a line as written", "pc1", salt, hash, "ORVPAIns.clsPaInfo,ORVPAIns.clsPaUpdate", true},
      {"a carriage return in a program id", "pc1", salt, hash, "ORVPAIns.clsPa\rInfo", false},
      {"a carriage return ending the line", "pc1", salt, hash, "ORVPAIns.clsPaInfo\r", false},
      {"a character 1 in the name", "pc\x01", salt, hash, "ORVPAIns.clsPaInfo", false},
      {"a blank after a comma", "pc1", salt, hash, "ORVPAIns.clsPaInfo, ORVPAIns.clsPaUpdate",
       false},
      {"an empty program id", "pc1", salt, hash, "ORVPAIns.clsPaInfo,,x", false},
      {"no program id", "pc1", salt, hash, "", false},
      {"a DEL in a program id", "pc1", salt, hash, "ORVPAIns\x7F", false},
      {"upper-case hex", "pc1", std::string(32, 'A'), hash, "ORVPAIns.clsPaInfo", false},
      {"a short salt", "pc1", salt.substr(1), hash, "ORVPAIns.clsPaInfo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string line = c.name + "\t" + c.salt + "\t" + c.hash + "\t" + c.ids;
    bool read = true;
    try {
      server::ReadTokenLine(line);
    } catch (const std::invalid_argument&) {
      read = false;
    }
    server::TokenEntry entry{c.name, c.salt, c.hash, {}};
    for (size_t at = 0; at <= c.ids.size() && !c.ids.empty();) {
      size_t comma = c.ids.find(',', at);
      if (comma == std::string::npos) comma = c.ids.size();
      entry.prog_ids.push_back(c.ids.substr(at, comma - at));
      at = comma + 1;
    }
    bool written = true;
    try {
      EXPECT_EQ(server::TokenLine(entry), line);
    } catch (const orv::ComError&) {
      written = false;
    }
    EXPECT_EQ(read, c.valid);
    EXPECT_EQ(written, c.valid);
    if (c.valid) continue;
    // A file holding such a line: the server does not start, and says which line.
    const std::string tokens = File("tokens-19");
    WriteFile(tokens, ReadFile(File("tokens")) + line + "\n");
    std::vector<std::string> serve = ServeArgs(tokens, "serve-19.log");
    serve.insert(serve.begin(), "serve");
    Outcome served = RunBinary(serve, File("serve-19.err"));
    EXPECT_EQ(served.rc, 1) << served.err;
    EXPECT_NE(served.err.find(tokens + " is malformed at line 3"), std::string::npos) << served.err;
    Outcome listed = RunBinary({"token", "list", "--tokens", tokens}, File("list-19.err"));
    EXPECT_NE(listed.rc, 0);
    EXPECT_NE(listed.err.find("malformed at line 3"), std::string::npos) << listed.err;
  }
  // The writer refuses what the reader would refuse.
  EXPECT_THROW(server::AddToken(File("tokens-19w"), "pc1", {"ORVPAIns.clsPaInfo\r"}),
               orv::ComError);
}

// Files given to the host that never end, or are far larger than their kind of file, are
// refused at once with a clear error, without being read.
TEST_F(HostileInputs, FilesThatNeverEndOrAreHugeAreRefusedUnread) {
  const std::string fifo = File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = File("huge");
  {
    int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(4) << 30), 0);  // 4 GiB, sparse
    close(fd);
  }
  auto serve_with = [&](const std::string& flag, const std::string& file) {
    std::vector<std::string> args = ServeArgs(File("tokens"), "serve-18.log");
    if (flag == "--config") return std::vector<std::string>{"serve", "--config", file};
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == flag) args[i + 1] = file;
    args.insert(args.begin(), "serve");
    return args;
  };
  const std::string user_dsn =
      "ConnectString={Provider=SQLOLEDB;Data Source=127.0.0.1,1;Initial Catalog=Payroll;"
      "User ID=sa};DBMS Name=SQL Server;DBMS Version=16;Language=CHS";
  auto call_with = [&](const std::string& flag, const std::string& file) {
    std::vector<std::string> args = {
        "call", "ORVPAIns.clsPaInfo", "GetYearList", "--dsn", user_dsn, flag, file};
    if (flag == "--token-file") {
      args.insert(args.end(), {"--server", server_->url(), "--ca-cert", File("cert.pem")});
    }
    return args;
  };
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {"serve --config /dev/zero", serve_with("--config", "/dev/zero"), "character device"},
      {"serve --config a FIFO", serve_with("--config", fifo), "a FIFO"},
      {"serve --config a huge file", serve_with("--config", huge), "larger than 1 MiB"},
      {"serve --tokens /dev/zero", serve_with("--tokens", "/dev/zero"), "character device"},
      {"serve --tokens a FIFO", serve_with("--tokens", fifo), "a FIFO"},
      {"serve --tokens a huge file", serve_with("--tokens", huge), "larger than 1 MiB"},
      {"call --password-file /dev/zero", call_with("--password-file", "/dev/zero"),
       "character device"},
      {"call --password-file a FIFO", call_with("--password-file", fifo), "a FIFO"},
      {"call --password-file a huge file", call_with("--password-file", huge), "larger than 4 KiB"},
      {"call --token-file /dev/zero", call_with("--token-file", "/dev/zero"), "character device"},
      {"call --token-file a FIFO", call_with("--token-file", fifo), "a FIFO"},
      {"call --token-file a huge file", call_with("--token-file", huge), "larger than 4 KiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Outcome o = RunBinary(c.args, File("run-18.err"));
    EXPECT_NE(o.rc, 0) << o.err;
    EXPECT_NE(o.rc, -1) << "still reading";
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    // The file is named.
    bool named = false;
    for (const std::string& f : {std::string("/dev/zero"), fifo, huge})
      named = named || (std::find(c.args.begin(), c.args.end(), f) != c.args.end() &&
                        o.err.find(f) != std::string::npos);
    EXPECT_TRUE(named) << o.err;
  }
}

// A server run as its own user that cannot read its key, certificate or token file says
// which file and which permission it lacks.
TEST_F(HostileInputs, AnUnreadableFileIsNamedWithThePermissionItLacks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the server as another user";
  const uid_t nobody = 65534;
  std::string base = "/tmp/orvperm-XXXXXX";
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{base};
  chmod(base.c_str(), 0755);
  ASSERT_EQ(chown(base.c_str(), nobody, nobody), 0);
  auto own = [&](const std::string& name, const std::string& from) {
    const std::string path = base + "/" + name;
    fs::copy_file(from, path, fs::copy_options::overwrite_existing);
    chmod(path.c_str(), 0600);
    EXPECT_EQ(chown(path.c_str(), nobody, nobody), 0);
    return path;
  };
  const std::string cert = own("cert.pem", File("cert.pem"));
  const std::string key = own("key.pem", File("key.pem"));
  const std::string tokens = own("tokens", File("tokens"));
  fs::create_directory(base + "/closed");
  const std::string hidden = base + "/closed/tokens";
  fs::copy_file(File("tokens"), hidden);
  chmod((base + "/closed").c_str(), 0700);  // root's, closed to others
  auto args = [&](const std::string& c, const std::string& k, const std::string& t) {
    return std::vector<std::string>{"serve",
                                    "--listen",
                                    "127.0.0.1:0",
                                    "--cert",
                                    c,
                                    "--key",
                                    k,
                                    "--tokens",
                                    t,
                                    "--allow",
                                    "Driver=SQLite3;Database=" + Allowed(),
                                    "--access-log",
                                    base + "/access.log"};
  };
  setenv("ORVPAINS_REGISTRY", (base + "/registry").c_str(), 1);
  struct Case {
    const char* label;
    std::string file;  // made root's alone before the run
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {"the key", key, args(cert, key, tokens), "lacks read (r) permission on the file"},
      {"the certificate", cert, args(cert, key, tokens), "lacks read (r) permission on the file"},
      {"the token file", tokens, args(cert, key, tokens), "lacks read (r) permission on the file"},
      {"the token file's directory", "", args(cert, key, hidden),
       "lacks search (x) permission on the directory " + base + "/closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.file.empty()) {
      ASSERT_EQ(chown(c.file.c_str(), 0, 0), 0);
    }
    Outcome o = RunBinary(c.args, base + "/serve.err", nobody);
    if (!c.file.empty()) {
      ASSERT_EQ(chown(c.file.c_str(), nobody, nobody), 0);
    }
    EXPECT_EQ(o.rc, 1) << o.err;
    EXPECT_NE(o.err.find(c.file.empty() ? hidden : c.file), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("nobody"), std::string::npos) << o.err;
  }
  setenv("ORVPAINS_REGISTRY", File("registry").c_str(), 1);
}

// Another host re-registering the component (another build, another clone) while the
// server runs: the server keeps the registration it read at start, and never loads the
// other library.
TEST_F(HostileInputs, TheRegistrationReadAtStartIsKept) {
  orvtest::ServerProcess server;
  ASSERT_NO_THROW(server.Start(ServeArgs(File("tokens"), "serve-13.log"), File("serve-13.err")));
  orv::RegistrationStore store(File("registry"));
  const auto info = store.FindByProgId("ORVPAIns.clsPaInfo");
  const auto update = store.FindByProgId("ORVPAIns.clsPaUpdate");
  ASSERT_TRUE(info && update);
  fs::create_directory(File("clone"));
  const std::string copy = File("clone/libOrvpaIns.so");
  fs::copy_file(info->library_path, copy);
  for (auto reg : {*info, *update}) {
    reg.library_path = copy;
    store.Register(reg);
  }
  const std::string dsn = PropertyString("Driver=SQLite3;Database=" + Allowed());
  EXPECT_EQ(Post(server, Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {dsn}), Token()).status, 200);
  EXPECT_EQ(
      Post(server, Body("ORVPAIns.clsPaUpdate", "DelInsImpFilterData", {dsn, "none", ""}), Token())
          .status,
      200);
  const std::string maps = ReadFile("/proc/" + std::to_string(server.pid()) + "/maps");
  EXPECT_NE(maps.find(fs::canonical(info->library_path).string()), std::string::npos);
  EXPECT_EQ(maps.find(copy), std::string::npos) << "a second copy was loaded";
  for (const auto& reg : {*info, *update}) store.Register(reg);
  EXPECT_EQ(server.Stop(), 0);
}

// A server whose SQLite extension is missing fails its calls without naming where it
// keeps its files.
TEST_F(HostileInputs, NoAnswerNamesTheServersOwnFiles) {
  const std::string missing = File("libs/liborvsqlite.so");
  setenv("ORVPAINS_SQLITE_EXT", missing.c_str(), 1);
  // Only the ODBC route loads the extension from a file.
  setenv("ORVPAINS_SQLITE_ODBC", "1", 1);
  orvtest::ServerProcess server;
  ASSERT_NO_THROW(server.Start(ServeArgs(File("tokens"), "serve-3.log"), File("serve-3.err")));
  unsetenv("ORVPAINS_SQLITE_EXT");
  unsetenv("ORVPAINS_SQLITE_ODBC");
  Reply r = Post(server,
                 Body("ORVPAIns.clsPaInfo", "GetInsTypeList",
                      {PropertyString("Driver=SQLite3;Database=" + Allowed())}),
                 Token());
  EXPECT_EQ(r.status, 422) << r.body;
  EXPECT_NE(r.body.find("extension"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find(File("libs")), std::string::npos) << r.body;
  EXPECT_EQ(server.Stop(), 0);
}

// A character 0 inside a value that reaches a database error: the message comes back
// whole, the character shown escaped, SQL Server's error number kept.
TEST_F(HostileInputs, ACharacter0InAValueKeepsTheWholeDatabaseMessage) {
  const std::string dsn = PropertyString("Driver=SQLite3;Database=" + Allowed());
  Reply r = Post(*server_,
                 Body("ORVPAIns.clsPaInfo", "GetImpPaInsDataRS",
                      {dsn, "1",
                       std::string("20\0"
                                   "25",
                                   5),
                       "3"}),
                 Token());
  ASSERT_EQ(r.status, 200) << r.body;
  JsonValue doc = ParseJson(r.body);
  const JsonValue* result = doc.member("result");
  ASSERT_NE(result, nullptr) << r.body;
  const JsonValue* message = result->member("ErrMsg");
  ASSERT_NE(message, nullptr) << r.body;
  EXPECT_NE(message->text.find("'20\\u000025' to data type int."), std::string::npos)
      << message->text;
  EXPECT_NE(message->text.find("SQL Server error 245"), std::string::npos) << message->text;
  EXPECT_EQ(message->text.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace orvhost
