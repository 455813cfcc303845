// The demo database follows the collation its options name: the setting is written before
// anything else, every index is built in its order, and a connection of the data layer
// reads it and compares in the same order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/demo_build.h"
#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "support/scoped_env.h"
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

// The build registers the data layer's collation on its own connection: it loads nothing
// from a path, so a missing extension file does not matter to it, and the indexes it builds
// are ordered as the product's connection compares. Rows of the test's own with texts that
// SQLite's ASCII-only NOCASE would order or compare otherwise (letters beyond ASCII in
// another case, trailing blanks, Chinese) go into an indexed text column; the answers are
// those of a database built with the extension loaded from its file.
TEST(DemoCollationOnTheBuildsConnection, IndexesAnswerAsTheReadersCompare) {
  orvtest::TempDir dir("orv-democoll");
  orvtest::ScopedEnv ext("ORVPAINS_SQLITE_EXT", dir.File("missing/liborvsqlite.so"));
  DemoOptions options;
  options.employees = 4;
  options.years = 1;
  options.periods_per_year = 2;
  detail::BuildHooks hooks;
  hooks.more_rows = [](detail::RowSink& sink) {
    const int items = sink.DefineTable("t_Item", {{"FItemID", detail::ColumnKind::kInteger},
                                                  {"FItemClassID", detail::ColumnKind::kInteger},
                                                  {"FNumber", detail::ColumnKind::kText},
                                                  {"FName", detail::ColumnKind::kText}});
    const char* numbers[] = {"Zeta", "张三",  "äBD",  "Äbc",  "abc  ",
                             "李四", "ÉCOLE", "王五", "ecole"};
    int id = 900;
    for (const char* number : numbers)
      sink.Insert(items, {Variant(id++), Variant(90), Variant(number), Variant("test")});
    sink.EndTable(items);
  };
  detail::BuildDemoDatabase(dir.File("demo.db"), options, hooks);
  auto cn = orvtest::OpenSqlite(dir.File("demo.db"));
  EXPECT_EQ(Column(*cn, "pragma integrity_check"), std::vector<std::string>{"ok"});
  // Read in the order of the index (FItemClassID, FNumber).
  EXPECT_EQ(Column(*cn, "select FNumber from t_Item where FItemClassID = 90 order by FNumber"),
            (std::vector<std::string>{"abc  ", "Äbc", "äBD", "ÉCOLE", "ecole", "Zeta", "李四",
                                      "王五", "张三"}));
  struct Lookup {
    const char* number;
    std::vector<std::string> ids;
  };
  const Lookup lookups[] = {
      {"ÄBC", {"903"}},  {"abc", {"904"}}, {"ABC ", {"904"}},   {"école ", {"906"}},
      {"张三", {"901"}}, {"Äbd", {"902"}}, {"zeta  ", {"900"}}, {"abd", {}},
  };
  for (const Lookup& l : lookups) {
    EXPECT_EQ(Column(*cn, std::string("select FItemID from t_Item where FItemClassID = 90 and "
                                      "FNumber = '") +
                              l.number + "' order by FItemID"),
              l.ids)
        << l.number;
  }
  EXPECT_EQ(Column(*cn, "select FName from t_user where FName = 'DEMO ' order by FUserID"),
            std::vector<std::string>{"demo"});
  EXPECT_EQ(Column(*cn, "select FName from t_user order by FName"),
            (std::vector<std::string>{"demo", "部门经理组", "工资管理组", "李人事", "人事组",
                                      "王经理", "张会计", "赵出纳"}));
}

}  // namespace
}  // namespace orv::demo
