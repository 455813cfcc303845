// Faults of real database files, each made for real: every one ends in a clear error with
// number, source and description (never a crash), and leaves the files as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "data_fixture.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "support/temp_database.h"

namespace orv::ado::testing {
namespace {

namespace fs = std::filesystem;

struct Fault {
  const char* what;
  const char* how;
  // Makes the fault in `dir` and runs the failing work; returns nothing when it raises.
  std::function<void(const orvtest::TempDir& dir)> run;
  const char* expected;    // a part of the error's description
  bool needs_permissions;  // a fault that file permissions make (not for the superuser)
};

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Database(const orvtest::TempDir& dir) {
  const std::string path = dir.File("pay.db");
  orvtest::RunStatements(path, {"CREATE TABLE t_x (FID integer, FName varchar(20))",
                                "INSERT INTO t_x VALUES (1, 'one')"});
  return path;
}

TEST(DatabaseFileFaults, EachEndsInAClearErrorAndLeavesTheFileAsItWas) {
  const Fault faults[] = {
      {"the directory is missing", "a path under a directory that does not exist",
       [](const orvtest::TempDir& dir) { orvtest::OpenSqlite(dir.File("none/pay.db")); },
       "connect failed", false},
      {"the file is missing and may not be made", "NoCreat=1 on a path that does not exist",
       [](const orvtest::TempDir& dir) {
         Connection cn;
         cn.Open("Driver=SQLite3;Database=" + dir.File("none.db") + ";NoCreat=1");
       },
       "does not exist", false},
      {"the ODBC driver is not in the driver list", "Driver=OrvNoSuchDriver",
       [](const orvtest::TempDir& dir) {
         Connection cn;
         cn.Open("Driver=OrvNoSuchDriver;Database=" + dir.File("pay.db"));
       },
       "\"OrvNoSuchDriver\" is not installed", false},
      {"a SQLite driver that is not installed", "Driver=SQLite9Orv",
       [](const orvtest::TempDir& dir) {
         Connection cn;
         cn.Open("Driver=SQLite9Orv;Database=" + dir.File("pay.db"));
       },
       "libsqliteodbc", false},
      {"the file is not a database", "a text file where the database should be",
       [](const orvtest::TempDir& dir) {
         WriteFile(dir.File("pay.db"), std::string(4096, 'x'));
         orvtest::OpenSqlite(dir.File("pay.db"))->Execute("SELECT FID FROM t_x");
       },
       "not a database", false},
      {"the file is read-only", "mode 0444, then an insert",
       [](const orvtest::TempDir& dir) {
         const std::string db = Database(dir);
         chmod(db.c_str(), 0444);
         orvtest::OpenSqlite(db)->Execute("INSERT INTO t_x VALUES (2, 'two')");
       },
       "readonly", true},
      {"the file is unreadable", "mode 0000, then a query",
       [](const orvtest::TempDir& dir) {
         const std::string db = Database(dir);
         chmod(db.c_str(), 0);
         orvtest::OpenSqlite(db)->Execute("SELECT FID FROM t_x");
       },
       "", true},
      {"another writer holds the lock past the busy time",
       "an open transaction with a write on another connection; Timeout=50 ms here",
       [](const orvtest::TempDir& dir) {
         const std::string db = Database(dir);
         auto holder = orvtest::OpenSqlite(db);
         holder->Execute("BEGIN TRANSACTION");
         holder->Execute("INSERT INTO t_x VALUES (3, 'held')");
         Connection waiting;
         waiting.Open("Driver=SQLite3;Database=" + db + ";Timeout=50");
         waiting.Execute("INSERT INTO t_x VALUES (4, 'late')");
       },
       "locked", false},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(std::string(f.what) + " (" + f.how + ")");
    if (f.needs_permissions && geteuid() == 0) continue;  // the superuser passes them
    orvtest::TempDir dir("orv-fault");
    ComError e = Raised([&] { f.run(dir); });
    EXPECT_NE(e.number(), 0);
    EXPECT_FALSE(e.source().empty());
    EXPECT_FALSE(e.description().empty());
    EXPECT_NE(e.description().find(f.expected), std::string::npos) << e.description();
    EXPECT_FALSE(fs::exists(dir.File("none.db")));
    EXPECT_FALSE(fs::exists(dir.File("none")));
  }
}

TEST(DatabaseFileFaults, ARecordsetKeepsItsRowsWhenTheFileIsDeletedUnderIt) {
  orvtest::TempDir dir("orv-fault");
  const std::string db = Database(dir);
  auto cn = orvtest::OpenSqlite(db);
  cn->SetCursorLocation(adUseClient);
  auto rs = cn->Execute("SELECT FID, FName FROM t_x");
  fs::remove(db);
  cn->Close();
  ASSERT_TRUE(rs && !rs->Eof());
  EXPECT_EQ(rs->ValueAt(1).to_string(), "one");
  EXPECT_EQ(rs->RecordCount(), 1);
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
}

}  // namespace
}  // namespace orv::ado::testing
