// The demo-data generator, observed through a sink that keeps the rows in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/demo_build.h"
#include "platform/runtime/error.h"
#include "platform/runtime/variant.h"

namespace orv::demo {
namespace {

// Runs the demo-data generator against a sink that keeps everything in memory, then checks the
// stored tables. Generate passes a MemorySink to GenerateDemoRows, which works through the RowSink
// interface: a table is defined first, rows go in under the index that DefineTable returned, and
// EndTable closes it. The tests then find a table with Get and a cell's position with Col. They
// cover repeatability, rejected options, the default calendar and profile, totals in cents, and
// links between entities, employees and departments.
struct Table {
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::vector<Variant>> rows;
  bool ended = false;
};

class MemorySink : public detail::RowSink {
 public:
  // The returned handle is the table's position in the vector, so tables must not be removed or
  // reordered while rows are still coming in.
  int DefineTable(std::string_view name, const std::vector<detail::Column>& columns) override {
    Table t;
    t.name = std::string(name);
    for (const auto& c : columns) t.columns.emplace_back(c.name);
    tables.push_back(std::move(t));
    return static_cast<int>(tables.size()) - 1;
  }
  void Insert(int table, const std::vector<Variant>& values) override {
    // A negative handle becomes a huge size_t, so at() throws std::out_of_range instead of
    // touching foreign memory.
    Table& t = tables.at(static_cast<size_t>(table));
    // Rows after EndTable, or of the wrong width, fail the test but are still stored, because
    // EXPECT does not stop the call.
    EXPECT_FALSE(t.ended) << t.name;
    EXPECT_EQ(values.size(), t.columns.size()) << t.name;
    t.rows.push_back(values);
  }
  void EndTable(int table) override { tables.at(static_cast<size_t>(table)).ended = true; }

