// Results that the SQLite driver hands over as SQLite steps through them (the default)
// against results it reads whole during execution (StepAPI=0): the same rows, types and
// values, and the same error where the engine fails on a later row, at fetch time.
#include <optional>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "platform/sqlite/sqlite_support.h"

namespace orv::ado::testing {
namespace {

class StreamedResultsTest : public TempDatabase {
 protected:
  void SetUp() override {
    TempDatabase::SetUp();
    auto cn = OpenConnection();
    cn->Execute("create table t (id integer, v varchar(10), amount decimal(18,2), d datetime)");
    cn->Execute("create unique index t_id on t (id)");
    cn->Execute("insert into t values (1, '1', 1.5, '2026-01-01 00:00:00')");
    cn->Execute("insert into t values (2, '2', 2.25, '2026-03-15 08:30:59')");
    cn->Execute("insert into t values (3, 'x', NULL, NULL)");
    cn->Execute("insert into t values (4, '001', 0, '2026-12-31 00:00:00')");
  }

  // A connection whose driver reads every result whole during execution.
  std::shared_ptr<Connection> OpenWholeResultConnection() const {
    auto cn = std::make_shared<Connection>();
    cn->Open(ConnectString() + ";StepAPI=0");
    cn->SetCursorLocation(adUseClient);
    cn->SetCommandTimeout(0);
    return cn;
  }
};

// A recordset as text: names, data type codes, and each value with its Variant type.
std::string Describe(const std::shared_ptr<Recordset>& rs) {
  if (!rs) return "no recordset";
  std::string out;
  const auto& fields = rs->GetFields();
  for (int32_t c = 0; c < fields.Count(); ++c)
    out += fields.Item(c)->Name() + ":" + std::to_string(fields.Item(c)->Type()) + " ";
  out += "\n";
  for (const auto& row : rs->Rows()) {
    for (const auto& v : row) {
      out += std::to_string(static_cast<int>(v.type())) + "=";
      out += v.is_null() ? "NULL" : v.to_string();
      out += " | ";
    }
    out += "\n";
  }
  return out;
}

std::string DescribeError(const ComError& e) {
  return "error " + std::to_string(e.number()) + " from " + e.source() + ": " + e.description();
}

struct QueryCase {
  const char* what;
  const char* sql;
  // Parameters bound in order: integers, texts, Null (std::nullopt), dates.
  std::vector<Variant> params;
  // Part of the error's description when the statement must fail (nullptr: must not).
  const char* fails_with = nullptr;
};

std::string Outcome(const std::shared_ptr<Connection>& cn, const QueryCase& c) {
  try {
    auto cmd = std::make_shared<Command>();
    cmd->SetActiveConnection(cn);
    cmd->SetCommandType(adCmdText);
    cmd->SetCommandTimeout(0);
    cmd->SetCommandText(c.sql);
    for (const auto& p : c.params) {
      const int32_t type = p.is_string()               ? adVarChar
                           : p.type() == VarType::Date ? adDBTimeStamp
                           : p.type() == VarType::I4   ? adInteger
                                                       : adVarChar;
      cmd->GetParameters().Append(cmd->CreateParameter("", type, adParamInput, 0, p));
    }
    auto rs = cmd->Execute();
    // The table as the statement left it, for statements that change it.
    return Describe(rs) + Describe(cn->Execute("select * from t order by id"));
  } catch (const ComError& e) {
    // The error also stands in the connection's Errors, as at execution time.
    EXPECT_GT(cn->GetErrors().Count(), 0);
    return DescribeError(e);
  }
}

TEST_F(StreamedResultsTest, StreamedResultsGiveTheRowsTypesAndErrorsOfWholeResults) {
  const QueryCase cases[] = {
      {"table columns of every kind", "select id, v, amount, d from t order by id", {}},
      {"texts that look like numbers stay texts", "select v from t where id in (1, 4)", {}},
      {"expressions typed by their values",
       "select 'k' + v as k, id * 2 as twice, amount - 0.5 as less, '7' as seven from t "
       "order by id",
       {}},
      {"an expression whose first row is Null",
       "select case when id = 1 then null else id end as c from t order by id",
       {}},
      {"aggregates", "select max(d) as latest, min(v) as least, count(*) as n from t", {}},
      {"no rows", "select id, amount - 1 as a from t where id > 100", {}},
      {"a conversion that fails on the third row",
       "select id from t where v = id order by id",
       {},
       "245"},
      {"a conversion that fails on a later row with parameters",
       "select id, ? as p from t where v = id and id >= ? order by id",
       {Variant("p"), Variant(1)},
       "245"},
      {"a conversion to a decimal that fails on a later row",
       "select id from t where amount < v order by id",
       {},
       "8114"},
      {"parameters of every kind",
       "select ? as p, '?' as q, id from t where (v = ? or d = ? or ? is null) order by id",
       {Variant("a?b"), Variant("001"), Variant(Date::FromParts(2026, 3, 15, 8, 30, 59)),
        Variant::Null()},
       nullptr},
      {"a text parameter compared with a text column",
       "select id from t where v = ?",
       {Variant("001")}},
      {"a constraint error", "insert into t (id, v) values (1, 'dup')", {}, "UNIQUE"},
      {"a batch that changes rows and reads them",
       "insert into t (id, v) values (10, 'z'); update t set v = 'y' where id = 10; "
       "select id, v from t where id >= 10; delete from t where id = 10",
       {}},
      {"a batch with parameters",
       "insert into t (id, v) values (?, ?); select v from t where id = ?; delete from t "
       "where id = ?",
       {Variant(11), Variant("w"), Variant(11), Variant(11)}},
      {"rows into a temporary table",
       "select id, v, amount into #t from t where id < 3; select * from #t order by id; "
       "drop table #t",
       {}},
  };
  auto streamed = OpenConnection();
  auto whole = OpenWholeResultConnection();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected, got;
    {
      FetchPath path(true);
      expected = Outcome(whole, c);
      // Row by row and in blocks, streamed or read whole: one answer.
      EXPECT_EQ(Outcome(streamed, c), expected);
    }
    EXPECT_EQ(Outcome(whole, c), expected);
    got = Outcome(streamed, c);
    EXPECT_EQ(got, expected);
    if (c.fails_with) {
      // Nothing half-returned: the statement fails as a whole.
      EXPECT_EQ(got.rfind("error ", 0), 0u) << got;
      EXPECT_NE(got.find(c.fails_with), std::string::npos) << got;
    } else {
      EXPECT_NE(got.rfind("error ", 0), 0u) << got;
    }
  }
  // An expression whose first value is a text stays a text though it looks like a
  // number; one whose first value is a number is a number.
  auto cmd = std::make_shared<Command>();
  cmd->SetActiveConnection(streamed);
  cmd->SetCommandType(adCmdText);
  cmd->SetCommandText("select ? as c, id * 2 as twice from t where id = 1");
  cmd->GetParameters().Append(cmd->CreateParameter("", adVarChar, adParamInput, 0, "5"));
  auto rs = cmd->Execute();
  EXPECT_EQ(rs->GetFields().Item(0)->Type(), adVarChar);
  EXPECT_EQ(rs->ValueAt(0), Variant("5"));
  EXPECT_EQ(rs->GetFields().Item(1)->Type(), adInteger);
  EXPECT_EQ(rs->ValueAt(1), Variant(2));
}

TEST(ParameterCalls, EachPlaceholderOfAQueryReadsItsHandedOverValue) {
  const struct {
    const char* sql;
    size_t count;
    std::optional<std::string> expected;
  } cases[] = {
      {"select ? from t", 1, "select orv_param(1) from t"},
      {"select a from t where b = ? and c in (?, ?)", 3,
       "select a from t where b = orv_param(1) and c in (orv_param(2), orv_param(3))"},
      {"select '?', \"a?\", [b?], `c?`, 'it''s ?' from t where x = ? -- ?\n and y = ?", 2,
       "select '?', \"a?\", [b?], `c?`, 'it''s ?' from t where x = orv_param(1) -- ?\n and y = "
       "orv_param(2)"},
      {"/* ? */ select ? /* ? */", 1, "/* ? */ select orv_param(1) /* ? */"},
      {"  (SELECT ?) union select 1", 1, "  (SELECT orv_param(1)) union select 1"},
      {"with a as (select ? as x) select x from a", 1,
       "with a as (select orv_param(1) as x) select x from a"},
      {"select a$b, ? from t", 1, "select a$b, orv_param(1) from t"},
      {"-- note\nselect ?", 1, "-- note\nselect orv_param(1)"},
      // Statements that return no rows keep their "?", as does a text whose first word
      // is not a whole "select" or "with", or hides behind an unclosed comment.
      {"insert into t values (?)", 1, std::nullopt},
      {"select_it ?", 1, std::nullopt},
      {"/* select ? ", 1, std::nullopt},
      {"update t set a = ?", 1, std::nullopt},
      // Placeholders that cannot be told apart with certainty.
      {"select ?1", 1, std::nullopt},
      {"select :a, ?", 1, std::nullopt},
      {"select @a, ?", 1, std::nullopt},
      {"select ?, ?", 1, std::nullopt},
      {"select ?", 2, std::nullopt},
      {"select 'unclosed ?", 1, std::nullopt},
      {"select ? /* unclosed", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(detail::WithParameterCalls(c.sql, c.count), c.expected);
  }
}

}  // namespace
}  // namespace orv::ado::testing

namespace orv::ado::testing {
namespace {

TEST(SqliteConnectStrings, SqliteStringsStepThroughResultsUnlessTheCallerSaysOtherwise) {
  const std::string ext = detail::SqliteExtensionPath();
  const struct {
    const char* given;
    std::string expected;
  } cases[] = {
      {"Driver=SQLite3;Database=a.db",
       "Driver=SQLite3;Database=a.db;LoadExt=" + ext + ";StepAPI=1"},
      {"Driver=sqlite3;Database=a.db;",
       "Driver=sqlite3;Database=a.db;LoadExt=" + ext + ";StepAPI=1"},
      {"Driver=SQLite3;Database=a.db;StepAPI=0",
       "Driver=SQLite3;Database=a.db;StepAPI=0;LoadExt=" + ext},
      {"Driver=SQLite3;Database=a.db;LoadExt=/x/own.so",
       "Driver=SQLite3;Database=a.db;LoadExt=/x/own.so," + ext + ";StepAPI=1"},
      {"Driver=FreeTDS;Server=h;Database=d", "Driver=FreeTDS;Server=h;Database=d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::string got = detail::WithSqliteExtension(c.given);
    if (!got.empty() && got.back() == ';') got.pop_back();
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace orv::ado::testing
