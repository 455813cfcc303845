// What a hostile caller or a hostile change of the server's own files does to a real
// `orvpains serve` on loopback, case by case: connection strings that could be read two
// ways, a database deleted while serving, token files changed under the server, files
// that cannot be read or never end, a registration store rewritten by another host, and
// characters 0 in values that reach the database.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/demo_data.h"
#include "host/json.h"
#include "host/server/tokens.h"
#include "support/server_process.h"
#include "support/temp_database.h"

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
    if (server_) EXPECT_EQ(server_->Stop(), 0) << ReadFile(File("serve.err"));
    delete server_;
    server_ = nullptr;
    delete dir_;
  }

  static std::string File(const std::string& name) { return dir_->File(name); }
  static std::string Allowed() { return File("db/allowed.db"); }
  static std::vector<std::string> ServeArgs(const std::string& tokens, const std::string& log) {
    return {"--listen",
            "127.0.0.1:0",
            "--cert",
            File("cert.pem"),
            "--key",
            File("key.pem"),
            "--tokens",
            tokens,
            "--allow",
            "Driver=SQLite3;Database=" + Allowed(),
            "--allow",
            "Server=127.0.0.1;Port=1;Database=Payroll",
            "--access-log",
            File(log)};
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
    return Post(*server_, Body("ORVPAIns.clsPaInfo", "GetInsTypeList", {PropertyString(connect_string)}),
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
      {"the key twice in other cases", "Driver=SQLite3;DATABASE=" + other + ";database=" + db,
       403},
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
      {"a character 0 at the end of the allowed file", "Driver=SQLite3;Database=" + db + zero,
       403},
      {"a character 1 after the allowed file", "Driver=SQLite3;Database=" + db + "\x01", 403},
      // Options that name code or files, or make files.
      {"an extension to load", "Driver=SQLite3;Database=" + db + ";LoadExt=/tmp/x.so", 403},
      {"an extension in another case", "Driver=SQLite3;Database=" + db + ";loadext=/tmp/x.so",
       403},
      {"leave to create a file", "Driver=SQLite3;Database=" + other + ";NoCreat=0", 403},
      {"a data source name", "DSN=orvcases", 403},
      {"a data source name beside the allowed file", "DSN=x;Driver=SQLite3;Database=" + db, 403},
      {"a file data source", "Driver=SQLite3;Database=" + db + ";FILEDSN=/etc/odbc.ini", 403},
      // The same file by other paths is the same file; another file is not.
      {"the allowed file through \"..\"",
       "Driver=SQLite3;Database=" + File("db/../db/./allowed.db"), 200},
      {"the allowed file through a symbolic link", "Driver=SQLite3;Database=" + File("db/link.db"),
       200},
      {"another file through a symbolic link",
       "Driver=SQLite3;Database=" + File("db/elsewhere.db"), 403},
      {"the allowed file by a relative path", "Driver=SQLite3;Database=" + relative, 200},
      {"a relative path naming nothing allowed", "Driver=SQLite3;Database=allowed.db", 403},
      {"a URI naming the allowed file", "Driver=SQLite3;Database=file:" + db, 403},
      // The SQL Server: host, port and database, and nothing that names another.
      {"a second server under a synonym",
       "Provider=SQLOLEDB;Data Source=127.0.0.1,1;Initial Catalog=Payroll;Server=10.9.9.9;"
       "User ID=sa;Password=pw",
       403},
      {"another database under a synonym",
       "Driver=FreeTDS;" + tds + ";Initial Catalog=master", 403},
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

}  // namespace
}  // namespace orvhost
