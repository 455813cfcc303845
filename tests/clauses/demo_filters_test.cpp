// The saved filters of the demo database run through every builder inside the payroll
// statement, and two of them select exactly the employees a plain query finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PAEnums/EmpFilterSql.h"
#include "PAEnums/SortOrderSql.h"
#include "clauses/clause_database.h"
#include "db/demo_data.h"
#include "platform/runtime/error.h"
#include "suite/suite_module.h"

namespace ORVPAIns::PAEnums {
namespace {

using orvtest::ClauseDatabase;
using orvtest::IdSet;

class DemoFilters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    orvsuite::RegisterLinkedClasses();
    dir_ = new orvtest::TempDir("orv-demo-filters");
    orv::demo::CreateDemoDatabase(dir_->File("demo.db"), orv::demo::DemoOptions{});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::shared_ptr<CDataSource> DataSource() {
    auto parser = std::make_shared<CParse>();
    parser->ParseString(orv::demo::SqliteDsn(dir_->File("demo.db")));
    auto ds = std::make_shared<CDataSource>();
    ds->SetParseObject(parser);
    return ds;
  }

  static IdSet Ids(const std::string& sql) {
    IdSet ids;
    auto cn = orvtest::OpenSqlite(dir_->File("demo.db"));
    auto rs = cn->Execute(sql);
    if (rs)
      for (const auto& row : rs->Rows()) ids.insert(row[0].to_i4());
    cn->Close();
    return ids;
  }

  static IdSet Select(const std::string& clause) {
    return Ids(ClauseDatabase::PayrollStatement(clause.empty() ? "" : " AND ( " + clause + " )"));
  }

  static orvtest::TempDir* dir_;
};
orvtest::TempDir* DemoFilters::dir_ = nullptr;

TEST_F(DemoFilters, EveryDemoFilterRunsThroughEveryBuilderAndNarrowsTheRoster) {
  auto ds = DataSource();
  const IdSet everyone = Select("");
  ASSERT_FALSE(everyone.empty());
  for (int32_t filter = 1; filter <= 7; ++filter) {
    SCOPED_TRACE(filter);
    // Filters 2 and 7 compare payroll items, which the basic builder does not know: their
    // conditions stand without a column and the statement fails (tested below).
    const bool payroll_items = filter == 2 || filter == 7;
    std::vector<std::string> clauses = {
        GetEmpFilterSql(*ds, filter, 1, false, true),
        GetEmpFilterSql(*ds, filter, 1, true, false),
        GetPayDataFilterSql(*ds, filter, 1, false, false),
    };
    if (!payroll_items) clauses.push_back(GetBasicEmpFilterSql(*ds, filter, 1, false, true));
    EXPECT_EQ(clauses[0].empty(), filter == 1);
    for (const std::string& clause : clauses) {
      SCOPED_TRACE(clause);
      try {
        const IdSet selected = Select(clause);
        for (int32_t id : selected) EXPECT_TRUE(everyone.count(id)) << id;
        // Filter 1 has no conditions, nor has filter 5 without tax record; the leavers of
        // filter 3 have no payroll record.
        if (!clause.empty() && filter != 3) {
          EXPECT_FALSE(selected.empty());
          EXPECT_LT(selected.size(), everyone.size());
        }
      } catch (const orv::ComError& e) {
        ADD_FAILURE() << e.description();
      }
    }
    const std::string keys = GetSortOrderSql(*ds, filter, 1, false);
    if (!keys.empty()) {
      SCOPED_TRACE(keys);
      try {
        Ids(ClauseDatabase::PayrollStatement("") + " ORDER BY " + keys);
      } catch (const orv::ComError& e) {
        ADD_FAILURE() << e.description();
      }
    }
  }
}

TEST_F(DemoFilters, APayrollItemInTheBasicBuilderFailsWhereTheQueryRuns) {
  auto ds = DataSource();
  const std::string clause = GetBasicEmpFilterSql(*ds, 2, 1, false, true);
  EXPECT_EQ(clause, "(( b.FItemDepID IN ( 6,7,8,9,10 )  AND  >= 5000))");
  bool failed = false;
  try {
    Select(clause);
  } catch (const orv::ComError&) {
    failed = true;
  }
  EXPECT_TRUE(failed);
}

TEST_F(DemoFilters, DepartmentAndDutyFiltersSelectWhatPlainQueriesFind) {
  auto ds = DataSource();
  // Filter 2: department 04 (id 6) with everything below it, basic wage from 5000 on.
  EXPECT_EQ(Select(GetEmpFilterSql(*ds, 2, 1, true, true)),
            Select("b.FItemDepID IN (select FItemID from t_PA_Item where FItemClassID = 2 and "
                   "(FNumber = '04' or FNumber like '04.%')) and p.F1 >= 5000"));
  // Filter 4: department 05 (id 11) with its areas, duty 经理 or 主管.
  EXPECT_EQ(Select(GetEmpFilterSql(*ds, 4, 1, true, true)),
            Select("b.FItemDepID IN (select FItemID from t_PA_Item where FItemClassID = 2 and "
                   "(FNumber = '05' or FNumber like '05.%')) and b.FDuty in ('经理', '主管')"));
}

}  // namespace
}  // namespace ORVPAIns::PAEnums
