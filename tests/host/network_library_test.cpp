// The host's network part is a library of its own (liborvnet.so.1): only serve, token and
// call --server load it, a run of any other verb never loads the TLS and HTTP libraries,
// and a missing or broken network library fails those verbs alone, with a clear message.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/demo_data.h"
#include "host/host.h"
#include "support/host_run.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

class NetworkLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { orvtest::MakeHostHome("orvhost-net", 3, true, dir_, db_); }
  static void TearDownTestSuite() { orvtest::RemoveHostHome(dir_, db_); }

  static std::string BuildLib() { return std::string(ORV_BINARY_DIR) + "/lib"; }
  static std::string Dsn() { return orv::demo::SqliteDsn(*db_); }

  // A library directory holding the component's libraries (links to the build's) and, as
  // liborvnet.so.1, whatever `make_network` puts there.
  static std::string LibraryDir(const std::string& name,
                                const std::function<void(const fs::path&)>& make_network) {
    fs::path lib = *dir_ / name;
    fs::remove_all(lib);
    fs::create_directories(lib);
    for (const char* f : {"libOrvpaIns.so", "liborvsuite.so"}) {
      fs::create_symlink(fs::canonical(BuildLib() + "/" + f), lib / f);
    }
    make_network(lib / "liborvnet.so.1");
    return lib.string();
  }

  static orvtest::HostOutcome RunIn(const std::string& library_dir,
                                    const std::vector<std::string>& args) {
    std::ostringstream out, err;
    orvtest::HostOutcome o;
    o.rc = orvhost::Run(args, out, err, HostOptions{library_dir});
    o.out = out.str();
    o.err = err.str();
    return o;
  }

  // Runs the built host as a child with the loader naming every library it opens; returns
  // the exit code, and standard output and error together in `text`.
  static int RunChild(const std::string& args, std::string& text) {
    std::string command =
        "LD_DEBUG=files '" + std::string(ORV_BINARY_DIR) + "/bin/orvpains' " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    text.clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static fs::path* dir_;
  static std::string* db_;
};

fs::path* NetworkLibrary::dir_ = nullptr;
std::string* NetworkLibrary::db_ = nullptr;

TEST_F(NetworkLibrary, AMissingOrBrokenLibraryFailsTheNetworkVerbsOnlyAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;  // in the message
  };
  const std::vector<Case> cases = {
      {"missing", [](const fs::path&) {}, "No such file or directory"},
      {"not-a-library", [](const fs::path& p) { std::ofstream(p) << "not a library\n"; },
       "liborvnet.so.1"},
      {"no-entry-point",
       [](const fs::path& p) {
         fs::create_symlink(fs::canonical(BuildLib() + "/liborvsuite.so"), p);
       },
       "does not export OrvNetworkFunctions"},
  };
  const std::string tokens = (*dir_ / "none.tokens").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string lib = LibraryDir(c.name, c.make);
    const std::vector<std::vector<std::string>> network_verbs = {
        {"token", "list", "--tokens", tokens},
        {"token", "add", "clerk", "--tokens", tokens, "--progid", "ORVPAIns.clsPaInfo"},
        {"token", "remove", "clerk", "--tokens", tokens},
        {"serve", "--insecure-loopback", "--listen", "127.0.0.1:0", "--tokens", tokens, "--allow",
         "Driver=SQLite3;Database=" + *db_},
        {"call", "ORVPAIns.clsPaInfo", "GetYearList", "--dsn", Dsn(), "--server",
         "http://127.0.0.1:9", "--token-file", tokens},
    };
    for (const auto& args : network_verbs) {
      SCOPED_TRACE(args[0] + " " + args[1]);
      orvtest::HostOutcome o = RunIn(lib, args);
      EXPECT_EQ(o.rc, 1) << o.err;
      EXPECT_NE(o.err.find("orvpains: "), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("network library"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("serve, token and call --server need it"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
      EXPECT_EQ(o.out, "");
      EXPECT_FALSE(fs::exists(tokens)) << "nothing is written";
    }
    // Usage errors and help come first, without the library.
    EXPECT_EQ(RunIn(lib, {"token", "list"}).rc, 2);
    EXPECT_EQ(RunIn(lib, {"serve", "--help"}).rc, 0);
    // Every other verb works as before.
    orvtest::HostOutcome years = RunIn(lib, {"lists", "years", "--dsn", Dsn(), "--format", "csv"});
    EXPECT_EQ(years.rc, 0) << years.err;
    EXPECT_NE(years.out.find("2026"), std::string::npos) << years.out;
  }
}

TEST_F(NetworkLibrary, OnlyTheNetworkVerbsLoadTheTlsAndHttpLibraries) {
  std::string text;
  ASSERT_EQ(
      RunChild("import --type 1 --year 2026 --period 11 --format csv --dsn '" + Dsn() + "'", text),
      0)
      << text;
  EXPECT_NE(text.find("empID,EM_ID,FYear,FPeriod,fIncome,fOutcome,fInOut"), std::string::npos);
  for (const char* lib : {"liborvnet.so", "libssl.so", "libcrypto.so", "libcpp-httplib.so"}) {
    EXPECT_EQ(text.find(lib), std::string::npos) << lib << " is loaded by an import";
  }
  const std::string tokens = (*dir_ / "child.tokens").string();
  ASSERT_EQ(RunChild("token add clerk --tokens '" + tokens + "' --progid ORVPAIns.clsPaInfo", text),
            0)
      << text;
  EXPECT_NE(text.find("liborvnet.so.1"), std::string::npos) << text;
  EXPECT_NE(text.find("libssl.so"), std::string::npos) << text;
  ASSERT_EQ(RunChild("token list --format csv --tokens '" + tokens + "'", text), 0) << text;
  EXPECT_NE(text.find("clerk,ORVPAIns.clsPaInfo"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvhost
