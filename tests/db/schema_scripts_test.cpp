// The shipped schema scripts: how they split, and that the two databases agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "db/demo_build.h"
#include "db/demo_data.h"

namespace orv::demo {
namespace {

// Checks the SQLite and SQL Server schema scripts as text, without running them on a database.
// TablesOf parses each script into a map of lower-case table and column names, which lets the
// tests compare the two dialects and look up required tables. Other tests scan the raw text for
// column types, or pass it through the statement and batch splitters and inspect the pieces. The
// last two tests pin down those splitters with small inputs.
std::string Lower(std::string s) {
  // std::tolower is undefined for negative values, so a char must pass through unsigned char
  // first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Table name (lower case) -> column names (lower case), read from the CREATE TABLE
// statements of a script with a pattern of this test's own.
std::map<std::string, std::vector<std::string>> TablesOf(const std::string& script) {
  std::map<std::string, std::vector<std::string>> tables;
  // The lazy body ends at the first line that begins with a closing parenthesis, so the ones in
  // VARCHAR(40) do not end it. The opening parenthesis must be the last character on its line.
  static const std::regex kCreate(R"(CREATE TABLE (\w+) \(\n([\s\S]*?)\n\))");
  // Takes the first word of an indented line, with or without brackets: "  [FName] nvarchar(80),"
  // gives FName.
  static const std::regex kColumn(R"(^\s+\[?(\w+)\]? )");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), kCreate);
       it != std::sregex_iterator(); ++it) {
    std::vector<std::string> columns;
    const std::string body = (*it)[2];
    size_t pos = 0;
    while (pos < body.size()) {
      size_t eol = body.find('\n', pos);
      // The body's last line has no line break. Setting eol to the size makes the next pos size +
      // 1, which ends the loop.
      if (eol == std::string::npos) eol = body.size();
      const std::string line = body.substr(pos, eol - pos);
      std::smatch m;
      // Table constraints also start with a word and would otherwise be taken for columns; these
      // two keywords must be in upper case to be skipped.
      if (std::regex_search(line, m, kColumn) && m[1] != "CONSTRAINT" && m[1] != "PRIMARY") {
        columns.push_back(Lower(m[1]));
      }
      pos = eol + 1;
    }
    tables[Lower((*it)[1])] = columns;
  }
  return tables;
}

TEST(SchemaScripts, BothScriptsDefineTheSameTablesAndColumnsInTheSameOrder) {
  const auto sqlite = TablesOf(std::string(SqliteSchemaScript()));
  const auto sqlserver = TablesOf(std::string(SqlServerSchemaScript()));
  // Guards against a pattern that matches nothing, which would let the loop below pass without
  // comparing a table.
  ASSERT_GE(sqlite.size(), 40u);
  for (const auto& [table, columns] : sqlite) {
    if (table == "orv_procedure") continue;  // SQL Server has real procedures
    auto it = sqlserver.find(table);
    ASSERT_NE(it, sqlserver.end()) << table << " is missing from the SQL Server script";
    // Vector equality covers the order of the columns as well as their names.
    EXPECT_EQ(it->second, columns) << "columns of " << table;
  }
  // The loop shows that the SQLite tables exist in the other script; the count rules out extra
  // tables there. The 1 is orv_procedure.
  EXPECT_EQ(sqlserver.size(), sqlite.size() - 1);
}

TEST(SchemaScripts, EveryTableTheComponentReadsIsDefined) {
  const auto sqlite = TablesOf(std::string(SqliteSchemaScript()));
  for (const char* table : {"t_SupportedProc",
                            "t_DataTypeInfo",
                            "t_SystemProfile",
                            "T_PeriodDate",
                            "t_user",
                            "t_Group",
                            "t_UserItemClassRight",
                            "t_AccessControl",
                            "t_ItemDetail",
                            "t_ItemDetailV",
                            "t_PAFilter",
                            "t_PAEmpFilter",
                            "t_PASortItem",
                            "t_PAFilterPama",
                            "T_PA_pama",
                            "t_PA_ItemClass",
                            "t_ItemClass",
                            "t_PA_Item",
                            "t_PA_ItemPropDesc",
                            "t_paitemright",
                            "t_PA_department",
                            "t_PA_ItemRef",
                            "t_PA_ItemClsV",
                            "t_PA_TaxData",
                            "t_PANewData",
                            "t_PANewDataIDs",
                            "t_PaItem",
                            "HR_Base_PublicCode",
                            "HR_Base_ItemRef",
                            "HR_Base_Item",
                            "t_PA_Personal",
                            "HR_INS_AccountMonthRec",
                            "HR_INS_ItemMonthRec",
                            "hr_ins_period",
                            "hr_ins_account",
                            "hr_ins_entity",
                            "hr_ins_type",
                            "hr_ins_item",
                            "t_PA_Emp"}) {
    // The keys of the map are lower case, so the mixed-case name has to be folded before the
    // lookup.
    EXPECT_TRUE(sqlite.count(Lower(table))) << table;
  }
}

TEST(SchemaScripts, SqliteTextColumnsIgnoreCaseAndMoneyIsReal) {
  const std::string script(SqliteSchemaScript());
  // Group 3 is optional so that a column lacking the collation still matches and can be reported
  // by name. The collation has to follow the type directly.
  static const std::regex kTextColumn(R"(\n  (\w+) (VARCHAR\(\d+\)|TEXT)( COLLATE NOCASE)?)");
  int text_columns = 0;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), kTextColumn);
       it != std::sregex_iterator(); ++it) {
    ++text_columns;
    const std::string column = (*it)[1];
    if (column == "FBody") continue;  // procedure bodies are code, not data
    EXPECT_TRUE((*it)[3].matched) << column << " compares with case";
  }
  EXPECT_GT(text_columns, 80);
  // The leading blanks tie each search to the start of a column name, so a longer name ending in
  // F1 does not satisfy "  F1 REAL".
  for (const char* money : {"  Income REAL", "  Outcome REAL", "  Base REAL", "  F1 REAL"}) {
    EXPECT_NE(script.find(money), std::string::npos) << money;
  }
  EXPECT_EQ(script.find("DECIMAL"), std::string::npos);
  EXPECT_EQ(script.find("MONEY"), std::string::npos);
}

