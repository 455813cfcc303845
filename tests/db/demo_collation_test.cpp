// The demo database's indexes over text columns are ordered by the collation that its
// readers compare with (the data layer's NOCASE: Unicode case folding, trailing blanks
// ignored), so a look-up through an index finds a text with a non-ASCII letter in any case.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "db/demo_build.h"
#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "support/scoped_env.h"
#include "support/temp_database.h"

namespace orv::demo {
namespace {

using detail::ColumnKind;

constexpr int kClass = 9090;  // an item class of the fixture's own
constexpr int kFirstId = 900000;

// Item numbers "É000", "é001", "É002", ...: SQLite's own NOCASE, which folds ASCII only,
// orders every "É..." before every "é..."; the readers' collation orders them by the
// digits that follow.
std::string Number(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%03d", i % 2 == 0 ? "\xC3\x89" : "\xC3\xA9", i);
  return text;
}

TEST(DemoDatabaseCollation, ANonAsciiTextInAnotherCaseIsFoundThroughTheIndex) {
  orvtest::TempDir dir("orv-demo-collation");
  const std::string path = dir.File("demo.db");
  DemoOptions options;
  options.employees = 2;
  options.years = 1;
  options.periods_per_year = 1;
  detail::BuildHooks hooks;
  hooks.more_rows = [](detail::RowSink& sink) {
    const int table = sink.DefineTable("t_Item", {{"FItemID", ColumnKind::kInteger},
                                                  {"FItemClassID", ColumnKind::kInteger},
                                                  {"FNumber", ColumnKind::kText},
                                                  {"FName", ColumnKind::kText}});
    for (int i = 0; i < 200; ++i) {
      sink.Insert(table, {Variant(kFirstId + i), Variant(kClass), Variant(Number(i)),
                          Variant("\xC3\x84rger")});
    }
    sink.EndTable(table);
  };
  detail::BuildDemoDatabase(path, options, hooks);

  auto cn = orvtest::OpenSqlite(path);
  struct Lookup {
    const char* what;
    std::string number;
    int expected_id;
  };
  const Lookup lookups[] = {
      {"stored \"\xC3\x89"
       "100\", asked in lower case",
       "\xC3\xA9"
       "100",
       kFirstId + 100},
      {"stored \"\xC3\xA9"
       "101\", asked in upper case",
       "\xC3\x89"
       "101",
       kFirstId + 101},
      {"the first, asked in lower case",
       "\xC3\xA9"
       "000",
       kFirstId},
      {"the last, asked in upper case",
       "\xC3\x89"
       "199",
       kFirstId + 199},
      {"asked with a trailing blank",
       "\xC3\xA9"
       "150 ",
       kFirstId + 150},
      {"asked as stored", Number(51), kFirstId + 51},
  };
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.what);
    orv::ado::Command cmd;
    cmd.SetActiveConnection(cn);
    // INDEXED BY: the look-up goes through the index over (FItemClassID, FNumber), or fails.
    cmd.SetCommandText(
        "SELECT FItemID FROM t_Item INDEXED BY IX_Item_Class WHERE FItemClassID = ? AND "
        "FNumber = ?");
    cmd.GetParameters().Append(
        cmd.CreateParameter("", orv::ado::adInteger, orv::ado::adParamInput, 0, Variant(kClass)));
    cmd.GetParameters().Append(
        cmd.CreateParameter("", orv::ado::adVarChar, orv::ado::adParamInput, 0, Variant(l.number)));
    auto rs = cmd.Execute();
    if (!rs || rs->Eof()) {
      ADD_FAILURE() << "not found through the index";
      continue;
    }
    EXPECT_EQ(rs->ValueAt(0).to_i4(), l.expected_id);
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
  }
  // The database's own check, with the readers' collation, finds every index in order.
  auto check = cn->Execute("PRAGMA integrity_check");
  ASSERT_TRUE(check && !check->Eof());
  EXPECT_EQ(check->ValueAt(0).to_string(), "ok");
  cn->Close();
}

TEST(DemoDatabaseCollation, WithoutTheExtensionTheBuildFailsNamingItAndLeavesNoFile) {
  orvtest::TempDir dir("orv-demo-collation");
  const std::string path = dir.File("demo.db");
  const std::string missing = dir.File("no-such-extension.so");
  std::string description;
  {
    orvtest::ScopedEnv env("ORVPAINS_SQLITE_EXT", missing);
    try {
      DemoOptions options;
      options.employees = 1;
      CreateDemoDatabase(path, options);
    } catch (const ComError& e) {
      description = e.description();
    }
  }
  EXPECT_NE(description.find(missing), std::string::npos) << description;
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(detail::TemporaryBuildPath(path)));
}

}  // namespace
}  // namespace orv::demo
