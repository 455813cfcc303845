// The public registration of the data layer's SQLite collation and functions, on a
// connection that a program opened with SQLite's library, as the demo database's writer
// does.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/data/sqlite_functions.h"
#include "support/temp_database.h"

namespace {

// A connection of SQLite's own to a new file, with nothing registered.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  sqlite3* get() const { return db_; }

  // The first column of every row, joined by ","; or "error: <message>".
  std::string Answer(const std::string& sql) {
    std::string out;
    char* message = nullptr;
    auto each = [](void* p, int, char** values, char**) {
      auto* text = static_cast<std::string*>(p);
      if (!text->empty()) *text += ",";
      *text += values[0] ? values[0] : "NULL";
      return 0;
    };
    if (sqlite3_exec(db_, sql.c_str(), each, &out, &message) != SQLITE_OK) {
      out = std::string("error: ") + (message ? message : sqlite3_errmsg(db_));
      sqlite3_free(message);
    }
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(SqliteRegistration, GivesARawConnectionTheCollationOfItsSettingAndTheFunctions) {
  orvtest::TempDir dir("orv-sqlreg");
  RawDb db(dir.File("a.db"));
  ASSERT_EQ(db.Answer("create table orv_settings (FName varchar(40) primary key, FValue "
                      "varchar(255)); insert into orv_settings values ('collation', "
                      "'Chinese_PRC_CI_AS'); create table t (x varchar(20) collate nocase); "
                      "insert into t values ('张三'), ('李四'), ('王五'), ('Zeta'), ('abc')"),
            "");
  std::string reason = "left from before";
  ASSERT_EQ(orv::ado::RegisterSqliteFunctions(db.get(), &reason), SQLITE_OK);
  EXPECT_EQ(reason, "");
  struct Case {
    const char* sql;
    const char* answer;
  };
  const Case cases[] = {
      {"select x from t order by x", "abc,Zeta,李四,王五,张三"},  // pinyin after Latin
      {"select 'Ärger' = 'äRGER  ' collate nocase", "1"},
      {"select 'Straße' like 'STRA_E'", "1"},
      {"select upper('éa')", "ÉA"},
      {"select orv_version()", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(db.Answer(c.sql), c.answer) << c.sql;
  // Again on the same connection, after the setting went: the order follows it (code
  // points), and nothing registered twice gets in the way.
  ASSERT_EQ(db.Answer("delete from orv_settings"), "");
  ASSERT_EQ(orv::ado::RegisterSqliteFunctions(db.get()), SQLITE_OK);
  EXPECT_EQ(db.Answer("select x from t order by x"), "abc,Zeta,张三,李四,王五");
}

TEST(SqliteRegistration, ASettingItCannotFollowFailsWithTheReason) {
  orvtest::TempDir dir("orv-sqlreg");
  RawDb db(dir.File("a.db"));
  ASSERT_EQ(db.Answer("create table orv_settings (FName varchar(40) primary key, FValue "
                      "varchar(255)); insert into orv_settings values ('collation', "
                      "'Klingon_CI_AS')"),
            "");
  std::string reason;
  EXPECT_NE(orv::ado::RegisterSqliteFunctions(db.get(), &reason), SQLITE_OK);
  EXPECT_NE(reason.find("Klingon_CI_AS"), std::string::npos) << reason;
  // The connection's own check fails with the same text.
  EXPECT_EQ(db.Answer("select orv_version()"), "error: " + reason);

  std::string none;
  EXPECT_EQ(orv::ado::RegisterSqliteFunctions(nullptr, &none), SQLITE_MISUSE);
  EXPECT_FALSE(none.empty());
}

}  // namespace
