// SQLite reached through its own library: what a connection string naming the driver
// SQLite3 opens without the ODBC driver manager, and what it refuses.
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "data_fixture.h"
#include "support/host_run.h"

namespace orv::ado::testing {
namespace {

namespace fs = std::filesystem;

// Opening never makes a file the caller names unless it asks with NoCreat=0; each route
// refuses alike.
TEST(EmbeddedSqlite, OpensOnlyADatabaseFileThatExists) {
  orvtest::TempDir dir("orvnative");
  struct Case {
    const char* what;
    std::string connect_string;
    std::string named;  // the file that must not appear
    std::string message_part;
  };
  const Case cases[] = {
      {"a missing file", "Driver=SQLite3;Database=" + dir.File("none.db"), dir.File("none.db"),
       "does not exist (a database named by the caller is never created)"},
      {"the driver's name in another case", "driver=sqlite3;database=" + dir.File("lower.db"),
       dir.File("lower.db"), "does not exist"},
      {"a missing directory", "Driver=SQLite3;Database=" + dir.File("no/such.db"),
       dir.File("no/such.db"), "(the directory of " + dir.File("no/such.db") + " does not exist)"},
      {"NoCreat=1", "Driver=SQLite3;Database=" + dir.File("asked.db") + ";NoCreat=1",
       dir.File("asked.db"), "does not exist"},
  };
  for (const Case& c : cases) {
    Connection cn;
    ComError e = Raised([&] { cn.Open(c.connect_string); });
    EXPECT_EQ(e.number(), err::kDataAccess) << c.what;
    EXPECT_NE(e.description().find(c.message_part), std::string::npos)
        << c.what << ": " << e.description();
    EXPECT_EQ(cn.State(), adStateClosed) << c.what;
    EXPECT_FALSE(fs::exists(c.named)) << c.what;
    EXPECT_GE(cn.GetErrors().Count(), 1) << c.what;
  }
}

// The collation and functions come with every native connection, whatever file the
// extension's setting names: nothing is loaded from a path.
TEST(EmbeddedSqlite, ConnectionsCompareAsSqlServerWithoutTheExtensionFile) {
  orvtest::TempDir dir("orvnative");
  orvtest::ScopedEnv route("ORVPAINS_SQLITE_ODBC", nullptr);
  orvtest::ScopedEnv ext("ORVPAINS_SQLITE_EXT", dir.File("missing/liborvsqlite.so"));
  auto cn = orvtest::OpenSqlite(orvtest::NewDatabaseFile(dir.File("x.db")));
  struct Case {
    const char* sql;
    Variant answer;
  };
  const Case cases[] = {
      {"select case when 'Él ' = 'éL' then 1 else 0 end", Variant(1)},
      {"select case when 'Straße' like 'STRA%' then 1 else 0 end", Variant(1)},
      {"select upper('ärger')", Variant(std::string("ÄRGER"))},
  };
  for (const Case& c : cases) EXPECT_EQ(cn->Execute(c.sql)->ValueAt(0), c.answer) << c.sql;
  ComError e = Raised([&] { cn->Execute("select 1 + 'x'"); });
  EXPECT_NE(e.description().find("SQL Server error 245"), std::string::npos) << e.description();
}

// The embedded default needs no ODBC configuration at all: with the driver manager's
// folders empty and no extension file, the host still imports from the demo database.
class EmbeddedDefault : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { orvtest::MakeHostHome("orvnative-host", 4, false, home_, db_); }
  static void TearDownTestSuite() { orvtest::RemoveHostHome(home_, db_); }
  static fs::path* home_;
  static std::string* db_;
};

fs::path* EmbeddedDefault::home_ = nullptr;
std::string* EmbeddedDefault::db_ = nullptr;

TEST_F(EmbeddedDefault, ImportsWithTheOdbcConfigurationEmpty) {
  const fs::path empty = *home_ / "odbc-empty";
  fs::create_directories(empty);
  std::ofstream(empty / "odbc.ini").close();
  orvtest::ScopedEnv sys("ODBCSYSINI", empty.string());
  orvtest::ScopedEnv user("ODBCINI", (empty / "odbc.ini").string());
  orvtest::ScopedEnv home("HOME", empty.string());
  const std::vector<std::string> args = {"import", "--type", "3",
                                         "--year", "2025",   "--period",
                                         "3",      "--dsn",  orv::demo::SqliteDsn(*db_, "CHS")};
  orvtest::ScopedEnv route("ORVPAINS_SQLITE_ODBC", nullptr);
  orvtest::ScopedEnv ext("ORVPAINS_SQLITE_EXT", (empty / "liborvsqlite.so").string());
  orvtest::HostOutcome o = orvtest::RunHostInProcess(args);
  EXPECT_EQ(o.rc, 0) << o.err;
  EXPECT_NE(o.out.find("InsItem"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace orv::ado::testing

namespace orv::ado::testing {
namespace {

// Whatever one connection leaves behind when it closes, the next connection to the same
// file starts as a fresh one.
TEST(EmbeddedSqlite, ANewConnectionInheritsNothingFromAClosedOne) {
  orvtest::TempDir dir("orvnative");
  const std::string file = orvtest::NewDatabaseFile(dir.File("x.db"));
  orvtest::RunStatements(file, {"create table t (n integer)", "insert into t values (1)"});
  struct Case {
    const char* what;
    std::vector<const char*> before;  // run on the first connection, which then closes
    const char* query;                // on the next connection
    Variant answer;
  };
  const Case cases[] = {
      {"a temporary table",
       {"create table #mine (n int)", "insert into #mine values (5)"},
       "select count(*) from temp.sqlite_master",
       Variant(0)},
      {"an open transaction",
       {"begin transaction", "insert into t values (2)"},
       "select count(*) from t",
       Variant(1)},
      {"read uncommitted",
       {"SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"},
       "pragma read_uncommitted",
       Variant(0)},
  };
  for (const Case& c : cases) {
    {
      auto first = orvtest::OpenSqlite(file);
      for (const char* sql : c.before) first->Execute(sql);
      first->Close();
    }
    auto next = orvtest::OpenSqlite(file);
    EXPECT_EQ(next->Execute(c.query)->ValueAt(0), c.answer) << c.what;
  }
}

// A file replaced by another one under the same name is opened anew: the next connection
// reads the new file, not the one an earlier connection had open.
TEST(EmbeddedSqlite, AReplacedFileIsReadAnew) {
  orvtest::TempDir dir("orvnative");
  const std::string file = orvtest::NewDatabaseFile(dir.File("x.db"));
  orvtest::RunStatements(file, {"create table t (n integer)", "insert into t values (1)"});
  const std::string other = orvtest::NewDatabaseFile(dir.File("other.db"));
  orvtest::RunStatements(other, {"create table t (n integer)", "insert into t values (7)"});
  EXPECT_EQ(orvtest::OpenSqlite(file)->Execute("select n from t")->ValueAt(0), Variant(1));
  fs::rename(other, file);
  EXPECT_EQ(orvtest::OpenSqlite(file)->Execute("select n from t")->ValueAt(0), Variant(7));
  fs::remove(file);
  Connection cn;
  EXPECT_EQ(Raised([&] { cn.Open(orvtest::SqliteConnectString(file)); }).number(),
            err::kDataAccess);
}

// A connection kept idle for the next open of its file knows the file's collation setting
// and schema from when it last read them; what another program changed in between (here a
// connection of SQLite's own, outside the data layer) is seen by the next open all the
// same, in either journal mode.
TEST(EmbeddedSqlite, AKeptConnectionSeesWhatOthersChanged) {
  for (const char* journal : {"delete", "wal"}) {
    SCOPED_TRACE(journal);
    orvtest::TempDir dir("orvnative");
    const std::string file = orvtest::NewDatabaseFile(dir.File("x.db"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    auto run = [&](const std::string& sql) {
      char* message = nullptr;
      const int rc = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &message);
      EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
      sqlite3_free(message);
    };
    run(std::string("pragma journal_mode=") + journal);
    // By code points U+5F20 comes before U+963F; in the Chinese order (pinyin zhang, a) after.
    run("create table n (name text collate nocase); insert into n values ('张'), ('阿');"
        "create table orv_settings (FName varchar(50) primary key, FValue varchar(255))");
    auto first_name = [&] {
      auto cn = orvtest::OpenSqlite(file);
      const Variant v = cn->Execute("select name from n order by name")->ValueAt(0);
      cn->Close();  // kept idle for the next open
      return v;
    };
    EXPECT_EQ(first_name(), Variant(std::string("张")));
    EXPECT_EQ(first_name(), Variant(std::string("张")));  // the kept connection, unchanged
    run("insert into orv_settings values ('collation', 'Chinese_PRC_CI_AS')");
    EXPECT_EQ(first_name(), Variant(std::string("阿")));
    run("delete from orv_settings");
    EXPECT_EQ(first_name(), Variant(std::string("张")));
    // A table another program adds is known to the statements of the next open.
    run("create table added (d datetime); insert into added values ('2026-11-30 00:00:00')");
    auto cn = orvtest::OpenSqlite(file);
    EXPECT_EQ(cn->Execute("select d from added")->GetFields().Item(0)->Type(), adDBTimeStamp);
    EXPECT_EQ(cn->Execute("select count(*) from added where d < getdate()")->ValueAt(0),
              Variant(1));
    cn->Close();
    // And a view: a change through it changes its table, as only a known view can.
    run("create view added_view as select d from added");
    cn = orvtest::OpenSqlite(file);
    cn->Execute("delete from added_view where d < getdate()");
    EXPECT_EQ(cn->Execute("select count(*) from added")->ValueAt(0), Variant(0));
    cn->Close();
    sqlite3_close_v2(other);
  }
}

// A number read into a column of texts comes as the very text SQLite gives for it
// (sqlite3_column_text on a connection of SQLite's own), whichever way the data layer turns
// numbers into texts: integers, amounts, whole floating-point values, values too small,
// too large or too precise for a plain decimal, and the zeros.
TEST(EmbeddedSqlite, NumbersInATextColumnReadAsSqliteWritesThem) {
  orvtest::TempDir dir("orvnative");
  const std::string file = orvtest::NewDatabaseFile(dir.File("x.db"));
  std::vector<std::string> values = {"0",
                                     "-0.0",
                                     "0.0",
                                     "1",
                                     "-1",
                                     "9223372036854775807",
                                     "-9223372036854775808",
                                     "100.0",
                                     "12.5",
                                     "-0.05",
                                     "0.0001",
                                     "-0.0001",
                                     "0.00005",
                                     "0.1 + 0.2",
                                     "1.0 / 3",
                                     "21.2 - 22.01",
                                     "99999999999.9999",
                                     "100000000000.0",
                                     "1e20",
                                     "-1.5e-7",
                                     "123456.789",
                                     "4503599627370496.5",
                                     "0.30000000000000004",
                                     "1e15",
                                     "7.0e-4",
                                     "1234567.8901",
                                     "-98765432.1",
                                     "2.0 / 7 * 7",
                                     "1e308 * 10",
                                     "-1e308 * 10"};
  // Random amounts in cents and in four decimals, and random doubles.
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11;
  };
  for (int i = 0; i < 300; ++i) {
    const int64_t cents = static_cast<int64_t>(next() % 2000000000) - 1000000000;
    values.push_back(std::to_string(cents) + " / 100.0");
    values.push_back(std::to_string(cents) + " / 10000.0");
    // Written with to_chars: the tests also run under a locale whose decimal point is ",".
    char factor[64];
    const auto end =
        std::to_chars(factor, factor + sizeof factor, static_cast<double>(next()) / 1e9).ptr;
    values.push_back(std::string(factor, end) + " * " +
                     std::to_string(static_cast<int>(next() % 1000) - 500));
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  std::string sql = "begin; create table v (k integer primary key, x);";
  for (size_t k = 0; k < values.size(); ++k)
    sql += "insert into v values (" + std::to_string(k + 1) + ", " + values[k] + ");";
  sql += "commit;";
  ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  std::vector<std::string> expected;
  size_t reals = 0;
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "select x from v order by k", -1, &st, nullptr), SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW) {
    reals += sqlite3_column_type(st, 0) == SQLITE_FLOAT;
    expected.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  sqlite3_close_v2(raw);
  EXPECT_GT(reals, 600u);

  auto cn = orvtest::OpenSqlite(file);
  // The first row's text makes the column one of texts.
  auto rs = cn->Execute(
      "select case when k = 0 then 'text' else x end from "
      "(select 0 as k, null as x union all select k, x from v) w order by k");
  ASSERT_EQ(rs->GetFields().Item(0)->Type(), adVarChar);
  ASSERT_EQ(rs->RecordCount(), static_cast<int32_t>(values.size() + 1));
  rs->MoveNext();
  for (size_t k = 0; k < values.size(); ++k, rs->MoveNext())
    EXPECT_EQ(rs->ValueAt(0), Variant(expected[k])) << values[k];
}

// A name with the character 0 in it names no table, however much of it names one: the
// statement fails as for any table that is not there, with the same error on each route.
TEST(EmbeddedSqlite, ANameWithTheCharacterZeroNamesNoTable) {
  orvtest::TempDir dir("orvnative");
  const std::string file = orvtest::NewDatabaseFile(dir.File("x.db"));
  orvtest::RunStatements(
      file, {"create table t (d datetime)", "insert into t values ('2026-11-30 00:00:00')"});
  auto cn = orvtest::OpenSqlite(file);
  for (const std::string& name : {std::string("[t\0u]", 6), std::string("\"t\0\"", 5)}) {
    const ComError e =
        Raised([&] { cn->Execute("select d from " + name + " where d < getdate()"); });
    EXPECT_NE(e.number(), 0) << e.description();
    EXPECT_EQ(e.description().find("[SQLite]no such table: t\n"), std::string::npos)
        << e.description();
  }
  EXPECT_EQ(cn->Execute("select count(*) from t where d < getdate()")->ValueAt(0), Variant(1));
}

// A database copied in place over the file of a kept connection (the same inode, and here
// the same change counter, since both were made alike) is read anew: its collation setting
// holds for the next open.
TEST(EmbeddedSqlite, AFileCopiedOverInPlaceIsReadAnew) {
  orvtest::TempDir dir("orvnative");
  auto make = [&](const std::string& name, const char* collation) {
    const std::string file = orvtest::NewDatabaseFile(dir.File(name));
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const std::string sql = std::string(
                                "create table n (name text collate nocase);"
                                "create table orv_settings (FName varchar(50) primary key, FValue "
                                "varchar(255));"
                                "insert into orv_settings values ('collation', '") +
                            collation + "'); insert into n values ('张'), ('阿');";
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(raw);
    return file;
  };
  // Both made alike, the same change counter: Latin1's order keeps U+5F20 before U+963F
  // (ideographs by code point), the Chinese order puts it after.
  const std::string file = make("x.db", "Latin1_General_CI_AS");
  const std::string other = make("other.db", "Chinese_PRC_CI_AS");
  auto first_name = [&] {
    auto cn = orvtest::OpenSqlite(file);
    const Variant v = cn->Execute("select name from n order by name")->ValueAt(0);
    cn->Close();
    return v;
  };
  EXPECT_EQ(first_name(), Variant(std::string("张")));
  const fs::file_time_type before = fs::last_write_time(file);
  {
    std::ifstream in(other, std::ios::binary);
    std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);  // in place
    out << in.rdbuf();
  }
  fs::last_write_time(file, before + std::chrono::seconds(1));  // even on a coarse clock
  EXPECT_EQ(first_name(), Variant(std::string("阿")));
}

}  // namespace
}  // namespace orv::ado::testing
