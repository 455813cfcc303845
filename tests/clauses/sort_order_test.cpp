// The sort order of a saved filter: the exact list of sort keys, and the order in which
// the payroll statement then returns the employees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PAEnums/SortOrderSql.h"
#include "clauses/clause_database.h"
#include "platform/runtime/error.h"
#include "suite/suite_module.h"
#include "support/error_testing.h"

namespace ORVPAIns::PAEnums {
namespace {

using orvtest::ClauseDatabase;
using orvtest::kLi;
using orvtest::kONeil;
using orvtest::kQian;
using orvtest::kWang;
using orvtest::kZhang;
using orvtest::kZhao;
using Sort = ClauseDatabase::Sort;

// Saves sort rows under a filter, has GetSortOrderSql turn them into a key list, and checks that
// list first as exact text and then by running it. Each test saves under a filter number of its
// own (3, 4 or 5) in the database that the suite shares through db_. The classes are registered
// before any test, because the list cannot be built without the string builder class. The last
// test takes that class away for a moment and has to put it back.
class SortOrderSql : public orvtest::ClauseSuite<> {
 protected:
  static void SetUpTestSuite() {
    orvsuite::RegisterLinkedClasses();
    ClauseSuite::SetUpTestSuite();
  }
};

TEST_F(SortOrderSql, WritesTheSortKeysOfEveryPropertyRange) {
  // A row is a property id with true for ascending and false for descending. The two defaults let
  // a case name only what differs: no tax record in the statement, and the language CHS.
  struct Case {
    const char* what;
    std::vector<Sort> rows;
    std::string expected;
    bool no_tax_table = true;
    const char* language = "CHS";
  };
  // The list is trimmed before its last comma goes, so a last ascending key keeps the
  // blank that its column text ends with.
  const Case cases[] = {
      {"no rows", {}, ""},
      {"number ascending, cost centre descending",
       {{81, true}, {606, false}},
       "a.FNumber , hbpc.FName  DESC"},
      {"rows in the order saved, not by property id",
       {{607, true}, {81, false}, {2, true}},
       "d.FName , a.FNumber  DESC, b.FDuty"},
      {"last row descending keeps DESC", {{82, true}, {601, false}}, "a.FName , d.FNumber  DESC"},
      {"fixed columns",
       {{602, true}, {603, true}, {604, true}, {605, true}, {607, true}},
       "u1.FName , u2.FName , dep.FDepMemoryCode , u3.FName , d.FName "},
      {"cost centre in English", {{606, true}}, "hbpc.FName_en ", true, "EN"},
      {"cost centre for cht in lower case", {{606, false}}, "hbpc.FName_cht  DESC", true, "cht"},
      {"cost centre for another language", {{606, true}}, "hbpc.FName ", true, "JP"},
      {"tax row without tax record contributes nothing",
       {{501, true}, {81, false}},
       "a.FNumber  DESC"},
      {"tax rate without tax record", {{513, false}}, ""},
      {"tax property", {{501, false}, {81, true}}, "t.FTaxIncome DESC, a.FNumber ", false},
      {"tax rate has no line of its own", {{513, true}}, "", false},
      {"payroll item", {{1001, false}, {1002, true}}, "p.F1 DESC, p.F2"},
      {"membership flags count as payroll items", {{7777, true}, {7778, false}}, ""},
      {"class property always from the master table",
       {{2, true}, {5, true}, {7, false}},
       "b.FDuty, b.FEmpGroupID, b.FIsPartTime DESC"},
      {"unmatched rows contribute nothing",
       {{99, true}, {81, false}, {1030, true}, {502, true}},
       "a.FNumber  DESC"},
      {"only unmatched rows", {{99, false}, {1030, true}}, ""},
  };
  // All cases save under filter 3, so an expected text holds only if a save replaces the rows of
  // the case before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db_->SaveSorts(3, c.rows);
    EXPECT_EQ(GetSortOrderSql(*db_->DataSource(c.language), 3, 1, c.no_tax_table), c.expected);
  }
}

TEST_F(SortOrderSql, TheSortKeysOrderThePayrollStatement) {
  // Saves the rows, builds their keys and runs the payroll statement with them. The rows must give
  // at least one key, since an empty list would leave ORDER BY with nothing after it.
  auto ordered = [&](const std::vector<Sort>& rows, bool no_tax_table) {
    db_->SaveSorts(4, rows);
    const std::string keys = GetSortOrderSql(*db_->DataSource(), 4, 1, no_tax_table);
    return db_->OrderedIds(ClauseDatabase::PayrollStatement("") + " ORDER BY " + keys);
  };
  EXPECT_EQ(ordered({{81, true}}, true),
            (std::vector<int32_t>{kQian, kZhang, kONeil, kLi, kWang, kZhao}));
  // Payroll item F1 descending: 12000, 8000, 6000, 5000 (102 and 106, then by number),
  // 4500.5.
  EXPECT_EQ(ordered({{1001, false}, {81, false}}, true),
            (std::vector<int32_t>{kZhao, kZhang, kWang, kONeil, kQian, kLi}));
  // Tax income ascending with the tax record, ties by the employee's number.
  EXPECT_EQ(ordered({{501, true}, {81, true}}, false),
            (std::vector<int32_t>{kONeil, kLi, kQian, kWang, kZhang, kZhao}));
  // Unmatched rows leave a usable list behind.
  EXPECT_EQ(ordered({{99, true}, {9, false}, {1030, false}}, true),
            (std::vector<int32_t>{kQian, kONeil, kZhao, kZhang, kWang, kLi}));
}

// The list builder must report a class that it cannot create instead of returning a partial or
// empty list.
TEST_F(SortOrderSql, AMissingStringBuilderRaisesCannotCreate) {
  db_->SaveSorts(5, {{81, true}});
  // The data source is made while the class is still registered, so the error can come only from
  // the call under test.
  auto ds = db_->DataSource();
  orv::UnregisterClass("VEVA.StringBuilder");
  const int32_t err = orvtest::ErrorOf([&] { GetSortOrderSql(*ds, 5, 1, true); });
  // Registration comes back before the first expectation, because the registry is shared and later
  // tests need the class. The last line shows that the same data source then works again.
  orvsuite::RegisterLinkedClasses();
  EXPECT_EQ(err, orv::err::kCantCreate);
  EXPECT_EQ(GetSortOrderSql(*ds, 5, 1, true), "a.FNumber ");
}

}  // namespace
}  // namespace ORVPAIns::PAEnums
