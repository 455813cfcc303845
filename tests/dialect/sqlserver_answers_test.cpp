// The embedded database answers as SQL Server would: each case runs its statement through
// the real data layer on a SQLite database made by the test (SQLite ODBC driver, with the
// layer's extension), over the fixture rows of the case, and expects the rows, values and
// types SQL Server returns, or SQL Server's failure. Where a case rests on a documented
// rule of SQL Server, its comment says which.
#include <gtest/gtest.h>
#include <stdlib.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "support/scoped_env.h"
#include "support/temp_database.h"

namespace orv::dialect {
namespace {

using Table = std::vector<std::vector<std::string>>;

// One table holds every kind of column a case needs: a datetime, texts (the schema's
// collation), an integer, a decimal amount.
constexpr const char* kTable =
    "create table t_case (FID integer primary key, dt datetime, txt varchar(40) collate nocase, "
    "num varchar(20) collate nocase, n integer, amt decimal(18,2))";

constexpr const char* kSettings =
    "create table orv_settings (FName varchar(40) primary key, FValue varchar(255))";

struct Case {
  const char* name;
  std::vector<std::string> rows;  // VALUES lists of (FID, dt, txt, num, n, amt)
  std::string sql;
  Table expected;                        // values as texts; NULL for Null
  std::vector<int32_t> types = {};       // the result's column types, when checked
  std::string error = {};                // a piece of the description, when it must fail
  std::vector<std::string> params = {};  // texts bound to the "?" in order
  std::vector<std::string> setup = {};   // statements run before, each on its own
  std::string collation = {};            // the database's collation setting, when set
};

class SqlServerAnswers : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The collation a database follows is read when a connection opens: the setting is
    // written first, on a connection of its own.
    if (!GetParam().collation.empty())
      orvtest::RunStatements(dir_.File("cases.db"), {kSettings,
                                                     "insert into orv_settings values "
                                                     "('collation', '" +
                                                         GetParam().collation + "')"});
    cn_ = orvtest::OpenSqlite(dir_.File("cases.db"));
    cn_->SetCursorLocation(ado::adUseClient);
    cn_->Execute(kTable);
  }

  // Brings a cell to the form used in Case::expected, so that rows of mixed types compare as plain
  // texts. The type itself is lost here, which is why a case that cares about it lists types: the
  // text "2" alone would not tell a number from a varchar.
  static std::string Text(const Variant& v) {
    // Null is sorted out before the type is looked at. The word NULL in an expected row thus
    // stands for a null, and no fixture row uses that word as a text.
    if (v.is_null()) return "NULL";
    // Dates take their own path to get one fixed notation. The cases expect a datetime at midnight
    // as the date alone: max(dt) over kDays is written "2024-02-29", without a time.
    if (v.type() == VarType::Date) return FormatDate(v.to_date());
    return v.to_string();
  }

  // Declared before cn_ because members are destroyed in reverse order: the fixture lets go of its
  // connection first, and the directory holding the open database file goes after it.
  orvtest::TempDir dir_{"orvanswers"};
  std::shared_ptr<ado::Connection> cn_;
};

TEST_P(SqlServerAnswers, GivesSqlServersRowsOrFailsAsItFails) {
  const Case& c = GetParam();
  for (const std::string& values : c.rows)
    cn_->Execute("insert into t_case (FID, dt, txt, num, n, amt) values " + values);
  for (const std::string& statement : c.setup) cn_->Execute(statement);
  auto cmd = std::make_shared<ado::Command>();
  cmd->SetActiveConnection(cn_);
  cmd->SetCommandType(ado::adCmdText);
  cmd->SetCommandText(c.sql);
  for (const std::string& p : c.params)
    cmd->GetParameters().Append(
        cmd->CreateParameter("", ado::adVarChar, ado::adParamInput, 40, Variant(p)));
  std::shared_ptr<ado::Recordset> rs;
  try {
    rs = cmd->Execute();
  } catch (const ComError& e) {
    EXPECT_FALSE(c.error.empty()) << c.sql << "\n" << e.description();
    EXPECT_NE(e.description().find(c.error), std::string::npos) << e.description();
    return;
  }
  ASSERT_TRUE(c.error.empty()) << "no error for " << c.sql;
  ASSERT_NE(rs, nullptr) << c.sql;
  Table got;
  for (const auto& row : rs->Rows()) {
    std::vector<std::string> cells;
    for (const Variant& v : row) cells.push_back(Text(v));
    got.push_back(cells);
  }
  EXPECT_EQ(got, c.expected) << c.sql;
  if (!c.types.empty()) {
    std::vector<int32_t> types;
    for (const auto& col : rs->Columns()) types.push_back(col.type);
    EXPECT_EQ(types, c.types) << c.sql;
  }
}

// Passed to each INSTANTIATE_TEST_SUITE_P so that tests carry the case's name instead of an index,
// as in Dates/SqlServerAnswers.GivesSqlServersRowsOrFailsAsItFails/LeapDay. A single case can then
// be picked with a filter, and adding a case does not rename the others.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. It
// makes a failing parameter print as its SQL statement rather than as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.sql; }

// Midnight, morning and the next midnight of 15 January 2024, and a leap day.
const std::vector<std::string> kDays = {
    "(1, '2024-01-15 00:00:00', 'a', null, 1, 0)",
    "(2, '2024-01-15 08:30:00', 'b', null, 2, 0)",
    "(3, '2024-01-16 00:00:00', 'c', null, 3, 0)",
    "(4, '2024-02-29 00:00:00', 'd', null, 4, 0)",
};

// The type expected of a result column that stays a datetime. A column that came back as text
// could show the same "2024-01-15", so the cell alone would not prove the type.
constexpr int32_t kDate = ado::adDBTimeStamp;
constexpr int32_t kInt = ado::adInteger;

