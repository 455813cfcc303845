// The demo database follows the collation its options name: the setting is written before
// anything else, every index is built in its order, and a connection of the data layer
// reads it and compares in the same order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "support/temp_database.h"

namespace orv::demo {
namespace {

std::vector<std::string> Column(ado::Connection& cn, const std::string& sql) {
  std::vector<std::string> out;
  auto rs = cn.Execute(sql);
  if (!rs) return out;
  for (const auto& row : rs->Rows()) out.push_back(row[0].is_null() ? "NULL" : row[0].to_string());
  return out;
}

struct CollationCase {
  const char* name;
  std::string collation;
  std::vector<std::string> setting;  // the rows of orv_settings
  std::vector<std::string> users;    // t_user's names in the order of the collation
};

class DemoCollation : public ::testing::TestWithParam<CollationCase> {};

TEST_P(DemoCollation, OrdersAndIndexesAsTheSettingSays) {
  const CollationCase& c = GetParam();
  orvtest::TempDir dir("orv-democoll");
  DemoOptions options;
  options.employees = 4;
  options.years = 1;
  options.periods_per_year = 2;
  options.collation = c.collation;
  CreateDemoDatabase(dir.File("demo.db"), options);
  auto cn = orvtest::OpenSqlite(dir.File("demo.db"));
  std::vector<std::string> setting =
      Column(*cn, "select name from sqlite_master where name = 'orv_settings'");
  if (!setting.empty()) {
    for (const std::string& v :
         Column(*cn, "select FValue from orv_settings where FName = 'collation'"))
      setting.push_back(v);
  }
  EXPECT_EQ(setting, c.setting);
  EXPECT_EQ(Column(*cn, "select FName from t_user order by FName"), c.users);
  // Every index agrees with the order the connection compares in.
  EXPECT_EQ(Column(*cn, "pragma integrity_check"), std::vector<std::string>{"ok"});
}

std::string Name(const ::testing::TestParamInfo<CollationCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Collations, DemoCollation,
                         ::testing::Values(
                             // Pinyin: bu, gong, li, ren, wang, zhang, zhao; Latin letters first.
                             CollationCase{"ChineseByDefault",
                                           DemoOptions{}.collation,
                                           {"orv_settings", "Chinese_PRC_CI_AS"},
                                           {"demo", "部门经理组", "工资管理组", "李人事", "人事组",
                                            "王经理", "张会计", "赵出纳"}},
                             CollationCase{"NoSetting",
                                           "",
                                           {},
                                           {"demo", "人事组", "工资管理组", "张会计", "李人事",
                                            "王经理", "赵出纳", "部门经理组"}}),
                         Name);

}  // namespace
}  // namespace orv::demo