TEST(SchemaScripts, SqlServerBatchesAreBalancedAndEachProcedureOpensItsBatch) {
  const std::string script(SqlServerSchemaScript());
  const std::vector<std::string> batches = detail::SplitSqlBatches(script);
  ASSERT_GT(batches.size(), 50u);
  int procedures = 0;
  for (const std::string& batch : batches) {
    int depth = 0;
    bool in_text = false;
    for (char c : batch) {
      // A doubled quote flips the flag twice, so 'it''s' still ends outside the text, and
      // parentheses inside quotes are not counted.
      if (c == '\'') in_text = !in_text;
      if (in_text) continue;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      // Checked at each character outside quotes, because ")(" would end at depth 0 and pass the
      // final check alone.
      ASSERT_GE(depth, 0) << batch;
    }
    EXPECT_EQ(depth, 0) << batch;
    EXPECT_FALSE(in_text) << batch;
    // A batch that creates a procedure holds nothing but comments before it.
    const size_t create = batch.find("CREATE PROCEDURE");
    if (create != std::string::npos) {
      ++procedures;
      std::string before = batch.substr(0, create);
      // SQL Server wants CREATE PROCEDURE to be the first statement of its batch, so once line
      // comments are removed only white space may remain.
      before = std::regex_replace(before, std::regex(R"(--[^\n]*)"), "");
      EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](unsigned char c) {
        return std::isspace(c);
      })) << batch;
    }
    EXPECT_EQ(batch.find("GO\n"), std::string::npos) << "unsplit batch: " << batch;
  }
  EXPECT_EQ(procedures, 2);
  EXPECT_NE(script.find("CREATE PROCEDURE sp_PeriodFromDate"), std::string::npos);
  EXPECT_NE(script.find("CREATE PROCEDURE sp_ObjectInUsed"), std::string::npos);
  EXPECT_NE(script.find("uniqueidentifier"), std::string::npos);
  EXPECT_NE(script.find("decimal(18, 2)"), std::string::npos);
}

TEST(SchemaScripts, SqliteScriptHoldsBothProcedureDefinitions) {
  const std::vector<std::string> statements = detail::SplitSqlStatements(SqliteSchemaScript());
  std::vector<std::string> inserts;
  for (const std::string& s : statements) {
    if (s.rfind("INSERT INTO orv_procedure", 0) == 0) inserts.push_back(s);
    // The whole script is limited to these four kinds of statement. As the match is at position 0,
    // a comment or blank left in front by the splitter would fail too.
    EXPECT_TRUE(s.rfind("CREATE TABLE", 0) == 0 || s.rfind("CREATE INDEX", 0) == 0 ||
                s.rfind("CREATE UNIQUE INDEX", 0) == 0 || s.rfind("INSERT INTO", 0) == 0)
        << s;
  }
  // Stops the test here on a wrong count, since the lines below index both entries and rely on
  // their order in the script.
  ASSERT_EQ(inserts.size(), 2u);
  EXPECT_NE(inserts[0].find("'sp_PeriodFromDate'"), std::string::npos);
  EXPECT_NE(inserts[0].find("'@Date datetime, @Year int output, @Period int output'"),
            std::string::npos);
  EXPECT_NE(inserts[1].find("'sp_ObjectInUsed'"), std::string::npos);
  EXPECT_NE(inserts[1].find("'@First int, @Second int'"), std::string::npos);
}

TEST(ScriptSplitting, StatementsSplitOnlyAtSemicolonsOutsideQuotesAndComments) {
  struct Case {
    const char* script;
    std::vector<std::string> statements;
  };
  // Results are trimmed and empty pieces dropped. Quotes, double quotes and brackets shield a
  // semicolon, comments around statements disappear, and an unclosed quote runs to the end of the
  // script.
  const Case cases[] = {
      {"a; b;", {"a", "b"}},
      {"  \n ;; ", {}},
      {"select 'x;y'; next", {"select 'x;y'", "next"}},
      {"select 'it''s;'; z", {"select 'it''s;'", "z"}},
      {"select \"a;b\", [c;d]; e", {"select \"a;b\", [c;d]", "e"}},
      {"-- note; here\nselect 1; /* x; y */ select 2", {"select 1", "select 2"}},
      {"-- only a comment;\n", {}},
      {"select 'open", {"select 'open"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::SplitSqlStatements(c.script), c.statements) << c.script;
  }
}

TEST(ScriptSplitting, BatchesSplitAtLinesHoldingOnlyGo) {
  struct Case {
    const char* script;
    std::vector<std::string> batches;
  };
  // GO separates in either case and with blanks around it, also on a last line without a line
  // break. GOTO and a quoted 'GO' do not separate, and a batch holding only comments is dropped.
  const Case cases[] = {
      {"a\nGO\nb\n", {"a", "b"}},
      {"a\n  go  \nb\nGO", {"a", "b"}},
      {"-- comment only\nGO\nx\n", {"x"}},
      {"select 'GO'\nGOTO x\nGO\n", {"select 'GO'\nGOTO x"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::SplitSqlBatches(c.script), c.batches) << c.script;
  }
}

}  // namespace
}  // namespace orv::demo