  // Returns a reference into this sink, which must outlive it. The name is matched with its case,
  // and a missing table throws, which fails the calling test.
  const Table& Get(const std::string& name) const {
    for (const Table& t : tables) {
      if (t.name == name) return t;
    }
    throw std::runtime_error("no table " + name);
  }
  std::vector<Table> tables;
};

MemorySink Generate(const DemoOptions& options) {
  MemorySink sink;
  detail::GenerateDemoRows(options, sink);
  return sink;
}

// Throws for an unknown column, since any returned position would be used unchecked to index a
// row.
size_t Col(const Table& t, const std::string& name) {
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (t.columns[i] == name) return i;
  }
  throw std::runtime_error("no column " + name + " in " + t.name);
}

TEST(DemoGenerator, SameOptionsGiveTheSameRowsAndAnotherSeedOthers) {
  DemoOptions small;
  small.employees = 12;
  small.years = 2;
  small.periods_per_year = 4;
  const MemorySink a = Generate(small);
  const MemorySink b = Generate(small);
  // Must hold before the loop, which indexes both sinks with the positions of the first.
  ASSERT_EQ(a.tables.size(), b.tables.size());
  for (size_t i = 0; i < a.tables.size(); ++i) {
    EXPECT_EQ(a.tables[i].name, b.tables[i].name);
    // Compares whole row vectors, so a changed row order counts as a difference just like a
    // changed value.
    EXPECT_EQ(a.tables[i].rows, b.tables[i].rows) << a.tables[i].name;
    EXPECT_TRUE(a.tables[i].ended) << a.tables[i].name;
  }
  DemoOptions other = small;
  other.seed = small.seed + 1;
  // The temporary sink lives until the end of the full expression, so the reference from Get is
  // still valid during the comparison.
  EXPECT_NE(Generate(other).Get("HR_INS_ItemMonthRec").rows, a.Get("HR_INS_ItemMonthRec").rows);
}

TEST(DemoGenerator, OptionsOutOfRangeRaiseInvalidCall) {
  // Each case starts from the defaults and changes one field, so a rejection can be put down to
  // that field.
  const auto with = [](auto change) {
    DemoOptions o;
    change(o);
    return o;
  };
  const DemoOptions bad[] = {
      with([](DemoOptions& o) { o.employees = -1; }),
      with([](DemoOptions& o) { o.years = 0; }),
      with([](DemoOptions& o) { o.periods_per_year = 0; }),
      with([](DemoOptions& o) { o.periods_per_year = 367; }),
      with([](DemoOptions& o) { o.first_year = 1899; }),
  };
  for (const DemoOptions& o : bad) {
    MemorySink sink;
    try {
      detail::GenerateDemoRows(o, sink);
      // Reached only if the call returns normally; an exception other than ComError leaves the
      // test body and fails it too.
      ADD_FAILURE() << "accepted";
    } catch (const ComError& e) {
      EXPECT_EQ(e.number(), 5);
      // The options must be checked before the first DefineTable, so that a refused call leaves no
      // partial output.
      EXPECT_TRUE(sink.tables.empty());
    }
  }
}

TEST(DemoGenerator, DefaultOptionsCoverEveryPeriodOfThreeYearsWithCurrentPeriodEleven) {
  const MemorySink s = Generate({});
  const Table& periods = s.Get("hr_ins_period");
  // The set drops repeated year and period pairs, so 36 means 3 years times 12 distinct periods,
  // however many rows repeat a pair.
  std::set<std::pair<int, int>> seen;
  for (const auto& row : periods.rows) {
    seen.emplace(row[Col(periods, "FYear")].to_i4(), row[Col(periods, "FPeriod")].to_i4());
  }
  EXPECT_EQ(seen.size(), 36u);
  EXPECT_TRUE(seen.count({2024, 1}) && seen.count({2026, 11}) && seen.count({2026, 12}));

  // Keys join the first two columns, as in "GL/CurrentYear". A setting that is absent reads as an
  // empty string through operator[] and so fails its comparison.
  std::map<std::string, std::string> profile;
  const Table& sp = s.Get("t_SystemProfile");
  for (const auto& row : sp.rows) {
    profile[row[0].to_string() + "/" + row[1].to_string()] = row[2].to_string();
  }
  EXPECT_EQ(profile["GL/CurrentYear"], "2026");
  EXPECT_EQ(profile["GL/CurrentPeriod"], "11");
  EXPECT_EQ(profile["GL/PeriodCount"], "12");
  EXPECT_EQ(profile["PA/PeriodCount"], "12");

  const Table& dates = s.Get("T_PeriodDate");
  ASSERT_EQ(dates.rows.size(), 36u);
  // Fixed row positions make chronological order part of the check: row 1 is February 2024 and row
  // 35, the last of 36, is December 2026.
  EXPECT_EQ(dates.rows[1][2].to_string(), "2024-02-01 00:00:00");
  EXPECT_EQ(dates.rows[1][3].to_string(), "2024-02-29 00:00:00");  // a leap year
  EXPECT_EQ(dates.rows[35][3].to_string(), "2026-12-31 00:00:00");

  const Table& procs = s.Get("t_SupportedProc");
  ASSERT_EQ(procs.rows.size(), 2u);
  EXPECT_EQ(procs.rows[0][0].to_string(), "sp_PeriodFromDate");
  EXPECT_EQ(procs.rows[1][0].to_string(), "sp_ObjectInUsed");
}

TEST(DemoGenerator, AccountRecordsAreTheSumsOfTheirItemRecordsInCents) {
  DemoOptions o;
  o.employees = 15;
  o.years = 1;
  const MemorySink s = Generate(o);
  const Table& items = s.Get("HR_INS_ItemMonthRec");
  const Table& accounts = s.Get("HR_INS_AccountMonthRec");
  std::map<std::string, std::pair<long long, long long>> sums;  // period|account -> cents
  // Rounds rather than truncates: 0.29 * 100 is slightly below 29 in binary floating point and
  // would be cut to 28. Adding whole cents then keeps the sums exact.
  const auto cents = [](const Variant& v) { return std::llround(v.to_r8() * 100); };
  bool fractional = false;
  for (const auto& r : items.rows) {
    // The first item of a period and account creates a zero pair, so the map ends with one entry
    // for each distinct combination.
    auto& s2 = sums[r[Col(items, "PeriodGUID")].to_string() + "|" +
                    r[Col(items, "AccountGUID")].to_string()];
    s2.first += cents(r[Col(items, "Income")]);
    s2.second += cents(r[Col(items, "Outcome")]);
    // 12.50 gives 1250 cents, and 1250 % 100 is 50, so it counts as fractional. With whole amounts
    // only, the sums would not exercise the cents.
    if (cents(r[Col(items, "Income")]) % 100 != 0) fractional = true;
  }
  EXPECT_TRUE(fractional) << "amounts should carry cents";
  ASSERT_EQ(accounts.rows.size(), sums.size());
  for (const auto& r : accounts.rows) {
    // at() throws if an account record has no item records behind it.
    const auto& expected = sums.at(r[Col(accounts, "PeriodGUID")].to_string() + "|" +
                                   r[Col(accounts, "AccountGUID")].to_string());
    EXPECT_EQ(cents(r[Col(accounts, "Income")]), expected.first);
    EXPECT_EQ(cents(r[Col(accounts, "Outcome")]), expected.second);
  }
}

TEST(DemoGenerator, EntitiesMixPersonsWithAndWithoutEmployeesAndOtherTypes) {
  DemoOptions o;
  o.employees = 30;
  const MemorySink s = Generate(o);
  const Table& entities = s.Get("hr_ins_entity");
  const Table& personal = s.Get("t_PA_Personal");
  std::set<std::string> linked;
  for (const auto& r : personal.rows) linked.insert(r[Col(personal, "FHrID")].to_string());
  // Being a set, this also shows that the 30 employees refer to 30 different persons.
  EXPECT_EQ(linked.size(), 30u);
  int persons_unlinked = 0;
  int others = 0;
  for (const auto& r : entities.rows) {
    const int type = r[Col(entities, "Type")].to_i4();
    const bool is_linked = linked.count(r[Col(entities, "GUID")].to_string()) > 0;
    if (type == 1 && !is_linked) ++persons_unlinked;
    if (type != 1) {
      ++others;
      EXPECT_FALSE(is_linked);
    }
  }
  EXPECT_GE(persons_unlinked, 2);
  EXPECT_GE(others, 2);

  // Payroll items: some can receive imported amounts; employees and departments carry
  // dotted numbers whose prefix is the parent's number.
  int receivers = 0;
  const Table& pa_items = s.Get("t_PaItem");
  // The comparison binds before +=, so each matching row adds 1.
  for (const auto& r : pa_items.rows) receivers += r[Col(pa_items, "FFieldType")].to_i4() == 1;
  EXPECT_GE(receivers, 4);
  const Table& items = s.Get("t_PA_Item");
  std::map<int, std::string> numbers;
  // All numbers are collected before the second pass, so a child may come before its parent in the
  // table.
  for (const auto& r : items.rows) numbers[r[0].to_i4()] = r[Col(items, "FNumber")].to_string();
  int children = 0;
  for (const auto& r : items.rows) {
    const int parent = r[Col(items, "FParentID")].to_i4();
    // Parent 0 marks a top-level item, which has no prefix to check.
    if (parent == 0) continue;
    ++children;
    // rfind with position 0 tests only the start of the text. Under parent "05" the prefix is
    // "05.", so "05.01" passes and "050" does not. An unknown parent id makes at() throw.
    EXPECT_EQ(r[Col(items, "FNumber")].to_string().rfind(numbers.at(parent) + ".", 0), 0u);
  }
  EXPECT_GT(children, 30);
}

}  // namespace
}  // namespace orv::demo