// 1. A date-only literal against a datetime column is a date at midnight; every form SQL
// Server reads as a date is read so (datetime outranks varchar in SQL Server's data type
// precedence, so the text is converted to datetime).
INSTANTIATE_TEST_SUITE_P(
    Dates, SqlServerAnswers,
    ::testing::Values(
        Case{"DateOnlyEqualsMidnight",
             kDays,
             "select FID from t_case where dt = '2024-01-15'",
             {{"1"}}},
        Case{"DateOnlyUpToKeepsMidnight",
             kDays,
             "select FID from t_case where dt <= '2024-01-15' order by FID",
             {{"1"}}},
        Case{"DateOnlyAfterLosesMidnight",
             kDays,
             "select FID from t_case where dt > '2024-01-15' order by FID",
             {{"2"}, {"3"}, {"4"}}},
        Case{"EndOfDay",
             kDays,
             "select FID from t_case where dt <= '2024-01-15 23:59:59' order by FID",
             {{"1"}, {"2"}}},
        Case{"BeforeTheNextDay",
             kDays,
             "select FID from t_case where dt < '2024-01-16' order by FID",
             {{"1"}, {"2"}}},
        Case{
            "OneDigitMonthAndDay", kDays, "select FID from t_case where dt = '2024-1-15'", {{"1"}}},
        Case{"SlashSeparated", kDays, "select FID from t_case where dt = '2024/01/15'", {{"1"}}},
        Case{"WithMinutes", kDays, "select FID from t_case where dt = '2024-01-15 08:30'", {{"2"}}},
        Case{"Unseparated", kDays, "select FID from t_case where dt = '20240115'", {{"1"}}},
        Case{"MonthName", kDays, "select FID from t_case where dt = 'Jan 15 2024'", {{"1"}}},
        Case{"MonthDayYear",
             kDays,
             "select FID from t_case where '01/15/2024 8:30AM' = dt",
             {{"2"}}},
        Case{"LeapDay", kDays, "select FID from t_case where dt = '2024-02-29'", {{"4"}}},
        Case{"NoLeapDayIn2023",
             kDays,
             "select FID from t_case where dt = '2023-02-29'",
             {},
             {},
             "out-of-range value"},
        Case{"NotADate",
             kDays,
             "select FID from t_case where dt = 'abc'",
             {},
             {},
             "Conversion failed when converting date and/or time from character string"},
        Case{"BoundTextReadAsADate",
             kDays,
             "select FID from t_case where dt = ?",
             {{"2"}},
             {},
             "",
             {"2024-1-15 8:30"}},
        Case{"BoundTextThatIsNoDate",
             kDays,
             "select FID from t_case where dt >= ?",
             {},
             {},
             "error 241",
             {"15.01.2024x"}},
        Case{"BetweenDateOnlyBounds",
             kDays,
             "select FID from t_case where dt between '2024-1-15' and '2024-1-16' order by FID",
             {{"1"}, {"2"}, {"3"}}},
        Case{"NotBetweenDates",
             kDays,
             "select FID from t_case where dt not between '2024/01/15' and 'Jan 15 2024 23:59' "
             "order by FID",
             {{"3"}, {"4"}}},
        Case{"InDateList",
             kDays,
             "select FID from t_case where dt in ('2024-1-16', '20240229') order by FID",
             {{"3"}, {"4"}}},
        Case{"BetweenDates",
             kDays,
             "select FID from t_case where dt >= '2024-01-15' and dt < '2024-01-16' order by FID",
             {{"1"}, {"2"}}}),
    CaseName);

// 2. LIKE on a datetime converts it to text in the default style "mon dd yyyy hh:miAM".
INSTANTIATE_TEST_SUITE_P(
    DateLike, SqlServerAnswers,
    ::testing::Values(Case{"DayInDefaultStyle",
                           kDays,
                           "select FID from t_case where dt like 'Jan 15 2024%' order by FID",
                           {{"1"}, {"2"}}},
                      Case{"MidnightIsTwelveAm",
                           kDays,
                           "select FID from t_case where dt like '%12:00AM' order by FID",
                           {{"1"}, {"3"}, {"4"}}},
                      Case{"HourPaddedWithABlank",
                           kDays,
                           "select FID from t_case where dt like '%  8:30AM'",
                           {{"2"}}},
                      Case{"IsoTextDoesNotMatch",
                           kDays,
                           "select FID from t_case where dt like '2024-01-15%'",
                           {}}),
    CaseName);

// In each row num is a text spelling of the number in n, with a leading zero in '0123'. This
// separates the two kinds of comparison: num > 9 finds 123 and 10 as numbers, while as texts both
// '0123' and '10' sort before '9' and neither would be found.
const std::vector<std::string> kNumberTexts = {
    "(1, null, 'a', '0123', 123, 1.5)",
    "(2, null, 'b', '10', 10, -2.25)",
    "(3, null, 'c', '-5', -5, 0)",
};

// 3. A text meeting a number is converted to the number's type (int outranks varchar), and
// a text that is no number fails the conversion (error 245, "Conversion failed when
// converting the varchar value ... to data type int").
INSTANTIATE_TEST_SUITE_P(
    TextAgainstNumber, SqlServerAnswers,
    ::testing::Values(
        Case{"LeadingZeros", kNumberTexts, "select FID from t_case where num = 123", {{"1"}}},
        Case{"ComparedAsNumbers",
             kNumberTexts,
             "select FID from t_case where num > 9 order by FID",
             {{"1"}, {"2"}}},
        Case{
            "NegativeNumberAsText", kNumberTexts, "select FID from t_case where num = -5", {{"3"}}},
        Case{"TextLiteralAgainstIntColumn",
             kNumberTexts,
             "select FID from t_case where n = '0123'",
             {{"1"}}},
        Case{"BlanksAroundTheNumber",
             kNumberTexts,
             "select FID from t_case where n = ' 10 '",
             {{"2"}}},
        Case{"BoundTextAgainstIntColumn",
             kNumberTexts,
             "select FID from t_case where n = ?",
             {{"3"}},
             {},
             "",
             {"-05"}},
        Case{"NoNumberAgainstIntColumn",
             kNumberTexts,
             "select FID from t_case where n = 'D01'",
             {},
             {},
             "Conversion failed when converting the varchar value 'D01' to data type int"},
        Case{"BoundNoNumberAgainstIntColumn",
             kNumberTexts,
             "select FID from t_case where n = ?",
             {},
             {},
             "error 245",
             {"abc"}},
        Case{"InListOfTextsAgainstIntColumn",
             kNumberTexts,
             "select FID from t_case where n in ('010', ' -5') order by FID",
             {{"2"}, {"3"}}},
        Case{"TextColumnInNumberList",
             kNumberTexts,
             "select FID from t_case where num in (123, 10) order by FID",
             {{"1"}, {"2"}}},
        Case{"TextColumnBetweenNumbers",
             kNumberTexts,
             "select FID from t_case where num between 9 and 200 order by FID",
             {{"1"}, {"2"}}},
        Case{"InListWithANonNumber",
             kNumberTexts,
             "select FID from t_case where n in (1, 'x')",
             {},
             {},
             "error 245"},
        Case{"DecimalTextAgainstIntFails",
             kNumberTexts,
             "select FID from t_case where n = '1.5'",
             {},
             {},
             "error 245"},
        Case{"TextAgainstDecimalColumn",
             kNumberTexts,
             "select FID from t_case where amt = '-2.250'",
             {{"2"}}},
        Case{"NoNumberAgainstDecimalColumn",
             kNumberTexts,
             "select FID from t_case where amt = 'x'",
             {},
             {},
             "error 8114"},
        // A text that is no number fails as such (245) however many digits come first;
        // only a number fails as too large (248).
        Case{"ManyDigitsThenNoNumber",
             {},
             "select convert(int, '11010111010!')",
             {},
             {},
             "error 245"},
        Case{"ManyDigitsOverflow", {}, "select convert(int, '11010111010')", {}, {}, "error 248"},
        Case{"ATextColumnRowThatIsNoNumber",
             {"(1, null, 'a', 'abc', 1, 0)"},
             "select FID from t_case where num = 1",
             {},
             {},
             "error 245"}),
    CaseName);

// The same word bare, with a trailing blank and with a leading blank. Under padded comparison the
// first two are equal and the third stands apart, so DISTINCT leaves two values and GROUP BY gives
// groups of one and two rows.
const std::vector<std::string> kBlanks = {
    "(1, null, 'mgr', null, 1, 0)",
    "(2, null, 'mgr ', null, 2, 0)",
    "(3, null, ' mgr', null, 3, 0)",
};

