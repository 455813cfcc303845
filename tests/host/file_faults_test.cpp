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

}  // namespace
