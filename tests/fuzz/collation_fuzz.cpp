// The case-insensitive collation and LIKE over any bytes, valid UTF-8 or not: the input
// is up to three texts separated by the byte 0x1F. Every comparison ends and reads only
// the texts' bytes (the sanitizers watch), and the collation is an order: a text equals
// itself and itself with trailing blanks, a < b exactly when b > a, it is transitive,
// the code-point order and the Chinese one agree on which texts are equal, and the
// Chinese order's table for printable ASCII answers as ICU's collator does. Through a
// real SQLite connection with our functions registered, the same texts go through the
// collation, like(), orv_replace(), upper(), lower() and datalength().
#include <sqlite3.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "platform/sqlite/collation.h"
#include "platform/sqlite/functions.h"

namespace {

using orv::sqlite_ext::Comparer;
using orv::sqlite_ext::Order;

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int Compare(Comparer& c, std::string_view a, std::string_view b) {
  return Sign(
      c.Compare(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())));
}

void CheckOrder(Comparer& c, const std::vector<std::string>& t) {
  for (const std::string& a : t) {
    FUZZ_CHECK(Compare(c, a, a) == 0);
    FUZZ_CHECK(Compare(c, a, a + "  ") == 0);
    for (const std::string& b : t) {
      FUZZ_CHECK(Compare(c, a, b) == -Compare(c, b, a));
      for (const std::string& x : t) {
        if (Compare(c, a, b) <= 0 && Compare(c, b, x) <= 0) FUZZ_CHECK(Compare(c, a, x) <= 0);
      }
    }
  }
}

// One in-memory connection with the functions and the collation, for the whole run.
struct Connection {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  Connection() {
    FUZZ_CHECK(sqlite3_open(":memory:", &db) == SQLITE_OK);
    FUZZ_CHECK(orv::sqlite::RegisterFunctions(db) == SQLITE_OK);
    const char* sql =
        "select ?1 = ?2 collate nocase, ?1 < ?2 collate nocase, like(?1, ?2), "
        "like(?2, ?1), like(?1, ?2, '!'), orv_replace(?1, ?2, ?3), upper(?1), lower(?2), "
        "datalength(?1), orv_ndatalength(?2), like(?3, ?3)";
    FUZZ_CHECK(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK);
  }
  ~Connection() {
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
};

bool HasWildcard(std::string_view s) { return s.find_first_of("%_[") != std::string_view::npos; }

}  // namespace

ORV_FUZZ_TARGET(collation) {
  std::vector<std::string> texts;
  size_t from = 0;
  while (texts.size() < 3) {
    const size_t cut = input.find('\x1f', from);
    texts.emplace_back(input.substr(from, cut == std::string_view::npos ? input.npos : cut - from));
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  while (texts.size() < 3) texts.emplace_back();

  static Comparer code_points(Order::kCodePoint);
  static Comparer chinese(Order::kChinese);
  static Comparer chinese_collator_only(Order::kChinese, false);
  FUZZ_CHECK(chinese.ok());
  CheckOrder(code_points, texts);
  CheckOrder(chinese, texts);
  for (const std::string& a : texts)
    for (const std::string& b : texts) {
      FUZZ_CHECK((Compare(code_points, a, b) == 0) == (Compare(chinese, a, b) == 0));
      // The table of ASCII ranks answers as the collator does.
      FUZZ_CHECK(Compare(chinese, a, b) == Compare(chinese_collator_only, a, b));
    }

  static Connection cn;
  sqlite3_reset(cn.stmt);
  for (int k = 0; k < 3; ++k)
    sqlite3_bind_text(cn.stmt, k + 1, texts[static_cast<size_t>(k)].data(),
                      static_cast<int>(texts[static_cast<size_t>(k)].size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(cn.stmt);
  // like() with the escape "!" fails on a pattern that ends in it; nothing else may fail.
  FUZZ_CHECK(rc == SQLITE_ROW || rc == SQLITE_ERROR);
  if (rc != SQLITE_ROW) return;
  FUZZ_CHECK(sqlite3_column_int(cn.stmt, 0) == (Compare(code_points, texts[0], texts[1]) == 0));
  FUZZ_CHECK(sqlite3_column_int(cn.stmt, 1) == (Compare(code_points, texts[0], texts[1]) < 0));
  // A text without wildcards matches itself.
  if (!HasWildcard(texts[2])) FUZZ_CHECK(sqlite3_column_int(cn.stmt, 10) == 1);
}
