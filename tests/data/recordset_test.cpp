/*
 * Checks what a recordset gives back for a query: its cursor positions, its fields, the type
 * chosen for each column, and its life apart from the connection. Most tests open a connection
 * from the fixture, build a small table, run a select and compare values row by row. Values and
 * fields are read at the recordset's one cursor, so the order of moves and reads matters. Error
 * cases go through Raised, which hands back the thrown error so that its number can be compared.
 * Several tests create a table with the same name t, so each test needs a database of its own.
 */
#include "data_fixture.h"

namespace orv::ado::testing {
namespace {

using RecordsetTest = TempDatabase;

TEST_F(RecordsetTest, EmptyResultIsAtBothEofAndBof) {
  auto cn = OpenConnection();
  auto rs = cn->Execute("select 1 as n where 1 = 0");
  ASSERT_NE(rs, nullptr);
  EXPECT_TRUE(rs->Eof());
  EXPECT_TRUE(rs->Bof());
  EXPECT_EQ(rs->RecordCount(), 0);
  // The columns are known even without rows: the select names one column, n, so the count is 1 and
  // not 0.
  EXPECT_EQ(rs->GetFields().Count(), 1);
  EXPECT_EQ(Raised([&] { rs->MoveNext(); }).number(), adErrNoCurrentRecord);
  EXPECT_EQ(Raised([&] { rs->MoveFirst(); }).number(), adErrNoCurrentRecord);
  EXPECT_EQ(Raised([&] { rs->MoveLast(); }).number(), adErrNoCurrentRecord);
  // Finding the field works on an empty result; it is reading its value that needs a current row.
  EXPECT_EQ(Raised([&] { rs->GetFields().Item(0)->Value(); }).number(), adErrNoCurrentRecord);
}

// The cursor has one place before the first row and one after the last. With rows 1, 2, 3 it goes
// 1, 2, 3, Eof, then by MoveLast to 3, by MoveFirst to 1, back to Bof, and forward to 1 again.
TEST_F(RecordsetTest, CursorWalksTheRowsAndStopsAtTheEnds) {
  auto cn = OpenConnection();
  auto rs = cn->Execute("select 1 as n union all select 2 union all select 3");
  // A fresh result stands on its first row.
  EXPECT_FALSE(rs->Eof());
  EXPECT_FALSE(rs->Bof());
  EXPECT_EQ(rs->ValueAt(0), Variant(1));
  EXPECT_EQ(rs->RecordCount(), 3);
  rs->MoveNext();
  rs->MoveNext();
  EXPECT_EQ(rs->ValueAt(0), Variant(3));
  // Stepping off the last row is allowed and sets Eof, so a loop that ends on Eof finishes
  // normally; only a further step or a read from there raises.
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
  EXPECT_FALSE(rs->Bof());
  EXPECT_EQ(Raised([&] { rs->MoveNext(); }).number(), adErrNoCurrentRecord);
  EXPECT_EQ(Raised([&] { rs->ValueAt(0); }).number(), adErrNoCurrentRecord);
  rs->MoveLast();
  EXPECT_EQ(rs->ValueAt(0), Variant(3));
  rs->MoveFirst();
  EXPECT_EQ(rs->ValueAt(0), Variant(1));
  // The same holds at the front: one step back from row 1 reaches Bof without an error, and the
  // second step raises.
  rs->MovePrevious();
  EXPECT_TRUE(rs->Bof());
  EXPECT_FALSE(rs->Eof());
  EXPECT_EQ(Raised([&] { rs->MovePrevious(); }).number(), adErrNoCurrentRecord);
  rs->MoveNext();
  EXPECT_EQ(rs->ValueAt(0), Variant(1));
  // The count is of the whole result and does not depend on where the cursor stands.
  EXPECT_EQ(rs->RecordCount(), 3);
}

TEST_F(RecordsetTest, FieldsByNameInAnyCaseOrByPositionInColumnOrder) {
  auto cn = OpenConnection();
  cn->Execute("create table p (FYear integer, FName text)");
  cn->Execute("insert into p values (2026, 'Li')");
  // Covers three sources of a field name: a column qualified by its table, whose name comes back
  // without the "p.", an alias, and an alias on a constant.
  auto rs = cn->Execute("select p.FYear, FName as empName, 3 as Extra from p");
  Fields& f = rs->GetFields();
  ASSERT_EQ(f.Count(), 3);
  const char* names[] = {"FYear", "empName", "Extra"};
  for (int32_t i = 0; i < f.Count(); ++i) EXPECT_EQ(f.Item(i)->Name(), names[i]);
  EXPECT_EQ(f.Item("fyear")->Value(), Variant(2026));
  EXPECT_EQ(f.Item("EMPNAME")->Value(), Variant("Li"));
  EXPECT_EQ(f.Item(1)->Value(), Variant("Li"));
  // A missing name and a position out of range raise different errors, so callers can tell them
  // apart. With three columns the valid positions are 0 to 2, which makes 3 and -1 the nearest
  // wrong ones.
  EXPECT_EQ(Raised([&] { f.Item("missing"); }).number(), adErrItemNotFound);
  EXPECT_EQ(Raised([&] { f.Item(3); }).number(), err::kSubscriptRange);
  EXPECT_EQ(Raised([&] { f.Item(-1); }).number(), err::kSubscriptRange);
}

// The rows must already be held by the recordset when Execute returns, because the connection is
// closed and its last local reference dropped before anything is read.
TEST_F(RecordsetTest, RecordsetKeepsItsRowsAfterTheConnectionIsReleased) {
  std::shared_ptr<Recordset> rs;
  std::shared_ptr<Field> field;
  {
    auto cn = OpenConnection();
    cn->Execute("create table t (n integer, s text)");
    cn->Execute("insert into t values (1, 'a')");
    cn->Execute("insert into t values (2, 'b')");
    rs = cn->Execute("select n, s from t order by n");
    cn->Close();
  }
  field = rs->GetFields().Item("s");
  EXPECT_EQ(rs->RecordCount(), 2);
  EXPECT_EQ(field->Value(), Variant("a"));
  rs->MoveNext();
  // The field was fetched once, on the first row, yet now gives "b": it reads the recordset's
  // current row and keeps no copy of the value from when it was fetched.
  EXPECT_EQ(field->Value(), Variant("b"));
  // A field keeps its recordset alive.
  Recordset* raw = rs.get();
  rs.reset();
  EXPECT_EQ(field->Value(), Variant("b"));
  // The raw pointer is valid here only because the field still holds the recordset; without that
  // ownership this call would touch freed memory.
  EXPECT_EQ(raw->RecordCount(), 2);
}

TEST_F(RecordsetTest, NullStaysNull) {
  auto cn = OpenConnection();
  cn->Execute("create table t (i integer, s text, d datetime, r real)");
  cn->Execute("insert into t values (null, null, null, null)");
  // The fifth column, a bare null, has no declared type to go by, unlike the four table columns.
  auto rs = cn->Execute("select i, s, d, r, null as e from t");
  for (int32_t c = 0; c < 5; ++c) EXPECT_TRUE(rs->ValueAt(c).is_null()) << c;
}

// Values come back typed and exact, whatever the driver guesses from the first row.
TEST_F(RecordsetTest, ValuesKeepTheirExactValueAndTheirColumnsType) {
  auto cn = OpenConnection();
  cn->Execute(
      "create table t (k integer, i integer, r real, tx text, v varchar(20), n numeric(18,4), "
      "m money, d decimal(10,2), f decimal(18,6), dt datetime, b bigint)");
  cn->Execute(
      "insert into t values (1, 10, 1.5, '001', '0042', 12.3456, 3.5, 7.25, 1.123456, "
      "'2026-03-15 00:00:00', 5000000000)");
  cn->Execute(
      "insert into t values (2, 7.25, 10.0, 'x', 'y', 1, 3, 2, 2, '2026-03-16 08:30:05', 1)");
  auto rs = cn->Execute("select i, r, tx, v, n, m, d, f, dt, b from t order by k");
  struct Expect {
    const char* column;
    int32_t type;
    Variant first, second;
  };
  // Currency counts ten-thousandths, so 12.3456 is 123456 and 3.5 is 35000. Columns declared with
  // up to four decimals come back as currency, while decimal(18,6) comes back as a double, since
  // 1.123456 would lose its last two digits.
  const Expect cases[] = {
      {"i", adDouble, Variant(10.0), Variant(7.25)},  // a fraction in an integer column
      {"r", adDouble, Variant(1.5), Variant(10.0)},
      {"tx", adVarChar, Variant("001"), Variant("x")},  // texts stay texts
      {"v", adVarChar, Variant("0042"), Variant("y")},
      {"n", adCurrency, Variant(Currency{123456}), Variant(Currency{10000})},
      {"m", adCurrency, Variant(Currency{35000}), Variant(Currency{30000})},
      {"d", adCurrency, Variant(Currency{72500}), Variant(Currency{20000})},
      {"f", adDouble, Variant(1.123456), Variant(2.0)},
      {"dt", adDBTimeStamp, Variant(Date::FromParts(2026, 3, 15)),
       Variant(Date::FromParts(2026, 3, 16, 8, 30, 5))},
      {"b", adDouble, Variant(5000000000.0), Variant(1.0)},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    auto field = rs->GetFields().Item(c.column);
    EXPECT_EQ(field->Type(), c.type);
    // Each pass leaves the cursor on the second row, so the next column has to start again from
    // the first.
    rs->MoveFirst();
    EXPECT_EQ(field->Value(), c.first);
    rs->MoveNext();
    EXPECT_EQ(field->Value(), c.second);
  }
}

TEST_F(RecordsetTest, SumWhoseFirstRowIsWholeKeepsTheFractionsOfLaterRows) {
  auto cn = OpenConnection();
  cn->Execute("create table a (g integer, amount real)");
  // Group 1 sums to 4 + 6 = 10 and group 2 to 7 + 0.25 = 7.25. If the whole 10 fixed the column as
  // integer, the second total would lose its fraction.
  cn->Execute("insert into a values (1, 4), (1, 6), (2, 7), (2, 0.25)");
  auto rs = cn->Execute("select g, sum(amount) as total, max(amount) - 0 as top from a group by g");
  EXPECT_EQ(rs->GetFields().Item("total")->Type(), adDouble);
  EXPECT_EQ(rs->ValueAt(1), Variant(10.0));
  EXPECT_EQ(rs->ValueAt(2), Variant(6.0));
  rs->MoveNext();
  EXPECT_EQ(rs->ValueAt(1), Variant(7.25));
  EXPECT_EQ(rs->ValueAt(2), Variant(7.0));

  // The same with integer storage: the first sum is an integer, the second is not.
  cn->Execute("create table b (g integer, amount numeric)");
  // A numeric column in SQLite stores 10 as an integer, so the sum of group 1 is an integer, while
  // 7 + 0.25 in group 2 is a real.
  cn->Execute("insert into b values (1, 10), (2, 7), (2, 0.25)");
  rs = cn->Execute("select sum(amount) as s from b group by g order by g");
  EXPECT_EQ(rs->ValueAt(0), Variant(10.0));
  rs->MoveNext();
  EXPECT_EQ(rs->ValueAt(0), Variant(7.25));
}

TEST_F(RecordsetTest, ExpressionColumnsAreTypedByTheirValues) {
  auto cn = OpenConnection();
  struct Case {
    const char* sql;
    int32_t type;
    std::vector<Variant> values;
  };
  // The type has to fit every row: nulls do not decide it, one text makes the column text so that
  // 5 becomes "5", and 3000000000, above the 32-bit limit of 2147483647, makes it double, so the 1
  // in the next row comes back as 1.0.
  const Case cases[] = {
      {"select 1 union all select 2", adInteger, {Variant(1), Variant(2)}},
      {"select null union all select 7.25", adDouble, {Variant::Null(), Variant(7.25)}},
      {"select null union all select 3", adInteger, {Variant::Null(), Variant(3)}},
      {"select '001'", adVarChar, {Variant("001")}},
      {"select null union all select '001'", adVarChar, {Variant::Null(), Variant("001")}},
      {"select 'a' union all select 5", adVarChar, {Variant("a"), Variant("5")}},
      {"select 5 union all select 'a'", adVarChar, {Variant("5"), Variant("a")}},
      {"select 3000000000 union all select 1", adDouble, {Variant(3e9), Variant(1.0)}},
      {"select 1e20", adDouble, {Variant(1e20)}},
      {"select -0.5", adDouble, {Variant(-0.5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto rs = cn->Execute(c.sql);
    // Stops the test on a wrong count, because the loop below would otherwise step past the end
    // and raise.
    ASSERT_EQ(rs->RecordCount(), static_cast<int32_t>(c.values.size()));
    EXPECT_EQ(rs->GetFields().Item(0)->Type(), c.type);
    for (const auto& v : c.values) {
      EXPECT_EQ(rs->ValueAt(0), v);
      rs->MoveNext();
    }
  }
}

// The driver types an expression by its first row; a number there says nothing about the
// texts of later rows, which SQLite keeps as texts.
TEST_F(RecordsetTest, NumberLikeTextsOfAnExpressionStayTextsWhateverItsFirstRowIs) {
  auto cn = OpenConnection();
  cn->Execute("create table e (k integer, code varchar(10))");
  cn->Execute("insert into e values (1, null), (2, '001'), (3, '0042'), (4, '1.50'), (5, '+5')");
  struct Case {
    const char* sql;
    std::vector<Variant> values;
  };
  // Turning these texts into numbers would lose characters: '001' would become 1, '1.50' would
  // become 1.5 and '+5' would become 5. In the second case + has to join texts, as in SQL Server;
  // added as a number, '001' would not survive.
  const Case cases[] = {
      {"select isnull(code, 0) from e order by k",
       {Variant("0"), Variant("001"), Variant("0042"), Variant("1.50"), Variant("+5")}},
      {"select isnull(code, 7) + '' from e order by k",
       {Variant("7"), Variant("001"), Variant("0042"), Variant("1.50"), Variant("+5")}},
      {"select 10 union all select code from e where k = 2", {Variant("10"), Variant("001")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto rs = cn->Execute(c.sql);
    ASSERT_EQ(rs->RecordCount(), static_cast<int32_t>(c.values.size()));
    EXPECT_EQ(rs->GetFields().Item(0)->Type(), adVarChar);
    for (const auto& v : c.values) {
      EXPECT_EQ(rs->ValueAt(0), v);
      rs->MoveNext();
    }
  }
  // Numbers as SQLite writes them are still numbers when the first row is one.
  auto rs = cn->Execute("select isnull(k, 0) * 1.5 from e order by k");
  // The first row is 1 * 1.5 = 1.5, a real number and not a text that looks like one, so the
  // column stays numeric.
  EXPECT_EQ(rs->GetFields().Item(0)->Type(), adDouble);
  EXPECT_EQ(rs->ValueAt(0), Variant(1.5));
}

TEST_F(RecordsetTest, DifferencesAndSumsOfAmountsComeBackAsADecimalDatabaseGivesThem) {
  auto cn = OpenConnection();
  cn->Execute("create table m (k integer, income real, outcome real)");
  cn->Execute(
      "insert into m values (1, 21.2, 22.01), (2, 174.1, 170.5), (3, 117.38, 118.04), "
      "(4, 12345678.91, 0.02)");
  struct Case {
    const char* sql;
    std::vector<double> values;
  };
  // Binary doubles leave a tail on such results, for example in 21.2 - 22.01, and the expected
  // values have none. The second case takes the first three rows: 312.68 - 310.55 = 2.13.
  const Case cases[] = {
      {"select income - outcome from m order by k", {-0.81, 3.6, -0.66, 12345678.89}},
      {"select sum(income) - sum(outcome) from m where k < 4", {2.13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto rs = cn->Execute(c.sql);
    ASSERT_EQ(rs->RecordCount(), static_cast<int32_t>(c.values.size()));
    for (double v : c.values) {
      // Compared exactly and not within a tolerance, since the point is that the tail is gone.
      EXPECT_EQ(rs->ValueAt(0).to_r8(), v);
      rs->MoveNext();
    }
  }
  EXPECT_EQ(cn->Execute("select income - outcome from m where k = 1")->ValueAt(0).to_string(),
            "-0.81");
  // A quotient is no amount: its digits stay.
  double third = cn->Execute("select income / 3 from m where k = 1")->ValueAt(0).to_r8();
  EXPECT_NEAR(third, 21.2 / 3, 1e-12);
  // 7.0667 is the quotient rounded to four decimals, so this fails if the clean-up of amounts is
  // applied to divisions too.
  EXPECT_NE(third, 7.0667);
}

TEST_F(RecordsetTest, LongAndChineseTextsAreReadWhole) {
  auto cn = OpenConnection();
  cn->Execute("create table t (s text)");
  std::string chinese = "社会保险缴费基数";
  std::string long_text;
  while (long_text.size() < 300000) long_text += chinese + "abc'\"?";
  // The long text holds a quote, a double quote and a question mark, so it goes in as a parameter,
  // where none of them can end a literal or count as a placeholder. The parameter's size is given
  // as 0, and the text must still arrive uncut.
  Command insert;
  insert.SetActiveConnection(cn);
  insert.SetCommandText("insert into t values (?)");
  insert.GetParameters().Append(insert.CreateParameter("", adVarChar, adParamInput, 0, long_text));
  insert.Execute();
  cn->Execute("insert into t values ('" + chinese + "')");
  auto rs = cn->Execute("select s from t");
  EXPECT_EQ(rs->ValueAt(0), Variant(long_text));
  rs->MoveNext();
  EXPECT_EQ(rs->ValueAt(0), Variant(chinese));
}

TEST_F(RecordsetTest, OpenTakesAConnectionObjectAStringOrTheActiveConnection) {
  auto cn = OpenConnection();
  cn->Execute("create table t (n integer)");
  cn->Execute("insert into t values (41)");

  Recordset by_object;
  by_object.SetCursorLocation(adUseClient);
  by_object.Open("select n from t", Variant(cn), adOpenStatic, adLockReadOnly, -1);
  EXPECT_EQ(by_object.State(), adStateOpen);
  EXPECT_EQ(by_object.ValueAt(0), Variant(41));

  Recordset by_string;
  // Given a string, the recordset makes its own connection; it reads 41 + 1 = 42, so it sees the
  // row written through cn.
  by_string.Open("select n + 1 from t", Variant(ConnectString()), adOpenForwardOnly, adLockReadOnly,
                 adCmdText);
  EXPECT_EQ(by_string.ValueAt(0), Variant(42));

  auto active = std::make_shared<Recordset>();
  active->SetActiveConnection(cn);
  active->Open("select n + 2 from t");
  EXPECT_EQ(active->ValueAt(0), Variant(43));
  // An open recordset cannot be opened again; it has to be closed first.
  EXPECT_EQ(Raised([&] { active->Open("select 1"); }).number(), 3705);

  // A statement without rows leaves the recordset closed.
  Recordset none;
  none.Open("update t set n = n", Variant(cn));
  EXPECT_EQ(none.State(), adStateClosed);
  EXPECT_EQ(Raised([&] { none.Eof(); }).number(), adErrObjectClosed);

  Recordset orphan;
  // With neither an argument nor an active connection there is nothing to run the statement on, so
  // Open raises.
  EXPECT_EQ(Raised([&] { orphan.Open("select 1"); }).number(), adErrInvalidConnection);

  ComError e = Raised([&] { Recordset().Open("select * from nowhere", Variant(cn)); });
  EXPECT_EQ(e.number(), static_cast<int32_t>(0x80040E14u));
  // The failed statement is also recorded in the error list of the connection that was passed in.
  EXPECT_EQ(cn->GetErrors().Count(), 1);
}

TEST_F(RecordsetTest, ClosedRecordsetRefusesEverything) {
  auto cn = OpenConnection();
  auto rs = cn->Execute("select 1");
  rs->Close();
  EXPECT_EQ(rs->State(), adStateClosed);
  // Eof raises on a closed recordset and does not answer true, so a loop over one ends in an error
  // and not as if there were no rows.
  EXPECT_EQ(Raised([&] { rs->Eof(); }).number(), adErrObjectClosed);
  EXPECT_EQ(Raised([&] { rs->RecordCount(); }).number(), adErrObjectClosed);
  EXPECT_EQ(Raised([&] { rs->MoveFirst(); }).number(), adErrObjectClosed);
  EXPECT_EQ(Raised([&] { rs->Close(); }).number(), adErrObjectClosed);
}

TEST(RecordsetLoad, LoadedRowsBehaveAsFetchedOnes) {
  Recordset rs;
  // Fills the recordset from column names with types and a list of rows, with no connection
  // involved; lookup by name ignores case here too.
  rs.Load({{"A", adInteger}, {"b", adVarChar}}, {{Variant(1), Variant("x")}});
  EXPECT_EQ(rs.GetFields().Item("a")->Value(), Variant(1));
  EXPECT_EQ(rs.GetFields().Item("B")->Type(), adVarChar);
  EXPECT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(Raised([&] {
              // A row of two values does not match the single column, and the call must be
              // refused.
              rs.Load({{"A", adInteger}}, {{Variant(1), Variant(2)}});
            }).number(),
            err::kInvalidCall);
}

}  // namespace
}  // namespace orv::ado::testing