// 4. Comparisons pad the shorter text with blanks, so trailing blanks do not count; LIKE is
// the documented exception: the pattern's trailing blanks count, the value's do not.
// Leading blanks always count.
INSTANTIATE_TEST_SUITE_P(
    TrailingBlanks, SqlServerAnswers,
    ::testing::Values(
        Case{"EqualIgnoresTrailingBlanks",
             kBlanks,
             "select FID from t_case where txt = 'mgr' order by FID",
             {{"1"}, {"2"}}},
        Case{"LiteralsPadToo", {}, "select case when 'mgr ' = 'mgr' then 1 else 0 end", {{"1"}}},
        Case{"DistinctMergesThem",
             kBlanks,
             "select count(*) from (select distinct txt from t_case) d",
             {{"2"}}},
        Case{"GroupByMergesThem",
             kBlanks,
             "select count(*) from t_case group by txt order by count(*)",
             {{"1"}, {"2"}}},
        Case{"InIgnoresThem",
             kBlanks,
             "select FID from t_case where txt in ('MGR  ', 'x') order by FID",
             {{"1"}, {"2"}}},
        Case{"LikeIgnoresTheValuesTrailingBlanks",
             kBlanks,
             "select FID from t_case where txt like 'mgr' order by FID",
             {{"1"}, {"2"}}},
        Case{"LikeCountsThePatternsTrailingBlanks",
             kBlanks,
             "select FID from t_case where txt like 'mgr ' order by FID",
             {{"2"}}},
        Case{"LeadingBlanksCount", kBlanks, "select FID from t_case where txt = ' mgr'", {{"3"}}}),
    CaseName);

// txt has one pair differing only in case, a near neighbour for ordering and a word with an
// accented capital; num has both cases of é and two forms of sigma. Folded, txt holds three
// distinct values. Joining its upper and lower forms gives 2 x 2 rows for abc and one each for the
// other two, hence the 6 of JoinOfTempTables.
const std::vector<std::string> kCases = {
    "(1, null, 'ABC', 'É', 1, 0)",
    "(2, null, 'abc', 'é', 2, 0)",
    "(3, null, 'Abd', 'Σ', 3, 0)",
    "(4, null, 'ÉCOLE', 'ς', 4, 0)",
};

// 5, 6. The default collation is case-insensitive for every letter, not only ASCII, and
// temporary tables take it from the database.
INSTANTIATE_TEST_SUITE_P(
    CaseInsensitive, SqlServerAnswers,
    ::testing::Values(
        Case{"AccentedCapitalEqualsSmall",
             kCases,
             "select FID from t_case where num = 'é' order by FID",
             {{"1"}, {"2"}}},
        Case{"GreekSigmaInEveryForm",
             kCases,
             "select FID from t_case where num = 'σ' order by FID",
             {{"3"}, {"4"}}},
        Case{"LikeFoldsNonAscii", kCases, "select FID from t_case where txt like 'éc%'", {{"4"}}},
        Case{"OrderIgnoresCase",
             kCases,
             "select txt from t_case order by txt, FID",
             {{"ABC"}, {"abc"}, {"Abd"}, {"ÉCOLE"}}},
        Case{"LiteralsIgnoreCase", {}, "select case when 'Él' = 'éL' then 1 else 0 end", {{"1"}}},
        Case{"TempTableKeepsTheCollation",
             kCases,
             "select txt, FID into #t from t_case select count(*) from #t where txt = 'abc'",
             {{"2"}}},
        Case{"TempTableDistinct",
             kCases,
             "select txt into #t from t_case select count(*) from (select distinct txt from #t) "
             "d",
             {{"3"}}},
        Case{"JoinOfTempTables",
             kCases,
             "select FID, upper(txt) as txt into #a from t_case select FID, lower(txt) as txt "
             "into #b from t_case select count(*) from #a a join #b b on a.txt = b.txt",
             {{"6"}}},
        Case{"UpperAndLowerOfEveryLetter",
             {},
             "select upper('école σ'), lower('ÉCOLE Σ')",
             {{"ÉCOLE Σ", "école σ"}}},
        Case{"GroupByTextExpression",
             {"(1, null, 'ABC', null, 1, 0)", "(2, null, 'abc', null, 2, 0)"},
             "select count(*) from t_case group by txt + ''",
             {{"2"}}},
        Case{"OrderByTextExpression",
             {"(1, null, 'B', null, 1, 0)", "(2, null, 'a', null, 2, 0)"},
             "select FID from t_case order by txt + '', FID",
             {{"2"}, {"1"}}},
        Case{"InSpansCases",
             kCases,
             "select FID from t_case where txt in ('abc') order by FID",
             {{"1"}, {"2"}}}),
    CaseName);

// 7. + joins two texts and adds numbers; a text meeting a number is converted to it.
INSTANTIATE_TEST_SUITE_P(
    Plus, SqlServerAnswers,
    ::testing::Values(
        Case{"TextColumnsJoin",
             {"(1, null, 'ab', 'cd', 1, 0)"},
             "select txt + num from t_case",
             {{"abcd"}}},
        Case{"IsNullTextsJoin",
             {"(1, null, 'ab', null, 1, 0)"},
             "select isnull(txt, '') + isnull(num, '') from t_case",
             {{"ab"}}},
        Case{"TextPlusNumberIsANumber", {}, "select '1' + 1", {{"2"}}, {kInt}},
        Case{"NumberTextColumnPlusNumber",
             {"(1, null, 'a', '0123', 1, 0)"},
             "select num + 1 from t_case",
             {{"124"}}},
        Case{"TextThatIsNoNumberPlusNumber", {}, "select 'a' + 1", {}, {}, "error 245"}),
    CaseName);

// 8. MIN and MAX keep the type of their argument.
INSTANTIATE_TEST_SUITE_P(
    ResultTypes, SqlServerAnswers,
    ::testing::Values(
        Case{"MinMaxOfADatetime",
             kDays,
             "select min(dt), max(dt) from t_case",
             {{"2024-01-15", "2024-02-29"}},
             {kDate, kDate}},
        Case{"MinOfATempTablesDatetime",
             kDays,
             "select dt, FID into #d from t_case select min(dt) from #d",
             {{"2024-01-15"}},
             {kDate}},
        // CAST and CONVERT of a text fail as SQL Server's do, where SQLite
        // would give 0 or NULL.
        Case{"ConvertTextThatIsNoNumber", {}, "select convert(int, 'abc')", {}, {}, "error 245"},
        Case{"CastTextWithBlanks", {}, "select cast(' 42' as int)", {{"42"}}, {kInt}},
        Case{"ConvertTextToDatetime",
             {},
             "select convert(datetime, '01/15/2024')",
             {{"2024-01-15"}},
             {kDate}},
        Case{"ConvertTextThatIsNoDate",
             {},
             "select convert(datetime, '2024-13-01')",
             {},
             {},
             "out-of-range value"},
        // A datetime converted to text without a style: "mon dd yyyy hh:miAM".
        Case{"ConvertDatetimeToText",
             kDays,
             "select convert(varchar(30), dt) from t_case where FID = 2",
             {{"Jan 15 2024  8:30AM"}},
             {ado::adVarChar}},
        Case{"MaxOfNoRows", {}, "select max(dt) as last from t_case", {{"NULL"}}},
        // Refused rather than run with SQLite's meaning of - on texts.
        Case{"DateArithmeticIsRefused",
             {"(1, '2024-01-15 08:30:00', 'a', null, 1, 0)"},
             "select dt, getdate() - getdate() + 0 from t_case",
             {},
             {},
             "date arithmetic"},
        Case{"ConvertedNumberStaysText",
             {"(1, null, 'a', null, 7, 0)"},
             "select convert(nvarchar(200), n) + '' from t_case",
             {{"7"}},
             {ado::adVarChar}}),
    CaseName);

