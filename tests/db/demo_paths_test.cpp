// The demo database's default location and connection property string.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "db/demo_data.h"
#include "platform/runtime/error.h"
#include "support/scoped_env.h"

namespace orv::demo {
namespace {

using orvtest::ScopedEnv;

// Checks the two texts that lead to the demo database: the property string SqliteDsn builds from a
// path and a language, and the default file path taken from the environment. The DSN tests compare
// exact text and expect ComError for unusable input; the path test sets variables within separate
// blocks.
TEST(DemoPaths, DsnCarriesTheOdbcStringInBracesAndTheCallerFacts) {
  EXPECT_EQ(SqliteDsn("/tmp/x/demo.db"),
            "ConnectString={Driver=SQLite3;Database=/tmp/x/demo.db};DBMS Name=SQLite;"
            "DBMS Version=3;Language=CHS;UserName=demo;UserID=1;IP=127.0.0.1;"
            "MachineName=localhost");
  EXPECT_NE(SqliteDsn("/a b/c=d.db", "EN").find("{Driver=SQLite3;Database=/a b/c=d.db};"),
            std::string::npos);
  EXPECT_NE(SqliteDsn("/a.db", "EN").find(";Language=EN;"), std::string::npos);
}

TEST(DemoPaths, DsnRefusesTextsThePropertyStringCannotCarry) {
  // Semicolons and braces delimit the property string itself; an empty path and blanks at either
  // end are refused as well.
  for (const char* path :
       {"/tmp/a;b.db", "/tmp/{a}.db", "/tmp/a}.db", "", " /tmp/a.db", "/tmp/a.db "}) {
    try {
      SqliteDsn(path);
      ADD_FAILURE() << "accepted '" << path << "'";
    } catch (const ComError& e) {
      EXPECT_EQ(e.number(), 5) << path;
    }
  }
  // Accepted as a language, this text would add a second UserID property to the string.
  EXPECT_THROW(SqliteDsn("/tmp/a.db", "CHS;UserID=0"), ComError);
  EXPECT_THROW(SqliteDsn("/tmp/a.db", ""), ComError);
}

TEST(DemoPaths, DefaultPathFollowsXdgDataHomeOrTheHomeDirectory) {
  {
    // HOME is not overridden here because an absolute XDG_DATA_HOME alone decides the path.
    ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(DefaultDemoDatabasePath(), "/srv/data/orvpains/demo.db");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative/dir");  // not absolute: ignored
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(DefaultDemoDatabasePath(), "/home/someone/.local/share/orvpains/demo.db");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/other");
    EXPECT_EQ(DefaultDemoDatabasePath(), "/home/other/.local/share/orvpains/demo.db");
  }
}

}  // namespace
}  // namespace orv::demo
