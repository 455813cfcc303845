// One filter row as SQL text: the literal, the value text of every data-type code, every
// operator and connector, closing brackets, the department list, and hostile values that
// must stay data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PAEnums/FilterCondition.h"
#include "clauses/clause_database.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "support/error_testing.h"

namespace ORVPAIns::PAEnums {
namespace {

using orv::Variant;
using orvtest::ClauseDatabase;
using orvtest::IdSet;

// The database Null, as opposed to the default-constructed Variant() that some cases use beside
// it. It is also the default for the closing text and the connector in FilterRow, so a row built
// from two arguments adds neither.
const Variant kNull = Variant::Null();

// A recordset on one filter row with the columns the condition routines read.
std::shared_ptr<orv::ado::Recordset> FilterRow(Variant value, Variant comp, Variant right = kNull,
                                               Variant more = kNull) {
  // The recordset is left standing on its single row, so the condition routines can read the
  // fields without a move. The operator and the connector come in as Variant rather than int32_t
  // so that a case can store Null in them too.
  auto rs = std::make_shared<orv::ado::Recordset>();
  rs->Load({{"FValue", orv::ado::adVarChar},
            {"FComp", orv::ado::adInteger},
            {"Fright", orv::ado::adVarChar},
            {"FMore", orv::ado::adInteger}},
           {{std::move(value), std::move(comp), std::move(right), std::move(more)}});
  return rs;
}

// Quotes are doubled first and the wrapping pair is added afterwards: one quote becomes two, and
// with the pair around them the literal is four quotes long. Null and an empty Variant give the
// empty literal '' and not the keyword NULL, so a comparison built from them stays valid SQL.
// Numbers are turned into text and quoted as well.
TEST(QuoteSqlText, DoublesEveryQuoteAndWrapsTheText) {
  struct Case {
    Variant value;
    std::string expected;
  };
  const Case cases[] = {
      {Variant("O'Neil"), "'O''Neil'"},
      {kNull, "''"},
      {Variant(), "''"},
      {Variant("'"), "''''"},
      {Variant("''"), "''''''"},
      {Variant("abc"), "'abc'"},
      {Variant(""), "''"},
      {Variant("x'; DROP TABLE t_PA_Emp; --"), "'x''; DROP TABLE t_PA_Emp; --'"},
      {Variant("it's 'quoted'"), "'it''s ''quoted'''"},
      {Variant("张'三"), "'张''三'"},
      {Variant(int32_t{42}), "'42'"},
      {Variant(12.5), "'12.5'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(QuoteSqlText(c.value), c.expected);
  }
}

// Here the Variant holds the field object and not its content, so the quoting has to read through
// to the field's current value. A field that contains Null must end up as '' just like a plain
// Null.
TEST(QuoteSqlText, TakesTheValueOfADataField) {
  auto rs = FilterRow(Variant("O'Neil"), Variant(int32_t{0}));
  EXPECT_EQ(QuoteSqlText(Variant(rs->GetFields().Item("FValue"))), "'O''Neil'");
  auto null_rs = FilterRow(kNull, kNull);
  EXPECT_EQ(QuoteSqlText(Variant(null_rs->GetFields().Item("FValue"))), "''");
}

// One row of the condition table. data_type decides how value is written, comp picks the operator,
// right carries the closing brackets and more the connector. what only labels a failure, since
// many rows share the same expected text.
struct ConditionCase {
  const char* what;
  int32_t data_type;
  Variant value;
  Variant comp;
  Variant right;
  Variant more;
  std::string expected;  // after the incoming text "X"
};

// The table covers one dimension at a time, mostly with the "=" operator and neither brackets nor
// connector, so a failing row points at one rule. The hostile rows check that a value cannot leave
// its literal: a') OR ('1'='1 under "contains" keeps its brackets, but each of its quotes is
// doubled, so the text stays between the outer quotes.
std::vector<ConditionCase> ConditionCases() {
  // Operator codes run from 0 to 9: =, <>, >, >=, <, <=, LIKE, NOT LIKE, IS NULL, IS NOT NULL. The
  // last two write no value. A code outside the range, or Null, writes neither operator nor value,
  // yet brackets and connector are still appended: code 10 with ")" and connector 1 leaves ") AND
  // ".
  const Variant eq(int32_t{0});
  // Codes 3, 5 and 6 read the leading number and drop the rest: "1 000" gives 1000, "5) OR (1=1"
  // gives 5, "abc" gives 0. Codes 7, 135 and 200 quote the text. Code 11 gives 1 for its known
  // words and otherwise 0, without trimming, so " yes" is 0. Code 350 needs the whole text to be
  // numeric, or it writes 2. In the closing text only brackets and blanks survive, so ") OR 1=1
  // --" shrinks to a bracket and three blanks, and a result without a bracket is dropped
  // altogether.
  return {
      // Operators.
      {"equal", 200, Variant("A001"), eq, kNull, kNull, " = 'A001'"},
      {"not equal", 200, Variant("A001"), Variant(int32_t{1}), kNull, kNull, " <> 'A001'"},
      {"greater", 3, Variant("12.50"), Variant(int32_t{2}), kNull, kNull, " > 12.5"},
      {"greater or equal", 5, Variant("1 000"), Variant(int32_t{3}), kNull, kNull, " >= 1000"},
      {"less", 6, Variant("abc"), Variant(int32_t{4}), kNull, kNull, " < 0"},
      {"less or equal", 3, kNull, Variant(int32_t{5}), kNull, kNull, " <= 0"},
      {"contains a quote", 200, Variant("O'Neil"), Variant(int32_t{6}), kNull, kNull,
       " LIKE '%O''Neil%'"},
      {"contains a number", 3, Variant("12"), Variant(int32_t{6}), kNull, kNull, " LIKE '%12%'"},
      {"does not contain", 200, Variant("abc"), Variant(int32_t{7}), kNull, kNull,
       " NOT LIKE '%abc%'"},
      {"wildcards stay wildcards", 200, Variant("50%_"), Variant(int32_t{6}), kNull, kNull,
       " LIKE '%50%_%'"},
      {"is null ignores the value", 200, Variant("anything"), Variant(int32_t{8}), kNull, kNull,
       " IS NULL "},
      {"is not null", 3, Variant("x"), Variant(int32_t{9}), kNull, kNull, " IS NOT NULL "},
      {"operator out of range", 200, Variant("A"), Variant(int32_t{10}), Variant(")"),
       Variant(int32_t{1}), ") AND "},
      {"negative operator", 200, Variant("A"), Variant(int32_t{-1}), kNull, kNull, ""},
      {"null operator", 200, Variant("A"), kNull, kNull, kNull, ""},
      // Numbers.
      {"number with a trailing text", 3, Variant("12abc"), eq, kNull, kNull, " = 12"},
      {"negative number", 5, Variant("-3.25"), eq, kNull, kNull, " = -3.25"},
      {"number with exponent", 6, Variant("1.5e3"), eq, kNull, kNull, " = 1500"},
      {"number then SQL", 3, Variant("1; DELETE FROM t_PA_Emp"), eq, kNull, kNull, " = 1"},
      {"number then bracket", 3, Variant("5) OR (1=1"), eq, kNull, kNull, " = 5"},
      // Dates and texts.
      {"date", 7, Variant("2020-01-01"), Variant(int32_t{3}), kNull, kNull, " >= '2020-01-01'"},
      {"timestamp", 135, Variant("2020-01-01 08:00:00"), eq, kNull, kNull,
       " = '2020-01-01 08:00:00'"},
      {"null text", 200, kNull, eq, kNull, kNull, " = ''"},
      // Booleans.
      {"boolean 真", 11, Variant("真"), eq, kNull, kNull, " = 1"},
      {"boolean 是", 11, Variant("是"), eq, kNull, kNull, " = 1"},
      {"boolean TRUE", 11, Variant("TRUE"), eq, kNull, kNull, " = 1"},
      {"boolean 1", 11, Variant("1"), eq, kNull, kNull, " = 1"},
      {"boolean YES", 11, Variant("YES"), eq, kNull, kNull, " = 1"},
      {"boolean 假", 11, Variant("假"), eq, kNull, kNull, " = 0"},
      {"boolean 否", 11, Variant("否"), eq, kNull, kNull, " = 0"},
      {"boolean false", 11, Variant("false"), eq, kNull, kNull, " = 0"},
      {"boolean no", 11, Variant("no"), eq, kNull, kNull, " = 0"},
      {"boolean null", 11, kNull, eq, kNull, kNull, " = 0"},
      {"boolean with blanks", 11, Variant(" yes"), eq, kNull, kNull, " = 0"},
      // Tax rate.
      {"tax rate number", 350, Variant("0.03"), eq, kNull, kNull, " = 0.03"},
      {"tax rate text", 350, Variant("abc"), eq, kNull, kNull, " = 2"},
      {"tax rate null", 350, kNull, eq, kNull, kNull, " = 2"},
      {"tax rate number then SQL", 350, Variant("0.03; drop table t"), eq, kNull, kNull, " = 2"},
      // Other codes: plain numbers as stored, everything else quoted.
      {"other code plain number", -1, Variant("5"), eq, kNull, kNull, " = 5"},
      {"other code number kept as stored", 0, Variant(" +.50E-1 "), eq, kNull, kNull,
       " =  +.50E-1 "},
      {"other code text", -1, Variant("abc"), eq, kNull, kNull, " = 'abc'"},
      {"other code null", 0, kNull, eq, kNull, kNull, " = ''"},
      {"other code number then SQL", -1, Variant("5 OR 1=1"), eq, kNull, kNull, " = '5 OR 1=1'"},
      {"other code half an exponent", 0, Variant("1e"), eq, kNull, kNull, " = '1e'"},
      {"other code lone point", 0, Variant("."), eq, kNull, kNull, " = '.'"},
      {"other code two points", 0, Variant("1.2.3"), eq, kNull, kNull, " = '1.2.3'"},
      {"other code tab", 0, Variant("5\t"), eq, kNull, kNull, " = '5\t'"},
      {"other code contains a number", -1, Variant("7"), Variant(int32_t{6}), kNull, kNull,
       " LIKE '%7%'"},
      // Hostile texts.
      {"quote and comment", 200, Variant("x'; DROP TABLE t_PA_Emp; --"), eq, kNull, kNull,
       " = 'x''; DROP TABLE t_PA_Emp; --'"},
      {"block comment", 200, Variant("/* a */"), eq, kNull, kNull, " = '/* a */'"},
      {"closing bracket in the value", 200, Variant("a') OR ('1'='1"), Variant(int32_t{6}), kNull,
       kNull, " LIKE '%a'') OR (''1''=''1%'"},
      {"semicolon", -1, Variant(";"), eq, kNull, kNull, " = ';'"},
      // Closing brackets.
      {"blank closing text", 200, Variant("a"), eq, Variant("   "), kNull, " = 'a'"},
      {"bracket between blanks", 200, Variant("a"), eq, Variant(" ) "), kNull, " = 'a' ) "},
      {"two brackets", 200, Variant("a"), eq, Variant("))"), kNull, " = 'a'))"},
      {"SQL in the closing text", 200, Variant("a"), eq, Variant(") OR 1=1 --"), kNull,
       " = 'a')   "},
      {"closing text without brackets", 200, Variant("a"), eq, Variant("x"), kNull, " = 'a'"},
      // Connectors.
      {"and", 200, Variant("a"), eq, kNull, Variant(int32_t{1}), " = 'a' AND "},
      {"or", 200, Variant("a"), eq, kNull, Variant(int32_t{2}), " = 'a' OR "},
      {"and not", 200, Variant("a"), eq, kNull, Variant(int32_t{3}), " = 'a' AND NOT "},
      {"or not", 200, Variant("a"), eq, kNull, Variant(int32_t{4}), " = 'a' OR NOT "},
      {"connector 0", 200, Variant("a"), eq, kNull, Variant(int32_t{0}), " = 'a'"},
      {"connector 5", 200, Variant("a"), eq, kNull, Variant(int32_t{5}), " = 'a'"},
      {"brackets then connector", 200, Variant("a"), eq, Variant(")"), Variant(int32_t{2}),
       " = 'a') OR "},
  };
}

// The incoming text "X" has to come back unchanged in front, because callers build a longer clause
// by passing in what they have so far. Each row gets a fresh recordset, so no case depends on the
// one before it.
TEST(GetFilterCondition, WritesTheIncomingTextThenComparisonBracketsAndConnector) {
  for (const auto& c : ConditionCases()) {
    SCOPED_TRACE(c.what);
    auto rs = FilterRow(c.value, c.comp, c.right, c.more);
    EXPECT_EQ(GetFilterCondition("X", c.data_type, *rs), "X" + c.expected);
  }
}

// Code 3 converts the text to a number instead of copying it, so 1e999, far above the largest
// double of about 1.8e308, cannot be written out. The caller gets an error and no condition text.
TEST(GetFilterCondition, ANumberBeyondTheRangeOfADoubleRaisesOverflow) {
  auto rs = FilterRow(Variant("1e999"), Variant(int32_t{0}));
  EXPECT_EQ(orvtest::ErrorOf([&] { GetFilterCondition("", 3, *rs); }), orv::err::kOverflow);
}

// A caller loops over the filter rows itself and relies on the position staying where it was. Two
// rows are needed to show this: had the first call moved on, the second would return 'b' instead
// of 'a'.
TEST(GetFilterCondition, DoesNotMoveTheRecordset) {
  auto rs = std::make_shared<orv::ado::Recordset>();
  // 200 and 3 are the ADO codes for adVarChar and adInteger, the same column types that FilterRow
  // uses.
  rs->Load({{"FValue", 200}, {"FComp", 3}, {"Fright", 200}, {"FMore", 3}},
           {{Variant("a"), Variant(int32_t{0}), kNull, kNull},
            {Variant("b"), Variant(int32_t{0}), kNull, kNull}});
  EXPECT_EQ(GetFilterCondition("", 200, *rs), " = 'a'");
  EXPECT_EQ(GetFilterCondition("", 200, *rs), " = 'a'");
  // AbsolutePosition counts from 1, so this is still the first row.
  EXPECT_EQ(rs->AbsolutePosition(), 1);
}

// The department condition may have to look up sub-departments, so unlike the ordinary one it
// needs an open connection. Each test gets its own in cn_, opened before it and closed after it,
// while the database behind db_ comes from the suite.
class DeptFilterCondition : public orvtest::ClauseSuite<> {
 protected:
  void SetUp() override { cn_ = db_->Open(); }
  void TearDown() override { cn_->Close(); }

  // Builds the filter row and runs the department routine on cn_ with the incoming text "X", so
  // expected strings in these tests start with X.
  std::string Dept(int32_t data_type, Variant value, Variant comp, Variant right = kNull,
                   Variant more = kNull) {
    auto rs = FilterRow(std::move(value), std::move(comp), std::move(right), std::move(more));
    return GetDeptFilterCondition(*cn_, "X", data_type, *rs);
  }

  std::shared_ptr<orv::ado::Connection> cn_;
};

// Under operators 0 and 1 the comparison becomes IN or Not IN over the department and its
// descendants. Descent follows the dotted department number, so 010 must not count as lying below
// 01 although it starts with the same characters. The list ends in a blank, and brackets and
// connector follow it: " Not IN ( 11,12 ) " plus ")" plus " OR ".
TEST_F(DeptFilterCondition, EqualityListsTheDepartmentAndEveryDepartmentBelowIt) {
  const Variant eq(int32_t{0});
  EXPECT_EQ(Dept(3, Variant("11"), eq), "X IN ( 11,12 ) ");
  EXPECT_EQ(Dept(3, Variant("10"), eq), "X IN ( 10,11,12,13 ) ");  // 010 is no child of 01
  EXPECT_EQ(Dept(3, Variant("12"), eq), "X IN ( 12 ) ");
  EXPECT_EQ(Dept(3, Variant("15"), eq), "X IN ( 15 ) ");
  EXPECT_EQ(Dept(3, Variant("11"), Variant(int32_t{1}), Variant(")"), Variant(int32_t{2})),
            "X Not IN ( 11,12 ) ) OR ");
  // An employee id is no department: only the value itself.
  EXPECT_EQ(Dept(3, Variant("101"), eq), "X IN ( 101 ) ");
}

// Each row runs both routines on the same input, so the table records where they part and where
// they must agree. A change to the value text of one routine that is meant for both, or for only
// one, shows up here.
TEST_F(DeptFilterCondition, DiffersFromTheOrdinaryConditionWhereTheRulesSaySo) {
  struct Case {
    const char* what;
    int32_t data_type;
    Variant value;
    int32_t comp;
    std::string dept;
    std::string ordinary;
  };
  // The department routine does not know YES as true, so the value becomes 0 and equality lists IN
  // ( 0 ). Under code 350 it keeps the text and quotes it instead of writing 2. For a quoted
  // literal LIKE has no leading %, so D01 gives 'D01%', while numbers still match anywhere:
  // '%12%'. The hostile number is cut to 11 before the look-up, which therefore returns the
  // ordinary list 11,12.
  const Case cases[] = {
      {"yes is no truth here", 11, Variant("YES"), 0, " IN ( 0 ) ", " = 1"},
      {"true still is", 11, Variant("true"), 2, " > 1", " > 1"},
      {"tax rate text is quoted", 350, Variant("abc"), 2, " > 'abc'", " > 2"},
      {"tax rate number as stored", 350, Variant("0.03"), 4, " < 0.03", " < 0.03"},
      {"quoted literal is a prefix match", 200, Variant("D01"), 6, " LIKE 'D01%'", " LIKE '%D01%'"},
      {"quoted literal, negated prefix", 200, Variant("O'N"), 7, " NOT LIKE 'O''N%'",
       " NOT LIKE '%O''N%'"},
      {"number is a contains match", 3, Variant("12"), 6, " LIKE '%12%'", " LIKE '%12%'"},
      {"other code contains", -1, Variant("5"), 7, " NOT LIKE '%5%'", " NOT LIKE '%5%'"},
      {"is null", 3, Variant("1"), 8, " IS NULL ", " IS NULL "},
      {"is not null", 3, Variant("1"), 9, " IS NOT NULL ", " IS NOT NULL "},
      {"operator out of range", 3, Variant("1"), 42, "", ""},
      {"hostile number", 3, Variant("11) OR (1=1"), 0, " IN ( 11,12 ) ", " = 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Dept(c.data_type, c.value, Variant(c.comp)), "X" + c.dept);
    auto rs = FilterRow(c.value, Variant(c.comp));
    EXPECT_EQ(GetFilterCondition("X", c.data_type, *rs), "X" + c.ordinary);
  }
  // Building the conditions ran look-ups with hostile input, so the six departments are counted to
  // show that none was lost.
  EXPECT_EQ(db_->Ids("select count(*) from t_pa_item where FItemClassID = 2"), (IdSet{6}));
}

TEST_F(DeptFilterCondition, TextDepartmentFailsAgainstTheIntegerIdAsSqlServerFails) {
  // The sub-department statement compares FitemID (int) with the quoted text: SQL Server
  // fails the conversion (error 245) and the error travels to the caller; a hostile text
  // stays data all the same. The ordinary condition runs no statement.
  struct Case {
    int32_t data_type;
    const char* value;
    std::string ordinary;
  };
  const Case cases[] = {
      {200, "D01", " = 'D01'"},
      {-1, "11 ) b ; DROP TABLE t_pa_item --", " = '11 ) b ; DROP TABLE t_pa_item --'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto rs = FilterRow(Variant(c.value), Variant(int32_t{0}));
    EXPECT_EQ(GetFilterCondition("X", c.data_type, *rs), "X" + c.ordinary);
    // The test needs the error's description, not just its code, to tell the failed conversion
    // from some other database error such as a syntax error.
    try {
      Dept(c.data_type, Variant(c.value), Variant(int32_t{0}));
      // ADD_FAILURE records the miss and goes on, so the second value is still tried.
      ADD_FAILURE() << "no error for a text department";
    } catch (const orv::ComError& e) {
      EXPECT_NE(e.description().find("error 245"), std::string::npos) << e.description();
    }
  }
  // The second value carried a DROP TABLE for this very table. Six departments show that it
  // reached the database only as a literal.
  EXPECT_EQ(db_->Ids("select count(*) from t_pa_item where FItemClassID = 2"), (IdSet{6}));
}

// Codes 350 and -1 turn the value into text before deciding how to write it, and Null has no text
// form, so the call raises. Operator 2 in the second call shows that the error does not depend on
// the sub-department look-up. The ordinary condition accepts the same Null and writes 2 or ''.
TEST_F(DeptFilterCondition, ANullValueUnderATextConversionRaisesInvalidUseOfNull) {
  EXPECT_EQ(orvtest::ErrorOf([&] { Dept(350, kNull, Variant(int32_t{0})); }),
            orv::err::kInvalidNull);
  EXPECT_EQ(orvtest::ErrorOf([&] { Dept(-1, kNull, Variant(int32_t{2})); }),
            orv::err::kInvalidNull);
  // The other codes read Null as they do in the ordinary condition.
  EXPECT_EQ(Dept(3, kNull, Variant(int32_t{2})), "X > 0");
  EXPECT_EQ(Dept(200, kNull, Variant(int32_t{2})), "X > ''");
  EXPECT_EQ(Dept(11, kNull, Variant(int32_t{2})), "X > 0");
}

// Equality under code 3 has to query the sub-departments, and on a closed connection that query
// fails. Falling back to the bare value would quietly narrow the filter, so the error must come
// out. The code itself is left open; it only has to differ from 0.
TEST_F(DeptFilterCondition, ADatabaseErrorOfTheDepartmentStatementReachesTheCaller) {
  auto other = db_->Open();
  other->Close();
  auto rs = FilterRow(Variant("11"), Variant(int32_t{0}));
  EXPECT_NE(orvtest::ErrorOf([&] { GetDeptFilterCondition(*other, "X", 3, *rs); }), 0);
}

// The conditions run on the fixture after the master column they compare and select
// exactly the rows they should; hostile values match only themselves.
TEST_F(DeptFilterCondition, ConditionsRunOnTheDatabaseAndSelectTheRightEmployees) {
  // The incoming text is empty and the column stands in front of the result, so the condition
  // under test is the complete WHERE clause.
  auto run = [&](const std::string& column, int32_t data_type, Variant value, int32_t comp) {
    auto rs = FilterRow(std::move(value), Variant(comp));
    return db_->Ids("SELECT b.FItemID FROM t_PA_Emp b WHERE " + column +
                    GetFilterCondition("", data_type, *rs));
  };
  using orvtest::kLi;
  using orvtest::kONeil;
  using orvtest::kQian;
  using orvtest::kWang;
  using orvtest::kZhang;
  using orvtest::kZhao;
  // Equality with the stored hostile duty finds its one owner, which shows that the doubled quotes
  // are read back as the original text.
  EXPECT_EQ(run("b.FDuty", 200, Variant(orvtest::kHostileDuty), 0), (IdSet{kONeil}));
  EXPECT_EQ(run("b.FDuty", 200, Variant("'; DROP"), 6), (IdSet{kONeil}));
  // The % of the value is not escaped and acts as a wildcard, so the pattern %50%% finds any duty
  // that contains 50.
  EXPECT_EQ(run("b.FDuty", 200, Variant("50%"), 6), (IdSet{kQian}));
  EXPECT_EQ(run("b.FDuty", 200, Variant("经理"), 1), (IdSet{kONeil, kLi, kWang, kQian}));
  EXPECT_EQ(run("b.FPositionIndex", 3, Variant("3"), 3), (IdSet{kZhang, kONeil, kZhao, kQian}));
  // Only the leading 3 reaches the statement, as < 3. Together with the >= 3 line above, the two
  // results split the six employees without overlap.
  EXPECT_EQ(run("b.FPositionIndex", 3, Variant("3; DELETE FROM t_PA_Emp"), 4), (IdSet{kLi, kWang}));
  // Operator 8 ignores the value, so an empty Variant will do.
  EXPECT_EQ(run("b.FDegree", 200, Variant(), 8), (IdSet{kZhao}));
  EXPECT_EQ(run("b.FBankAccount", -1, Variant("6222001"), 0), (IdSet{kZhang}));
  EXPECT_EQ(run("b.FHireDate", 135, Variant("2020-01-01"), 2), (IdSet{kWang, kZhao}));
  EXPECT_EQ(run("b.FHireDate", 7, Variant("2015-03-01"), 4), (IdSet{kQian}));
  EXPECT_EQ(run("b.FIsPartTime", 11, Variant("是"), 0), (IdSet{kONeil, kWang}));
  // One of the values above held a DELETE on this table; all six employees must still be there.
  EXPECT_EQ(db_->Ids("select count(*) from t_PA_Emp"), (IdSet{6}));

  // The department id column is compared through the department routine, so the list it returns
  // has to work directly after the column name.
  auto dept = [&](Variant value, int32_t comp) {
    auto rs = FilterRow(std::move(value), Variant(comp));
    return db_->Ids("SELECT b.FItemID FROM t_PA_Emp b WHERE b.FItemDepID" +
                    GetDeptFilterCondition(*cn_, "", 3, *rs));
  };
  // Department 10 expands to 10,11,12,13. The next line excludes 11 and 12, which removes exactly
  // Zhang and Wang from the six employees.
  EXPECT_EQ(dept(Variant("10"), 0), (IdSet{kZhang, kONeil, kWang, kQian}));
  EXPECT_EQ(dept(Variant("11"), 1), (IdSet{kONeil, kLi, kZhao, kQian}));
}

}  // namespace
}  // namespace ORVPAIns::PAEnums
