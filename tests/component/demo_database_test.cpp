// The import on the demo database: the three shapes agree with each other.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/services/object_context.h"
#include "service/clsPaInfo.h"
#include "suite/suite_module.h"
#include "support/temp_database.h"

namespace ORVPAIns {
namespace {

// Imports the same period in three shapes, one row per employee, per insurance type and per
// insurance item, and checks that they add up to the same money. TotalsOf runs one shape and sums
// its rows by employee into a Totals; the test then compares the three maps, with the summary as
// the measure.
struct Totals {
  double income = 0;
  double outcome = 0;
  double in_out = 0;
  int rows = 0;
};

// Totals per employee of one import shape.
std::map<int, Totals> TotalsOf(const std::string& dsn, const char* type) {
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  auto info = std::make_shared<clsPaInfo>();
  auto d = orv::As<orv::Dictionary>(
      info->call("GetImpPaInsDataRS",
                 {orv::Variant(dsn), orv::Variant(type), orv::Variant("2026"), orv::Variant("2")})
          .to_object());
  EXPECT_FALSE(d->Lookup("ErrMsg")) << d->GetValue("ErrMsg").to_string();
  auto rs = orv::As<orv::ado::Recordset>(d->Value("RS").to_object());
  std::map<int, Totals> totals;
  // Without a recordset the map stays empty, which the test catches for the summary with its
  // ASSERT and for the other shapes by comparing sizes.
  if (!rs) return totals;
  auto& f = rs->GetFields();
  for (; !rs->Eof(); rs->MoveNext()) {
    // The first row of an employee creates an entry of zeros, and later rows add to it.
    Totals& t = totals[f.Item("empID")->Value().to_i4()];
    t.income += f.Item("fIncome")->Value().to_r8();
    t.outcome += f.Item("fOutcome")->Value().to_r8();
    t.in_out += f.Item("fInOut")->Value().to_r8();
    ++t.rows;
  }
  return totals;
}

TEST(ImportOnDemoDatabase, ShapesAgreePerEmployee) {
  orvsuite::RegisterLinkedClasses();
  orvtest::TempDir dir;
  const std::string path = dir.File("demo.db");
  orv::demo::DemoOptions options;
  options.employees = 8;
  options.first_year = 2026;
  options.years = 1;
  // Three periods are made so that period 2, the one imported, exists.
  options.periods_per_year = 3;
  orv::demo::CreateDemoDatabase(path, options);
  const std::string dsn = orv::demo::SqliteDsn(path);

  auto summary = TotalsOf(dsn, "1");
  auto per_type = TotalsOf(dsn, "2");
  auto per_item = TotalsOf(dsn, "3");
  ASSERT_FALSE(summary.empty());
  EXPECT_EQ(per_type.size(), summary.size());
  EXPECT_EQ(per_item.size(), summary.size());
  for (const auto& [emp, s] : summary) {
    SCOPED_TRACE(emp);
    EXPECT_EQ(s.rows, 1);  // one summary row per employee
    // Sums of doubles can differ in their last digits, so amounts count as equal within half a
    // hundredth: 100.004 matches 100.00, 100.01 does not.
    EXPECT_NEAR(per_type[emp].income, s.income, 0.005);
    EXPECT_NEAR(per_type[emp].outcome, s.outcome, 0.005);
    EXPECT_NEAR(per_type[emp].in_out, s.in_out, 0.005);
    EXPECT_NEAR(per_item[emp].income, s.income, 0.005);
    EXPECT_NEAR(per_item[emp].outcome, s.outcome, 0.005);
    EXPECT_NEAR(s.income - s.outcome, s.in_out, 0.005);
    // One type can be split into several items, so the item shape may have more rows than the type
    // shape but not fewer.
    EXPECT_GE(per_item[emp].rows, per_type[emp].rows);
  }
}

}  // namespace
}  // namespace ORVPAIns