// 9. What SQL Server refuses fails here too.
INSTANTIATE_TEST_SUITE_P(
    Refusals, SqlServerAnswers,
    ::testing::Values(
        Case{"AggregateBesideBareColumn",
             kDays,
             "select txt, count(*) from t_case",
             {},
             {},
             "error 8120"},
        Case{"BareColumnNotGrouped",
             kDays,
             "select txt, n, count(*) from t_case group by txt",
             {},
             {},
             "Column 'n' is invalid in the select list"},
        Case{"GroupedColumnsAreFine",
             kDays,
             "select t.n, count(*) from t_case t group by t.n having count(*) > 0 order by 1",
             {{"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "1"}}},
        Case{"GroupedExpressionIsFine",
             kDays,
             "select n % 2, count(*) from t_case group by n % 2 order by 1",
             {{"0", "2"}, {"1", "2"}}},
        Case{"DistinctOrderedByUnselected",
             kDays,
             "select distinct txt from t_case order by n",
             {},
             {},
             "error 145"},
        Case{"DistinctOrderedBySelected",
             kDays,
             "select distinct c.txt from t_case c order by txt desc",
             {{"d"}, {"c"}, {"b"}, {"a"}}},
        Case{"DistinctOrderedByAlias",
             kDays,
             "Select Distinct txt AS name from t_case order by name",
             {{"a"}, {"b"}, {"c"}, {"d"}}},
        Case{"NumberColumnAgainstCode",
             kDays,
             "select FID from t_case where n = 'D01'",
             {},
             {},
             "error 245"}),
    CaseName);

// 9b. What SQL Server refuses before it runs a query, and the lookalikes it runs.
INSTANTIATE_TEST_SUITE_P(
    QueryRules, SqlServerAnswers,
    ::testing::Values(
        // A select item's alias may follow CASE ... END without AS.
        Case{"CaseEndAliasBesideAnAggregate",
             kDays,
             "SELECT CASE 4 WHEN COUNT(*) THEN 2 END col0 FROM t_case",
             {{"2"}}},
        Case{"CaseEndAliasOfAColumnInAGroupedQuery",
             kDays,
             "select case n when 1 then 'one' else 'more' end kind, count(*) from t_case "
             "group by n having n < 3 order by 2, 1",
             {{"more", "1"}, {"one", "1"}}},
        // A column neither grouped nor aggregated is refused wherever it stands, also inside
        // COALESCE (8120).
        Case{"BareColumnInsideCoalesce",
             kDays,
             "select coalesce(txt, 'x'), count(*) from t_case",
             {},
             {},
             "Column 'txt' is invalid in the select list because it is not contained in either "
             "an aggregate function or the GROUP BY clause. (SQL Server error 8120)"},
        Case{"GroupedExpressionInsideAnItem",
             kDays,
             "select (n % 2) * 10, count(*) from t_case group by n % 2 order by 1",
             {{"0", "2"}, {"10", "2"}}},
        // HAVING filters groups: its columns must be grouped or aggregated (8121).
        Case{"HavingOnAColumnNotGrouped",
             kDays,
             "select count(*) from t_case group by txt having n > 1",
             {},
             {},
             "Column 'n' is invalid in the HAVING clause because it is not contained in either an "
             "aggregate function or the GROUP BY clause. (SQL Server error 8121)"},
        Case{"HavingWithoutGroupBy",
             kDays,
             "select count(*) from t_case having FID > 0",
             {},
             {},
             "error 8121"},
        Case{"HavingOnAggregatesAndGroupedColumns",
             kDays,
             "select n % 2, sum(n) from t_case group by n % 2 having n % 2 = 0 and count(*) > 1",
             {{"0", "6"}}},
        // A UNION is ordered by the columns of its result: names or aliases of the first
        // query's select list, or positions (104).
        Case{"UnionOrderedByAnExpression",
             kDays,
             "select n from t_case union select FID from t_case order by n + 1",
             {},
             {},
             "ORDER BY items must appear in the select list if the statement contains a UNION, "
             "INTERSECT or EXCEPT operator. (SQL Server error 104)"},
        Case{"UnionOrderedByAColumnOfTheSecondQuery",
             kDays,
             "select n from t_case union select FID as x from t_case order by x",
             {},
             {},
             "error 104"},
        Case{"UnionOrderedByItsColumns",
             kDays,
             "select n as v, txt from t_case where n < 3 union all select FID, 'z' from t_case "
             "where FID = 4 order by v desc, 2",
             {{"4", "z"}, {"2", "b"}, {"1", "a"}}},
        Case{"DistinctSecondQueryOfAUnion",
             kDays,
             "select n from t_case where n = 1 union select distinct FID from t_case where FID = 2 "
             "order by n",
             {{"1"}, {"2"}}},
        // An alias may be ordered by alone; in an expression the name is a column of the
        // query's tables, and there is none of that name (207).
        Case{"OrderByAnExpressionOfAnAlias",
             kDays,
             "select n as x from t_case order by x + 1",
             {},
             {},
             "Invalid column name 'x'. (SQL Server error 207)"},
        Case{"OrderByAnAliasAlone",
             kDays,
             "select n as x from t_case order by x desc",
             {{"4"}, {"3"}, {"2"}, {"1"}}},
        Case{"OrderByAnExpressionOfAColumnNamedLikeAnAlias",
             kDays,
             "select -n as n from t_case order by n * 1",
             {{"-1"}, {"-2"}, {"-3"}, {"-4"}}},
        // A condition must be a predicate (4145).
        Case{"WhereOnAValue",
             kDays,
             "select FID from t_case where n",
             {},
             {},
             "An expression of non-boolean type specified in a context where a condition is "
             "expected, near 'n'. (SQL Server error 4145)"},
        Case{"WhereOnAValueBesideAPredicate",
             kDays,
             "select FID from t_case where FID > 1 and (n or FID = 2)",
             {},
             {},
             "error 4145"},
        Case{"JoinOnAValue",
             kDays,
             "select a.FID from t_case a join t_case b on a.n",
             {},
             {},
             "error 4145"},
        Case{"CaseWhenAValue",
             kDays,
             "select case when n then 1 end from t_case",
             {},
             {},
             "error 4145"},
        Case{"HavingOnAValue",
             kDays,
             "select count(*) from t_case having count(*)",
             {},
             {},
             "error 4145"},
        Case{"UpdateWhereOnAValue", kDays, "update t_case set n = 0 where 1", {}, {}, "error 4145"},
        Case{"PredicatesOfEveryKind",
             kDays,
             "select FID from t_case where not (n between 2 and 3) and (txt like 'a%' or txt in "
             "('d') or dt is null or exists (select 1 from t_case where 1 = 0)) and case when n "
             "> 0 then 1 end = 1 order by FID",
             {{"1"}, {"4"}}},
        // A predicate is no value: SQL Server's syntax errors 102 and 156.
        Case{"ComparisonAsASelectItem",
             kDays,
             "select n > 1 from t_case",
             {},
             {},
             "Incorrect syntax near '>'. (SQL Server error 102)"},
        Case{"InAsASelectItem",
             {},
             "select 1 in (1, 2)",
             {},
             {},
             "Incorrect syntax near the keyword 'IN'. (SQL Server error 156)"},
        Case{"IsNullAsANamedItem",
             kDays,
             "select flag = txt is null from t_case",
             {},
             {},
             "error 156"},
        Case{"EmptyInList",
             kDays,
             "select FID from t_case where n in ()",
             {},
             {},
             "Incorrect syntax near ')'. (SQL Server error 102)"},
        Case{"PredicatesInsideCaseAndSubqueryItems",
             kDays,
             "select case when n > 2 then 1 else 0 end as big, (select count(*) from t_case b "
             "where b.n < a.n) as below from t_case a where a.FID = 3",
             {{"1", "2"}}}),
    CaseName);

// 9c. Arithmetic as SQL Server checks it: a divisor of zero fails (8134) unless the
// dividend is NULL; int and bigint arithmetic fails beyond the type's range (8115), as does
// a conversion to an integer type (a float beyond it: 232).
INSTANTIATE_TEST_SUITE_P(
    CheckedArithmetic, SqlServerAnswers,
    ::testing::Values(
        Case{"DivideByZero",
             {},
             "select 1/0",
             {},
             {},
             "Divide by zero error encountered. (SQL Server error 8134)"},
        Case{"DivideByTheCountOfNoRows",
             {},
             "select 95 / count(*) from t_case",
             {},
             {},
             "error 8134"},
        Case{"ModuloByZero", kDays, "select n % (n - 1) from t_case", {}, {}, "error 8134"},
        Case{"NullDividedByZeroIsNull",
             {"(1, null, 'a', null, 0, null)"},
             "select amt / n, null / 0 from t_case",
             {{"NULL", "NULL"}}},
        Case{"DivisionKeepsItsTypes",
             {"(1, null, 'a', null, 7, 2.5)"},
             "select n / 2, n / (n - 5), -n / 2, amt / n, n % 4, -7 % (n - 4), 7.5 % (n - 5) from "
             "t_case",
             {{"3", "3", "-3", "0.357142857142857", "3", "-1", "1.5"}}},
        Case{"IntAdditionOverflows",
             {},
             "select 2147483647 + 1",
             {},
             {},
             "Arithmetic overflow error converting expression to data type int. (SQL Server error "
             "8115)"},
        Case{"IntColumnTimesOverflows",
             {"(1, null, 'a', null, 65536, 0)"},
             "select n * n from t_case",
             {},
             {},
             "error 8115"},
        Case{"IntSubtractionOverflows",
             {"(1, null, 'a', null, -2147483647, 0)"},
             "select n - 2 from t_case",
             {},
             {},
             "error 8115"},
        Case{"SumOfIntsOverflows",
             {"(1, null, 'a', null, 2147483647, 0)", "(2, null, 'b', null, 1, 0)"},
             "select sum(n) from t_case",
             {},
             {},
             "error 8115"},
        Case{"BigintArithmeticOverflows",
             {},
             "select cast(9223372036854775807 as bigint) + 1",
             {},
             {},
             "Arithmetic overflow error converting expression to data type bigint."},
        Case{"ArithmeticInRange",
             {"(1, null, 'a', null, 2147483646, 0)"},
             "select n + 1, -n - 2, cast(n as bigint) * 4, 2147483648 + 1, (select sum(n) from "
             "t_case) "
             "from t_case",
             {{"2147483647", "-2147483648", "8589934584", "2147483649", "2147483646"}}},
        Case{"CastOfAFloatBeyondInt",
             {},
             "select cast(1e10 as integer)",
             {},
             {},
             "Arithmetic overflow error for type int, value = 10000000000.000000. (SQL Server "
             "error 232)"},
        Case{"CastOfABigNumberToInt",
             {},
             "select convert(int, 2147483648)",
             {},
             {},
             "Arithmetic overflow error converting expression to data type int."},
        Case{"VariableBeyondItsType",
             {},
             "declare @i smallint = 40000 select @i",
             {},
             {},
             "Arithmetic overflow error converting expression to data type smallint."},
        Case{"CastsInRange",
             {},
             "select cast(2147483647.9 as int), cast(-2147483648 as int), cast(1e10 as bigint)",
             {{"2147483647", "-2147483648", "10000000000"}}}),
    CaseName);

const std::vector<std::string> kViewOfOneTable = {
    "create view v_case as select FID, n as x, t_case.txt from t_case where n > 1"};

// 9d. A view of one table whose columns stand for the table's columns is changed by
// DELETE and UPDATE as its table: the rows the view shows that the WHERE picks. A view of
// several tables, with aggregates or with a computed column is refused as SQL Server refuses
// it.
INSTANTIATE_TEST_SUITE_P(
    ChangesThroughViews, SqlServerAnswers,
    ::testing::Values(
        Case{"DeleteThroughAView",
             kDays,
             "delete from v_case where x > 2 select FID from t_case order by FID",
             {{"1"}, {"2"}},
             {},
             "",
             {},
             kViewOfOneTable},
        Case{"UpdateThroughAView",
             kDays,
             "update v_case set x = x * 10, txt = 'z' where FID = 3 select FID, n, txt from "
             "t_case where FID >= 3 order by FID",
             {{"3", "30", "z"}, {"4", "4", "d"}},
             {},
             "",
             {},
             kViewOfOneTable},
        Case{"UpdateLeavesTheRowsTheViewHides",
             kDays,
             "update dbo.v_case set x = ? select FID, n from t_case order by FID",
             {{"1", "1"}, {"2", "0"}, {"3", "0"}, {"4", "0"}},
             {},
             "",
             {"0"},
             kViewOfOneTable},
        Case{"DeleteThroughAViewOfTwoTables",
             kDays,
             "delete from v_two",
             {},
             {},
             "View or function 'v_two' is not updatable because the modification affects "
             "multiple base tables. (SQL Server error 4405)",
             {},
             {"create view v_two as select a.FID from t_case a, t_case b"}},
        Case{"UpdateOfAComputedColumn",
             kDays,
             "update v_more set m = 1",
             {},
             {},
             "Update or insert of view or function 'v_more' failed because it contains a derived "
             "or constant field. (SQL Server error 4406)",
             {},
             {"create view v_more as select FID, n + 1 as m from t_case"}},
        Case{"DeleteThroughAGroupedView",
             kDays,
             "delete from v_grouped where n = 1",
             {},
             {},
             "error 4403",
             {},
             {"create view v_grouped as select n, count(*) as c from t_case group by n"}},
        // Refused rather than left to SQLite's error, which names no rule.
        Case{"InsertThroughAView",
             kDays,
             "insert into v_case (FID, x) values (9, 9)",
             {},
             {},
             "cannot rewrite INSERT through the view v_case",
             {},
             kViewOfOneTable},
        Case{"DeleteThroughAViewOfAView",
             kDays,
             "delete from v_over where x = 2",
             {},
             {},
             "cannot rewrite a change through the view v_over, a view of another view",
             {},
             {kViewOfOneTable[0], "create view v_over as select FID, x from v_case"}}),
    CaseName);

// Rows 4 and 5 hold a bracket and a percent sign as ordinary characters, so a pattern that treats
// them as such finds exactly one row. Rows 1 and 2 differ only in case and must be found together
// by a set or a range. With '[a-b]%' rows 1, 2 and 4 match by their first letter, and '[^a]%'
// leaves 3 and 5.
const std::vector<std::string> kCodes = {
    "(1, null, 'ABG', null, 1, 0)", "(2, null, 'abg', null, 2, 0)", "(3, null, 'xyz', null, 3, 0)",
    "(4, null, 'a[b', null, 4, 0)", "(5, null, 'c%d', null, 5, 0)",
};

// 10. LIKE reads [set], [^set] and [a-f] as character sets, in the collation's case.
INSTANTIATE_TEST_SUITE_P(
    LikeSets, SqlServerAnswers,
    ::testing::Values(
        Case{"SetOfOne",
             kCodes,
             "select FID from t_case where txt like '%[G]%' order by FID",
             {{"1"}, {"2"}}},
        Case{"Range",
             kCodes,
             "select FID from t_case where txt like '[a-b]%' order by FID",
             {{"1"}, {"2"}, {"4"}}},
        Case{"NegatedSet",
             kCodes,
             "select FID from t_case where txt like '[^a]%' order by FID",
             {{"3"}, {"5"}}},
        Case{"BracketAsLiteral", kCodes, "select FID from t_case where txt like '%[[]%'", {{"4"}}},
        Case{"PercentAsLiteral", kCodes, "select FID from t_case where txt like '%[%]%'", {{"5"}}},
        Case{"EscapeCharacter",
             kCodes,
             "select FID from t_case where txt like '%!%%' escape '!'",
             {{"5"}}},
        Case{"UnderscoreIsOneCharacter",
             kCodes,
             "select FID from t_case where txt like 'a_b' order by FID",
             {{"4"}}},
        Case{"UnclosedBracketMatchesNothing",
             kCodes,
             "select FID from t_case where txt like '%[b%'",
             {}},
        Case{"BoundPatternWithASet",
             kCodes,
             "select FID from t_case where txt like ? order by FID",
             {{"3"}},
             {},
             "",
             {"[x-z]%"}}),
    CaseName);

const std::vector<std::string> kNames = {
    "(1, null, '张三', 'Zhang', 1, 0)", "(2, null, '阿明', 'a', 2, 0)",
    "(3, null, '李四', 'B', 3, 0)",     "(4, null, '王五', 'Ç', 4, 0)",
    "(5, null, 'abc', 'c', 5, 0)",      "(6, null, '阿明 ', 'D', 6, 0)",
};

constexpr const char* kChinese = "Chinese_PRC_CI_AS";

// 11. A Chinese collation (Chinese_PRC_CI_AS, the database's setting) orders Chinese texts
// by their pinyin and Latin letters before Chinese characters, ignores case but not
// accents; equality is the same as without the setting (case folded, trailing blanks
// cut), and a text equal to another sorts next to it, so an index over the column serves
// both.
INSTANTIATE_TEST_SUITE_P(
    ChineseCollation, SqlServerAnswers,
    ::testing::Values(
        Case{"PinyinOrderAfterLatinLetters",
             kNames,
             "select txt from t_case order by txt, FID",
             {{"abc"}, {"阿明"}, {"阿明 "}, {"李四"}, {"王五"}, {"张三"}},
             {},
             "",
             {},
             {},
             kChinese},
        Case{"CaseIgnoredAccentAfterItsLetter",
             kNames,
             "select num from t_case order by num desc",
             {{"Zhang"}, {"D"}, {"Ç"}, {"c"}, {"B"}, {"a"}},
             {},
             "",
             {},
             {},
             kChinese},
        Case{"EqualityFoldsCaseAndCutsBlanks",
             kNames,
             "select FID from t_case where txt = '阿明' or num in ('zhang', 'ç ') order by FID",
             {{"1"}, {"2"}, {"4"}, {"6"}},
             {},
             "",
             {},
             {},
             kChinese},
        Case{"AccentsCount",
             kNames,
             "select count(*) from t_case where num = 'C'",
             {{"1"}},
             {},
             "",
             {},
             {},
             kChinese},
        Case{"GroupingMergesEqualTexts",
             kNames,
             "select min(FID), count(*) from t_case group by txt order by 1",
             {{"1", "1"}, {"2", "2"}, {"3", "1"}, {"4", "1"}, {"5", "1"}},
             {},
             "",
             {},
             {},
             kChinese},
        Case{"IndexServesOrderAndEquality",
             kNames,
             "create index ix_case_txt on t_case (txt) select FID from t_case where txt > '阿明' "
             "and txt <= '王五' order by txt",
             {{"3"}, {"4"}},
             {},
             "",
             {},
             {},
             kChinese},
        Case{"RangeOfPinyin",
             kNames,
             "select txt from t_case where txt between '李' and '张' order by txt",
             {{"李四"}, {"王五"}},
             {},
             "",
             {},
             {},
             kChinese},
        Case{"TempTableTakesTheOrder",
             kNames,
             "select txt into #n from t_case select txt from #n where txt like '_四' or txt = "
             "'张三' order by txt",
             {{"李四"}, {"张三"}},
             {},
             "",
             {},
             {},
             kChinese},
        // datalength: a varchar in the Chinese code page (936) takes two bytes a Chinese
        // character, an nvarchar two bytes a UTF-16 unit.
        Case{"DataLengthOfVarchar",
             kNames,
             "select datalength(txt), datalength(num) from t_case where FID = 1",
             {{"4", "5"}},
             {kInt, kInt},
             "",
             {},
             {},
             kChinese},
        Case{"DataLengthOfNvarchar",
             {},
             "select datalength(N'张三'), datalength(N'abc'), datalength('ab '), "
             "datalength(cast(null as varchar(3)))",
             {{"4", "6", "3", "NULL"}},
             {},
             "",
             {},
             {},
             kChinese}),
    CaseName);

// 12. Without the setting texts that differ beyond case order by their folded characters'
// code points, as databases written before the setting existed do (their indexes stay
// valid).
INSTANTIATE_TEST_SUITE_P(
    NoCollationSetting, SqlServerAnswers,
    ::testing::Values(Case{"CodePointOrder",
                           kNames,
                           "select txt from t_case order by txt, FID",
                           {{"abc"}, {"张三"}, {"李四"}, {"王五"}, {"阿明"}, {"阿明 "}}},
                      Case{"DataLengthOfUtf8Text",
                           kNames,
                           "select datalength(txt), datalength(N'张三') from t_case where FID = 1",
                           {{"6", "4"}}}),
    CaseName);

// 13. A join of a SELECT ... INTO table's text column with a table's text column compares
// in the case-insensitive collation on both sides, for every letter.
INSTANTIATE_TEST_SUITE_P(
    TempTableJoin, SqlServerAnswers,
    ::testing::Values(
        Case{"EveryLetterMeetsItsOtherCase",
             {"(1, null, 'Mgr', 'abc', 1, 0)", "(2, null, 'mgr ', 'mgr', 2, 0)",
              "(3, null, 'MGR', 'é', 3, 0)", "(4, null, 'É', null, 4, 0)"},
             "select txt into #p from t_case select count(*) from #p x join t_case y on x.txt = "
             "y.num",
             {{"4"}}},
        Case{"TableOnTheLeft",
             {"(1, null, 'Mgr', 'abc', 1, 0)", "(2, null, 'mgr ', 'mgr', 2, 0)",
              "(3, null, 'MGR', 'é', 3, 0)", "(4, null, 'É', null, 4, 0)"},
             "select num into #p from t_case select y.FID from t_case y join #p x on y.txt = "
             "x.num order by y.FID",
             {{"1"}, {"2"}, {"3"}, {"4"}}}),
    CaseName);

// 14. The average of integers is an integer, truncated toward zero (the result type of
// AVG is its argument's: int for int); of decimals and floats it keeps the fraction.
INSTANTIATE_TEST_SUITE_P(
    Averages, SqlServerAnswers,
    ::testing::Values(Case{"AverageOfIntegers",
                           {"(1, null, 'a', null, 3, 1.5)", "(2, null, 'b', null, 4, 2)"},
                           "select avg(n), avg(FID) from t_case",
                           {{"3", "1"}},
                           {kInt, kInt}},
                      Case{"NegativeAverageTruncatesTowardZero",
                           {"(1, null, 'a', null, -3, 0)", "(2, null, 'b', null, -4, 0)"},
                           "select avg(n) from t_case",
                           {{"-3"}}},
                      Case{"AverageOfDistinctIntegers",
                           {"(1, null, 'a', null, 1, 0)", "(2, null, 'b', null, 1, 0)",
                            "(3, null, 'c', null, 2, 0)"},
                           "select avg(distinct n) from t_case",
                           {{"1"}}},
                      Case{"AverageOfNoRowsIsNull", {}, "select avg(n) from t_case", {{"NULL"}}},
                      Case{"AverageOfDecimalsKeepsTheFraction",
                           {"(1, null, 'a', null, 3, 1.5)", "(2, null, 'b', null, 4, 2)"},
                           "select avg(amt) from t_case",
                           {{"1.75"}}},
                      Case{"AverageOfAnIntegerExpression",
                           {"(1, null, 'a', null, 3, 0)", "(2, null, 'b', null, 4, 0)"},
                           "select avg(n * 2 + 1) from t_case",
                           {{"8"}}}),
    CaseName);

const std::vector<std::string> kStyleDays = {
    "(1, '2024-01-05 08:30:15.250', 'a', null, 1, 0)",
    "(2, '2024-01-31 00:00:00', 'b', null, 2, 0)",
    "(3, '2023-01-31 23:59:59', 'c', null, 3, 0)",
    "(4, '2024-02-29 12:00:00', 'd', null, 4, 0)",
};

// 15. convert(varchar, datetime, style) gives the documented text of each style: 101
// mm/dd/yyyy, 103 dd/mm/yyyy, 104 dd.mm.yyyy, 111 yyyy/mm/dd, 112 yyyymmdd, 120
// yyyy-mm-dd hh:mi:ss, 121 yyyy-mm-dd hh:mi:ss.mmm, 23 yyyy-mm-dd; a shorter type cuts it.
INSTANTIATE_TEST_SUITE_P(
    ConvertStyles, SqlServerAnswers,
    ::testing::Values(
        Case{"UsStyle101",
             kStyleDays,
             "select convert(varchar(10), dt, 101) from t_case where FID = 1",
             {{"01/05/2024"}},
             {ado::adVarChar}},
        Case{"BritishStyle103",
             kStyleDays,
             "select convert(varchar(10), dt, 103) from t_case where FID = 1",
             {{"05/01/2024"}}},
        Case{"GermanStyle104",
             kStyleDays,
             "select convert(varchar(10), dt, 104) from t_case where FID = 1",
             {{"05.01.2024"}}},
        Case{"JapanStyle111",
             kStyleDays,
             "select convert(varchar(10), dt, 111) from t_case where FID = 1",
             {{"2024/01/05"}}},
        Case{"IsoStyle112",
             kStyleDays,
             "select convert(varchar(8), dt, 112) from t_case where FID = 1",
             {{"20240105"}}},
        Case{"OdbcStyle120",
             kStyleDays,
             "select convert(varchar(19), dt, 120) from t_case where FID = 1",
             {{"2024-01-05 08:30:15"}}},
        Case{"OdbcMillisecondsStyle121",
             kStyleDays,
             "select convert(varchar(23), dt, 121) from t_case where FID = 1",
             {{"2024-01-05 08:30:15.250"}}},
        Case{"DateStyle23",
             kStyleDays,
             "select convert(varchar(10), dt, 23) from t_case where FID = 1",
             {{"2024-01-05"}}},
        Case{"ShorterTypeCutsTheText",
             kStyleDays,
             "select convert(varchar(7), dt, 120) from t_case where FID = 1",
             {{"2024-01"}}},
        Case{"StyleOfNull",
             {"(1, null, 'a', null, 1, 0)"},
             "select convert(varchar(10), dt, 101) from t_case",
             {{"NULL"}}},
        Case{"StyleInAComparison",
             kStyleDays,
             "select FID from t_case where convert(varchar(10), dt, 112) >= '20240131' order by "
             "FID",
             {{"2"}, {"4"}}}),
    CaseName);

// 16. dateadd by month, quarter and year keeps the day of the month, clipped to the last
// day of the month it lands in (Jan 31 + 1 month = Feb 29 in a leap year, Feb 28 else),
// and keeps the time of day.
INSTANTIATE_TEST_SUITE_P(
    DateAddMonths, SqlServerAnswers,
    ::testing::Values(
        Case{"NextMonth",
             kStyleDays,
             "select dateadd(month, 1, dt) from t_case where FID = 1",
             {{"2024-02-05 08:30:15"}},
             {kDate}},
        Case{"ClippedToLeapDay",
             kStyleDays,
             "select dateadd(month, 1, dt) from t_case where FID = 2",
             {{"2024-02-29"}}},
        Case{"ClippedToFebruary28",
             kStyleDays,
             "select dateadd(mm, 1, dt) from t_case where FID = 3",
             {{"2023-02-28 23:59:59"}}},
        Case{"MonthsBack",
             kStyleDays,
             "select dateadd(m, -11, dt) from t_case where FID = 2",
             {{"2023-02-28"}}},
        Case{"Quarter",
             kStyleDays,
             "select dateadd(quarter, 1, dt) from t_case where FID = 2",
             {{"2024-04-30"}}},
        Case{"YearFromLeapDay",
             kStyleDays,
             "select dateadd(year, 1, dt) from t_case where FID = 4",
             {{"2025-02-28 12:00:00"}}},
        Case{"FourYearsFromLeapDay",
             kStyleDays,
             "select dateadd(yyyy, 4, dt) from t_case where FID = 4",
             {{"2028-02-29 12:00:00"}}},
        Case{"MonthsFromAColumn",
             kStyleDays,
             "select dateadd(month, n, dt) from t_case where FID = 2",
             {{"2024-03-31"}}},
        Case{"MonthOfADateLiteral", {}, "select dateadd(month, 1, '2024-01-31')", {{"2024-02-29"}}},
        Case{"InAComparison",
             kStyleDays,
             "select FID from t_case where dateadd(month, 1, dt) < '2024-03-01' order by FID",
             {{"1"}, {"2"}, {"3"}}},
        Case{"OfNull",
             {"(1, null, 'a', null, 1, 0)"},
             "select dateadd(month, 1, dt) from t_case",
             {{"NULL"}}},
        Case{"PastTheLastYear",
             {"(1, '9999-12-01 00:00:00', 'a', null, 1, 0)"},
             "select dateadd(month, 1, dt) from t_case",
             {},
             {},
             "error 517"}),
    CaseName);

// The dates lie far in the past, far in the future and at null, so comparisons with getdate() give
// the same rows whenever the test runs: datediff(day, dt, getdate()) is positive for row 1 and
// negative for row 2. The codes check the point as a separator: 'D1' + '.%' matches D1.01 but not
// D10. The null num and amt in row 3 give isnull something to replace.
const std::vector<std::string> kPayroll = {
    "(1, '2000-01-01 00:00:00', 'D1', '{A-1}', 5, 10.5)",
    "(2, '2999-12-31 00:00:00', 'D1.01', '{b-2}', 7, 20)",
    "(3, null, 'D10', null, 9, null)",
};

// The T-SQL of the payroll statement builders.
INSTANTIATE_TEST_SUITE_P(
    PayrollConstructs, SqlServerAnswers,
    ::testing::Values(
        Case{"ConvertToNvarchar",
             kPayroll,
             "select FID from t_case where convert(nvarchar(200), n) = '7'",
             {{"2"}}},
        Case{"ReplaceInAnyCase",
             kPayroll,
             "select replace(replace(num, '{', ''), '}', ''), replace(txt, 'd', 'X') from "
             "t_case where FID = 2",
             {{"b-2", "X1.01"}}},
        Case{"IsNullInAnyCase",
             kPayroll,
             "select IsNull(num, 'none'), ISNULL(amt, 0), isnull(dt, '2024-01-15') from t_case "
             "where FID = 3",
             {{"none", "0", "2024-01-15"}}},
        Case{"LeaveDateByToday",
             kPayroll,
             "select FID from t_case where (datediff(day, dt, getdate()) <= 0 or dt is null) "
             "order by FID",
             {{"2"}, {"3"}}},
        Case{"StarBesideColumns",
             {"(1, null, 'D1', null, 5, 1)"},
             "select b.FID as Id, b.*, b.n * 2 as twice from t_case b",
             {{"1", "1", "NULL", "D1", "NULL", "5", "1", "10"}}},
        Case{"LikeColumnPlusPoint",
             kPayroll,
             "select a.FID from t_case a, t_case b where b.FID = 1 and (a.txt = b.txt or a.txt "
             "like b.txt + '.%') order by a.FID",
             {{"1"}, {"2"}}},
        Case{"SelectDistinctOrdered",
             kPayroll,
             "Select Distinct a.txt, a.FID from t_case a inner join t_case b on b.n >= a.n "
             "order by a.FID",
             {{"D1", "1"}, {"D1.01", "2"}, {"D10", "3"}}}),
    CaseName);

}  // namespace
}  // namespace orv::dialect

namespace orv::dialect {
namespace {

// The SQLite ODBC driver keeps what it reads of a data source name's entries beyond the
// connection (a leak of the third-party driver, not of ours): the leak checker of the
// sanitizer build is told to overlook what is allocated while such a connection opens.
class DriverLeaksOverlooked {
 public:
  // Switches leak tracking off for what this thread allocates from here on. In builds without the
  // address sanitizer both this and the destructor are empty, so callers need no condition of
  // their own.
  DriverLeaksOverlooked() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  // Tracking comes back in the destructor so that the two calls stay paired even when the
  // connection throws while opening. Without it, leaks in later tests on this thread would go
  // unnoticed.
  ~DriverLeaksOverlooked() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
};

// Opens SQLite through a data source name, where the connection string mentions neither the driver
// nor the database file, and then runs a comparison that only comes out as expected when the
// extension's rules are in force.
TEST(SqliteExtension, ADataSourceNameForSqliteLoadsItToo) {
  orvtest::TempDir dir("orvdsn");
  const std::string ini = dir.File("odbc.ini");
  {
    // The inner block closes the stream, which writes the file out in full before the driver
    // manager reads it during Open.
    std::ofstream out(ini);
    out << "[orvcases]\nDriver=SQLite3\nDatabase=" << dir.File("dsn.db") << "\n";
  }
  // ODBCINI tells unixODBC which file holds the user's data sources, so it has to be set before
  // Open. As env is declared before cn, it is destroyed after it, and the setting covers the whole
  // life of the connection.
  orvtest::ScopedEnv env("ODBCINI", ini);
  ado::Connection cn;
  {
    // Kept to a block around Open alone. Allocations made by the query below are tracked again, so
    // a leak there would still be reported.
    DriverLeaksOverlooked overlooked;
    cn.Open("DSN=orvcases");
  }
  // The two texts differ in the case of é, in the case of l and in a trailing blank. SQLite's own
  // = compares them byte by byte and would give 0; the result 1 needs both the folding of
  // non-ASCII letters and the padding of blanks.
  auto rs = cn.Execute("select case when 'Él ' = 'éL' then 1 else 0 end");
  ASSERT_NE(rs, nullptr);
  // at() is used so that an empty result throws and fails the test instead of reading past the
  // end.
  EXPECT_EQ(rs->Rows().at(0).at(0).to_string(), "1");
}

// A database whose setting names a collation the extension does not know cannot be
// compared or indexed in its order: the connection fails, naming the collation.
TEST(SqliteExtension, AnUnknownCollationSettingFailsTheConnection) {
  orvtest::TempDir dir("orvcoll");
  const std::string file = dir.File("x.db");
  orvtest::RunStatements(file, {kSettings,
                                "insert into orv_settings values ('collation', "
                                "'Klingon_CI_AS')"});
  ado::Connection cn;
  try {
    cn.Open(orvtest::SqliteConnectString(file));
    ADD_FAILURE() << "opened a database of an unknown collation";
  } catch (const ComError& e) {
    EXPECT_NE(e.description().find("'Klingon_CI_AS'"), std::string::npos) << e.description();
  }
  EXPECT_NE(cn.State(), ado::adStateOpen);
}

TEST(SqliteExtension, AMissingExtensionFailsTheConnectionNamingTheFile) {
  orvtest::TempDir dir("orvnoext");
  orvtest::ScopedEnv env("ORVPAINS_SQLITE_EXT", dir.File("liborvsqlite.so"));
  // Only the ODBC driver loads the extension from its file.
  orvtest::ScopedEnv odbc("ORVPAINS_SQLITE_ODBC", "1");
  ado::Connection cn;
  try {
    cn.Open(orvtest::SqliteConnectString(orvtest::NewDatabaseFile(dir.File("x.db"))));
    ADD_FAILURE() << "opened without the extension";
  } catch (const ComError& e) {
    EXPECT_NE(e.description().find(dir.File("liborvsqlite.so")), std::string::npos)
        << e.description();
  }
  EXPECT_NE(cn.State(), ado::adStateOpen);
}

}  // namespace
}  // namespace orv::dialect
