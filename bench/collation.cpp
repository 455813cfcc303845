// The cost of the case-insensitive collation over 50,000 texts (Chinese names and Latin
// texts with accents): sorting them with the comparison alone, in the code-point order
// (the folding of databases without a collation setting), in the Chinese order (ICU's
// pinyin collator) and bytewise as the floor; and SQLite sorting and grouping them on a
// native connection with our functions registered, without and with the Chinese setting.
#include "platform/sqlite/collation.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/sqlite/functions.h"

namespace {

using orv::sqlite_ext::Comparer;
using orv::sqlite_ext::Order;

constexpr int kTexts = 50000;

const std::vector<std::string>& Texts() {
  static const std::vector<std::string> texts = [] {
    const std::array<const char*, 12> surnames = {"王", "李", "张", "刘", "陈", "杨",
                                                  "黄", "赵", "吴", "周", "徐", "孙"};
    const std::array<const char*, 12> given = {"伟", "芳", "娜", "秀英", "敏", "静",
                                               "丽", "强", "磊", "军",   "洋", "勇"};
    const std::array<const char*, 6> latin = {"Employee", "École",  "employee",
                                              "MANAGER",  "Müller", "zoë"};
    std::mt19937 rng(20240101);
    std::vector<std::string> out;
    out.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) {
      if (i % 3 == 0) {
        out.push_back(std::string(latin[rng() % latin.size()]) + " " +
                      std::to_string(rng() % 5000));
      } else {
        out.push_back(std::string(surnames[rng() % surnames.size()]) + given[rng() % given.size()] +
                      given[rng() % given.size()]);
      }
    }
    return out;
  }();
  return texts;
}

// Codes of printable ASCII, as item numbers are ("04.01.0123").
const std::vector<std::string>& Codes() {
  static const std::vector<std::string> codes = [] {
    std::mt19937 rng(20240102);
    std::vector<std::string> out;
    out.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%02u.%02u.%04u", static_cast<unsigned>(rng() % 20),
                    static_cast<unsigned>(rng() % 30), static_cast<unsigned>(rng() % 5000));
      out.emplace_back(buf);
    }
    return out;
  }();
  return codes;
}

// range(0): 0 bytewise, 1 code-point order, 2 Chinese order; range(1): 0 the texts, 1 the
// ASCII codes.
void BM_SortTexts(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::vector<std::string>& texts = state.range(1) ? Codes() : Texts();
  Comparer cmp(which == 2 ? Order::kChinese : Order::kCodePoint);
  for (auto _ : state) {
    std::vector<const std::string*> v;
    v.reserve(texts.size());
    for (const std::string& t : texts) v.push_back(&t);
    std::sort(v.begin(), v.end(), [&](const std::string* a, const std::string* b) {
      if (which == 0) return *a < *b;
      return cmp.Compare(a->data(), static_cast<int>(a->size()), b->data(),
                         static_cast<int>(b->size())) < 0;
    });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetLabel(std::string(which == 0   ? "bytewise"
                             : which == 1 ? "code-point order"
                                          : "Chinese order") +
                 (state.range(1) ? ", ASCII codes" : ", names and texts"));
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_SortTexts)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// A native in-memory database of the texts in a NOCASE column, with or without the
// Chinese setting.
sqlite3* Database(bool chinese) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  if (chinese)
    sqlite3_exec(db,
                 "create table orv_settings (FName text primary key, FValue text);"
                 "insert into orv_settings values ('collation', 'Chinese_PRC_CI_AS')",
                 nullptr, nullptr, nullptr);
  orv::sqlite::RegisterFunctions(db);
  sqlite3_exec(db, "create table t (FID integer primary key, c text collate nocase)", nullptr,
               nullptr, nullptr);
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into t (c) values (?)", -1, &insert, nullptr);
  for (const std::string& t : Texts()) {
    sqlite3_bind_text(insert, 1, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  return db;
}

const char* const kStatements[] = {
    "select count(*) from (select distinct c from t) d",
    "select max(FID) from (select FID from t order by c)",
    "select count(*) from t where c = 'employee 500'",
};

// range(0): the statement; range(1): 0 no setting, 1 Chinese.
void BM_SqliteStatement(benchmark::State& state) {
  sqlite3* db = Database(state.range(1) == 1);
  const char* sql = kStatements[state.range(0)];
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  for (auto _ : state) {
    while (sqlite3_step(stmt) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int(stmt, 0));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.SetLabel(std::string(sql) + (state.range(1) ? " (Chinese)" : " (code points)"));
  state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_SqliteStatement)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
