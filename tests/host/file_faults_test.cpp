// Files the caller names are never replaced or made by accident: demo-db keeps an existing
// --path file unless --force is given, and a SQLite database named in the property string
// must exist.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/demo_data.h"
#include "host/host.h"
#include "support/host_run.h"
#include "support/temp_database.h"

namespace {

namespace fs = std::filesystem;

using Outcome = orvtest::HostOutcome;

// Runs host commands in this process and checks the exit code, the message and what is left on
// disk. Each test has its own temporary directory, and the set-up points the registration store
// and the data directory into it through environment variables, so no test touches the user's
// files or another test's.
Outcome RunHost(const std::vector<std::string>& args) { return orvtest::RunHostInProcess(args); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty text, not an error.
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class HostFileFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORVPAINS_REGISTRY", dir_.File("registry").c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.File("data").c_str(), 1);
    // A value inherited from the caller's shell would otherwise supply a property string to
    // commands run without --dsn.
    unsetenv("ORVPAINS_DSN");
  }
  orvtest::TempDir dir_{"orv-host-files"};
};

TEST_F(HostFileFaults, DemoDbKeepsAnExistingFileUnlessForced) {
  const std::string path = dir_.File("precious.db");
  { std::ofstream(path) << "not to be lost"; }
  Outcome refused = RunHost({"demo-db", "--employees", "2", "--path", path});
  // The refusal is a failure while running, exit code 1, not a usage error.
  EXPECT_EQ(refused.rc, 1);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadAll(path), "not to be lost");

  Outcome forced = RunHost({"demo-db", "--employees", "2", "--path", path, "--force"});
  EXPECT_EQ(forced.rc, 0) << forced.err;
  EXPECT_NE(ReadAll(path), "not to be lost");

  const std::string fresh = dir_.File("fresh.db");
  EXPECT_EQ(RunHost({"demo-db", "--employees", "2", "--path", fresh}).rc, 0);
  EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(HostFileFaults, AMistypedDatabasePathFailsAndLeavesNoFileBehind) {
  const std::string missing = dir_.File("mistyped.db");
  const std::string dsn = orv::demo::SqliteDsn(missing);
  Outcome o = RunHost({"lists", "years", "--dsn", dsn});
  EXPECT_EQ(o.rc, 1);
  EXPECT_NE(o.err.find("does not exist"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(missing), std::string::npos) << o.err;
  // SQLite by default creates a missing file when it opens it, so the host has to refuse before
  // that point.
  EXPECT_FALSE(fs::exists(missing));
  // The same through the environment.
  setenv("ORVPAINS_DSN", dsn.c_str(), 1);
  EXPECT_EQ(RunHost({"lists", "years"}).rc, 1);
  // The variable belongs to the whole process, so it is removed as soon as the run is over.
  unsetenv("ORVPAINS_DSN");
  EXPECT_FALSE(fs::exists(missing));
}

// The host's check for a missing database reads the connection string as the data layer
// does: a key given twice is the data layer's refusal (not a missing file of whichever
// copy the host happened to read), and a path through ".." or a link names the file it
// resolves to.
TEST_F(HostFileFaults, TheMissingFileCheckReadsTheConnectionStringAsTheDataLayerDoes) {
  const std::string present = dir_.File("present.db");
  ASSERT_EQ(RunHost({"demo-db", "--employees", "2", "--path", present}).rc, 0);
  fs::create_directories(dir_.File("sub"));
  fs::create_symlink(present, dir_.File("link.db"));
  const std::string missing = dir_.File("missing.db");
  struct Case {
    const char* what;
    std::string connect;  // the ConnectString's entries after Driver=SQLite3
    int rc;
    const char* says;
  };
  const Case cases[] = {
      {"the present file last", "Database=" + missing + ";DATABASE=" + present, 1, "twice"},
      {"the missing file last", "Database=" + present + ";DATABASE=" + missing, 1, "twice"},
      {"a path through ..", "Database=" + dir_.File("sub/../present.db"), 0, ""},
      {"a link", "Database=" + dir_.File("link.db"), 0, ""},
      {"missing", "Database=" + missing, 1, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dsn = "ConnectString={Driver=SQLite3;" + c.connect +
                            "};DBMS Name=SQLite;DBMS Version=3;Language=CHS;UserName=t;UserID=1;"
                            "IP=127.0.0.1;MachineName=t;";
    Outcome o = RunHost({"lists", "years", "--dsn", dsn});
    EXPECT_EQ(o.rc, c.rc) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
