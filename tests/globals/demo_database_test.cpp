// The shared routines on the demo database, as the host makes it (small options).
#include <gtest/gtest.h>

#include <string>

#include "Globals/ItemDetail.h"
#include "Globals/Logging.h"
#include "Globals/PeriodDates.h"
#include "Globals/SystemProfile.h"
#include "Globals/UserRights.h"
#include "db/demo_data.h"
#include "globals/globals_fixture.h"
#include "platform/services/object_context.h"
#include "support/error_testing.h"
#include "support/temp_database.h"

namespace {

using orv::Date;

// Checks the shared routines against a generated demo database, so the expected numbers come from
// the demo options and data. The file is made once for the suite and kept alive by the static
// dir_. Each test then parses its own data source from the demo property string and runs inside an
// object context scope. The tests share one set of rows, so what one test registers or logs stays
// in the database for the tests after it.
class GlobalsOnDemoDatabase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvtest::TempDir("orv-globals-demo");
    orv::demo::DemoOptions options;
    options.employees = 6;
    options.years = 2;  // 2024 and 2025; current: 2025, period 11 of 12
    orv::demo::CreateDemoDatabase(dir_->File("demo.db"), options);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { orvsuite::RegisterLinkedClasses(); }

  // The host's demo property string, for another user when asked.
  static std::string Dsn(const std::string& user_id = "1") {
    // The entry is nine characters long, so for user "2" exactly "UserID=1;" becomes "UserID=2;".
    // If the demo string had no such entry, find would give npos and replace would throw
    // std::out_of_range.
    std::string dsn = orv::demo::SqliteDsn(dir_->File("demo.db"));
    const size_t at = dsn.find("UserID=1;");
    return dsn.replace(at, 9, "UserID=" + user_id + ";");
  }

  static orvtest::TempDir* dir_;
  // Initialized while each test object is constructed, which googletest does after SetUpTestSuite,
  // so dir_ is already set here.
  std::shared_ptr<ORVPAIns::CDataSource> ds_ = globals_test::DataSourceFor(Dsn());
  orv::ObjectContextScope scope_{orv::TransactionAttribute::Supported};
};
orvtest::TempDir* GlobalsOnDemoDatabase::dir_ = nullptr;

TEST_F(GlobalsOnDemoDatabase, ProfileValuesAndPeriods) {
  EXPECT_EQ(Globals::GetSystemProfile(*ds_, "CurrentYear", "GL"), orv::Variant("2025"));
  EXPECT_EQ(Globals::GetSystemProfile(*ds_, "PeriodCount", "PA"), orv::Variant("12"));
  EXPECT_EQ(Globals::GetSystemProfile(*ds_, "GaSystem", "GL"), orv::Variant("0"));

  int32_t year = 0;
  EXPECT_EQ(Globals::PeriodFromDate(*ds_, Date::FromParts(2025, 3, 1), year), 3);
  EXPECT_EQ(year, 2025);
  // Cleared again, so that the 2024 checked below can only have been written by the second call.
  year = 0;
  EXPECT_EQ(Globals::PeriodFromDateByProc(*ds_, Date::FromParts(2024, 12, 31), year), 12);
  EXPECT_EQ(year, 2024);

  // Year 0 and period 0 select the current ones, 2025 and 11.
  EXPECT_EQ(orv::FormatDate(Globals::GetPeriodStartDate(*ds_, 0, 0)), "2025-11-01");
  // A period beyond the year's twelve runs on into the next year: 14 - 12 = 2, February 2025, and
  // false asks for the last day.
  EXPECT_EQ(orv::FormatDate(Globals::GetPeriodDate(*ds_, 2024, 14, false)), "2025-02-28");

  auto cn = orvtest::OpenSqlite(dir_->File("demo.db"));
  Date start{}, end{};
  std::shared_ptr<orv::ado::Recordset> rs;
  Globals::PeriodDatesByIndex(13, start, end, cn, rs, 2024);
  EXPECT_EQ(orv::FormatDate(start), "2025-01-01");
  EXPECT_EQ(orv::FormatDate(end), "2025-01-31");
}

TEST_F(GlobalsOnDemoDatabase, UsersAndRights) {
  EXPECT_EQ(Globals::CurrentUserID(*ds_), 1);
  EXPECT_NE(Globals::IsCurrentUserAdmin(*ds_), 0);
  // CheckAccess gives nothing to compare. A refusal is raised as an error, so returning at all is
  // the passing result.
  Globals::CheckAccess(*ds_, 89, 0, 1, "工资类别");
  auto plain = globals_test::DataSourceFor(Dsn("2"));
  EXPECT_EQ(Globals::IsCurrentUserAdmin(*plain), 0);
  EXPECT_EQ(Globals::GetUserItemClassRight(*plain, 2, 1), 7);
  EXPECT_TRUE(Globals::UserFreeOfVokeFlag1(*plain));
  EXPECT_TRUE(Globals::UserFreeOfVokeFlag2(*plain));
  Globals::CheckAccess(*plain, 89, 3, 1, "工资类别");  // through group 101
  // The user whose group carries voke flag 2.
  auto in_flag2_group = globals_test::DataSourceFor(Dsn("3"));
  EXPECT_FALSE(Globals::UserFreeOfVokeFlag2(*in_flag2_group));
  auto cn = orvtest::OpenSqlite(dir_->File("demo.db"));
  EXPECT_TRUE(Globals::VokeFlag2AppliesToUser(Dsn(), cn, 3));
  EXPECT_FALSE(Globals::VokeFlag2AppliesToUser(Dsn(), cn, 1));
  // The cast is needed because error numbers are signed 32-bit values, while the literal for
  // "access denied" is unsigned.
  EXPECT_EQ(orvtest::ErrorOf([&] { Globals::CheckAccess(*in_flag2_group, 89, 2, 1, "x"); }),
            static_cast<int32_t>(0x80070005u));
}

TEST_F(GlobalsOnDemoDatabase, ItemDetailsAndLog) {
  std::shared_ptr<orv::ado::Connection> cn;
  EXPECT_EQ(Globals::GetItemDetail(*ds_, {{2, 12}, {3, 21}}, 2, false, cn), 2);
  const int32_t id = Globals::GetItemDetail(*ds_, {{1, 2}, {2, 11}}, 2, true, cn);
  EXPECT_GT(id, 2);
  // The same pairs in reverse order must find the id registered above, not miss it.
  EXPECT_EQ(Globals::GetItemDetail(*ds_, {{2, 11}, {1, 2}}, 2, false, cn), id);
  EXPECT_TRUE(Globals::WriteLogEntry(*ds_, "演示日志", 1));
  EXPECT_EQ(Globals::UserIDFromProps(Dsn("4")), 4);
}

}  // namespace
