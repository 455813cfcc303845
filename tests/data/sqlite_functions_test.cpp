// The collation and functions of platform/sqlite/functions.cpp answer the same whether a
// connection gets them registered from the platform library or loads them as the
// extension liborvsqlite.so (as the sqlite3 tool and the ODBC driver do).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/sqlite/functions.h"

namespace {

// One SQLite connection to an in-memory database, closed with the object.
class Db {
 public:
  Db() { EXPECT_EQ(sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK); }
  ~Db() { sqlite3_close_v2(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  sqlite3* get() const { return db_; }

  // The first column of the first row as text ("NULL" for a null), or "error: " and
  // SQLite's message.
  std::string Answer(const std::string& sql) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return "error: " + std::string(sqlite3_errmsg(db_));
    std::string out;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out = t ? std::string(reinterpret_cast<const char*>(t)) : "NULL";
    } else if (rc != SQLITE_DONE) {
      out = "error: " + std::string(sqlite3_errmsg(db_));
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(SqliteFunctions, RegisteredAndLoadedGiveTheSameAnswers) {
  Db native;
  ASSERT_EQ(orv::sqlite::RegisterFunctions(native.get()), SQLITE_OK);
  Db loaded;
  ASSERT_EQ(sqlite3_enable_load_extension(loaded.get(), 1), SQLITE_OK);
  char* error = nullptr;
  const std::string path = std::string(ORV_BINARY_DIR) + "/lib/liborvsqlite.so";
  ASSERT_EQ(sqlite3_load_extension(loaded.get(), path.c_str(), nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  struct Case {
    const char* sql;
    const char* answer;
  };
  const Case cases[] = {
      {"select 'abc' = 'ABC  ' collate nocase", "1"},
      {"select 'Ärger' = 'äRGER' collate nocase", "1"},
      {"select 'b' < 'A' collate nocase", "0"},
      {"select 'Straße' like 'STRA_E'", "1"},
      {"select 'abc' like '[a-b]%'", "1"},
      {"select 'abc' like '[^a]%'", "0"},
      {"select 'abc' like '[abc'", "0"},
      {"select upper('éa')", "ÉA"},
      {"select lower('ÉA')", "éa"},
      {"select orv_replace('aXbx', 'x', '-')", "a-b-"},
      {"select orv_int(' 12 ')", "12"},
      {"select orv_int(null)", "NULL"},
      {"select orv_version()", "1"},
      {"select orv_datetext('2024-01-15 00:00:00')", "Jan 15 2024 12:00AM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(native.Answer(c.sql), c.answer) << c.sql;
    EXPECT_EQ(loaded.Answer(c.sql), c.answer) << c.sql;
  }
  // A failed conversion fails alike, with SQL Server's number.
  const std::string failed = native.Answer("select orv_int('x')");
  EXPECT_NE(failed.find("SQL Server error 245"), std::string::npos) << failed;
  EXPECT_EQ(loaded.Answer("select orv_int('x')"), failed);
  // The hand-over of parameters serves only the ODBC driver: the extension has it, a
  // native connection does not.
  EXPECT_EQ(loaded.Answer("select orv_set_params(1, 2)"), "2");
  EXPECT_NE(native.Answer("select orv_set_params(1, 2)").find("no such function"),
            std::string::npos);
}

}  // namespace
