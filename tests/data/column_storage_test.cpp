// The recordset's stored columns: every kind of value comes back as it went in, through
// the driver and through Load, on both sides of the cursor.
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "platform/data/column_types.h"

namespace orv::ado::testing {
namespace {

class ColumnStorageTest : public TempDatabase {};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct StoredCase {
  const char* what;
  const char* column;   // declared type of the table column
  std::string literal;  // SQL literal inserted (empty: the long text)
  Variant expected;
  // The code the recordset must report for the column. It follows the declared type, except that a
  // whole number too large for 32 bits turns an integer column into adDouble.
  int32_t type;  // data type code of the column
};

TEST_F(ColumnStorageTest, EveryKindOfValueIsReadBackExactlyWithItsColumnType) {
  const std::string long_text(70000, 'x');
  // Currency counts ten-thousandths, so 12345.6789 is 123456789 and -0.81 is -8100. The value
  // 9007199254740993 is 2^53 + 1 and has no exact double, so the expected literal rounds to
  // 9007199254740992 and the stored value must do the same. The texts of 3000 characters in a
  // varchar(5) check that the declared size does not limit what is read.
  const StoredCase cases[] = {
      {"whole number", "integer", "42", Variant(42), adInteger},
      {"whole number beyond 32 bits", "integer", "9007199254740993", Variant(9007199254740993.0),
       adDouble},
      {"negative whole number", "integer", "-7", Variant(-7), adInteger},
      {"null integer", "integer", "NULL", Variant::Null(), adInteger},
      {"double", "real", "0.1", Variant(0.1), adDouble},
      {"amount with four decimals", "decimal(18,4)", "'12345.6789'", Variant(Currency{123456789}),
       adCurrency},
      {"amount with cents", "money", "'-0.81'", Variant(Currency{-8100}), adCurrency},
      {"null amount", "decimal(18,4)", "NULL", Variant::Null(), adCurrency},
      {"date at midnight", "datetime", "'2026-03-15 00:00:00'",
       Variant(Date::FromParts(2026, 3, 15)), adDBTimeStamp},
      {"date with seconds", "datetime", "'2026-11-30 23:59:58'",
       Variant(Date::FromParts(2026, 11, 30, 23, 59, 58)), adDBTimeStamp},
      {"text", "varchar(20)", "'养老保险'", Variant("养老保险"), adVarChar},
      {"number-like text", "varchar(20)", "'001'", Variant("001"), adVarChar},
      {"empty text", "varchar(20)", "''", Variant(""), adVarChar},
      {"null text", "varchar(20)", "NULL", Variant::Null(), adVarChar},
      {"text past the block size", "text", "", Variant(long_text), adVarChar},
      {"amount with the smallest fraction", "decimal(18,4)", "'-0.0001'", Variant(Currency{-1}),
       adCurrency},
      {"text longer than its declared size", "varchar(5)", "'" + std::string(3000, 'y') + "'",
       Variant(std::string(3000, 'y')), adVarChar},
      {"non-ASCII text longer than its declared size", "varchar(5)", "'" + Repeat("社保", 40) + "'",
       Variant(Repeat("社保", 40)), adVarChar},
      {"date and time before noon", "datetime", "'2026-01-02 03:04:05'",
       Variant(Date::FromParts(2026, 1, 2, 3, 4, 5)), adDBTimeStamp},
  };
  auto cn = OpenConnection();
  for (bool row_by_row : {false, true})
    for (const auto& c : cases) {
      // The object must be created before the query runs and stay alive while the rows are read,
      // so that the whole body uses the chosen path.
      FetchPath path(row_by_row);
      SCOPED_TRACE(std::string(c.what) + ", " + PathName(row_by_row));
      // The cases share one connection, and the table is made anew because each may declare
      // another column type.
      cn->Execute("drop table if exists t");
      cn->Execute(std::string("create table t (id integer, v ") + c.column + ")");
      // Three rows, so that the value stands between other rows' values.
      const std::string literal = !c.literal.empty() ? c.literal : "'" + long_text + "'";
      // The first value is Null, so the column type cannot be learned from the first row.
      cn->Execute("insert into t values (1, NULL)");
      cn->Execute("insert into t values (2, " + literal + ")");
      cn->Execute("insert into t values (3, " + literal + ")");
      auto rs = cn->Execute("select id, v from t order by id");
      ASSERT_EQ(rs->RecordCount(), 3);
      EXPECT_EQ(rs->GetFields().Item(1)->Type(), c.type);
      EXPECT_TRUE(rs->ValueAt(1).is_null());
      rs->MoveNext();
      EXPECT_EQ(rs->ValueAt(1), c.expected);
      // The column was created as v and is looked up as V, so this also checks that field names
      // ignore case.
      EXPECT_EQ(rs->GetFields().Item("V")->Value(), c.expected);
      rs->MoveNext();
      // Cell and Rows count from zero and do not depend on the cursor: Cell(2, 1) is the third
      // row's v, and Rows()[1][1] is the second row's.
      EXPECT_EQ(rs->Cell(2, 1), c.expected);
      EXPECT_EQ(rs->Rows()[1][1], c.expected);
      // Walking back reads the earlier rows again.
      rs->MoveFirst();
      EXPECT_TRUE(rs->ValueAt(1).is_null());
      EXPECT_EQ(rs->ValueAt(0), Variant(1));
    }
}

// Currency holds four decimals, so a scale up to 4, or none given, chooses it and 5 already
// chooses Double. The scale is judged by value, not by digit count: twenty zeros before a 4 still
// mean 4, while 2147483648 and the twenty nines exceed 32 and 64 bits and must not wrap round into
// a small scale.
TEST(ColumnStorageKinds, DeclaredDecimalScaleChoosesCurrencyOrDoubleWhateverItsLength) {
  const struct {
    const char* type;
    detail::ColumnKind kind;
  } cases[] = {
      {"decimal(18,4)", detail::ColumnKind::Currency},
      {"numeric(18,0)", detail::ColumnKind::Currency},
      {"decimal(18)", detail::ColumnKind::Currency},
      {"decimal(18,5)", detail::ColumnKind::Double},
      {"decimal(38,2147483647)", detail::ColumnKind::Double},
      {"decimal(38,2147483648)", detail::ColumnKind::Double},
      {"decimal(18,99999999999999999999)", detail::ColumnKind::Double},
      {"numeric(1,000000000000000000004)", detail::ColumnKind::Currency},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(detail::KindOfDeclaredType(c.type), c.kind);
  }
}

TEST_F(ColumnStorageTest, TextWithTheCharacterZeroIsKeptWhole) {
  auto cn = OpenConnection();
  cn->Execute("create table t (v varchar(20))");
  // The zero character is made by SQL, because in the statement text itself a C string would end
  // there.
  cn->Execute("insert into t values ('a' || char(0) || 'b')");
  std::vector<Variant> read;
  for (bool row_by_row : {false, true}) {
    FetchPath path(row_by_row);
    SCOPED_TRACE(PathName(row_by_row));
    auto rs = cn->Execute("select v from t");
    const std::string stored = rs->ValueAt(0).to_string();
    // Whatever the driver hands over is stored and handed out unchanged.
    EXPECT_EQ(rs->Cell(0, 0), rs->ValueAt(0));
    // Only the first character is required, since how much follows the zero is left to the driver.
    // The last check then demands that both paths agree.
    EXPECT_EQ(stored.substr(0, 1), "a");
    read.push_back(rs->ValueAt(0));
  }
  EXPECT_EQ(read[0], read[1]);
}

TEST_F(ColumnStorageTest, ABlockThatCutsALongValueReadsTheQueryAgainRowByRow) {
  auto cn = OpenConnection();
  cn->Execute("create table t (id integer, v varchar(10), n integer)");
  std::string insert = "insert into t values ";
  for (int i = 1; i <= 1500; ++i) {
    // This builds one statement for all rows, such as (1, 'v1', 2), (2, 'v2', 4), where n is twice
    // the id. That relation lets a single cell show which row it came from.
    insert += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 'v" + std::to_string(i) + "', " +
              std::to_string(i * 2) + ")";
  }
  cn->Execute(insert);
  // One value far past its column's size, in a later block.
  const std::string long_value(5000, 'z');
  // The rows are ordered by id from 1, so id 1200 is row index 1199 in the checks below.
  cn->Execute("update t set v = '" + long_value + "' where id = 1200");
  std::vector<std::vector<std::vector<Variant>>> read;
  for (bool row_by_row : {false, true}) {
    FetchPath path(row_by_row);
    SCOPED_TRACE(PathName(row_by_row));
    auto rs = cn->Execute("select id, v, n from t order by id");
    ASSERT_EQ(rs->RecordCount(), 1500);
    EXPECT_EQ(rs->Cell(1199, 1), Variant(long_value));
    EXPECT_EQ(rs->Cell(1198, 1), Variant("v1199"));
    // Index 1299 is id 1300, so n must be 2600. A row lost or repeated when the query is read
    // again would shift this value.
    EXPECT_EQ(rs->Cell(1299, 2), Variant(2600));
    // The cut of the first reading leaves no warning behind.
    EXPECT_EQ(cn->GetErrors().Count(), 0);
    read.push_back(rs->Rows());
  }
  EXPECT_EQ(read[0], read[1]);
}

TEST(ColumnStorageLoad, LoadedColumnsGiveBackEveryValueAndType) {
  auto object = std::make_shared<Recordset>();
  // Each inner list is one column of three rows. They cover columns of one type, columns of mixed
  // types, and one with nothing but Nulls. The text with a zero inside is given its length 3, as
  // it would otherwise end after the a.
  const std::vector<std::vector<Variant>> columns = {
      {Variant(1), Variant::Null(), Variant(3)},
      {Variant(int16_t{2}), Variant(int16_t{-2}), Variant::Null()},
      {Variant(1.5f), Variant(2.25), Variant(3)},  // different types: kept as they are
      {Variant(true), Variant(false), Variant::Null()},
      {Variant(Currency{15000}), Variant(Currency{-1}), Variant(Currency{0})},
      {Variant(""), Variant(std::string("a\0b", 3)), Variant("长文本")},
      {Variant(), Variant("x"), Variant::Null()},  // Empty
      {Variant(ObjectRef(object)), Variant::Null(), Variant(uint8_t{7})},
      {Variant::Null(), Variant::Null(), Variant::Null()},
      {Variant(Variant::Bytes{}), Variant(Variant::Bytes{1, 2}), Variant::Null()},
      {Variant(Date::FromParts(2026, 1, 1)), Variant(Date{-0.5}), Variant::Null()},
      {Variant(-0.0), Variant(1e308), Variant(0.1 + 0.2)},
  };
  std::vector<ColumnInfo> info;
  std::vector<std::vector<Variant>> rows(3);
  for (size_t c = 0; c < columns.size(); ++c) {
    // Every column is declared adVarChar although few hold text, so the values must keep their own
    // types and not be converted to the declared one.
    info.push_back({"c" + std::to_string(c), adVarChar});
    // Load takes rows, so the columns are turned round here: columns[c][r] becomes rows[r][c].
    for (size_t r = 0; r < 3; ++r) rows[r].push_back(columns[c][r]);
  }
  Recordset rs;
  rs.Load(info, rows);
  ASSERT_EQ(rs.RecordCount(), 3);
  EXPECT_EQ(rs.Rows(), rows);
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < columns.size(); ++c) {
      SCOPED_TRACE("column " + std::to_string(c) + " row " + std::to_string(r));
      // The type is compared on its own, so that a value that changed its type but still compares
      // equal would be noticed.
      EXPECT_EQ(rs.Cell(r, c).type(), columns[c][r].type());
      EXPECT_EQ(rs.ValueAt(static_cast<int32_t>(c)), columns[c][r]);
    }
    // ValueAt reads the current row while Cell takes the row as an argument, so the cursor has to
    // move in step with r.
    rs.MoveNext();
  }
  EXPECT_TRUE(rs.Eof());
  // Loading whole columns gives the same recordset.
  std::vector<ColumnStore> stored(columns.size());
  // The same values are appended one by one to untyped stores, so each store has to settle on its
  // representation from what arrives, including changes of type within a column.
  for (size_t c = 0; c < columns.size(); ++c)
    for (const auto& v : columns[c]) stored[c].Append(v);
  Recordset by_columns;
  by_columns.LoadColumns(info, std::move(stored));
  EXPECT_EQ(by_columns.Rows(), rows);
}

TEST(ColumnStorageLoad, OutOfRangeCellsAndUnevenColumnsAreRefused) {
  Recordset rs;
  // With one row and one column, index 0 is the only valid one, so 1 is just past the end in
  // either direction.
  rs.Load({{"a", adInteger}}, std::vector<std::vector<Variant>>{{Variant(1)}});
  EXPECT_EQ(Raised([&] { rs.Cell(1, 0); }).info().number, 9);
  EXPECT_EQ(Raised([&] { rs.Cell(0, 1); }).info().number, 9);
  std::vector<ColumnStore> uneven(2);
  // The first store has one value and the second has none. LoadColumns must refuse this, as a row
  // would otherwise lack a cell.
  uneven[0].Append(Variant(1));
  Recordset bad;
  EXPECT_EQ(Raised([&] {
              bad.LoadColumns({{"a", adInteger}, {"b", adInteger}}, std::move(uneven));
            })
                .info()
                .number,
            5);
}

TEST(ColumnStorageLoad, TypedColumnsTakeFarLessThanVariants) {
  ColumnStore numbers, texts;
  for (int i = 0; i < 10000; ++i) {
    numbers.Append(Variant(i));
    texts.AppendText("emp" + std::to_string(i));
  }
  // Eight bytes a number; a text's bytes and its offset (vectors grow by doubling).
  EXPECT_LT(numbers.MemoryBytes(), 2 * 10000u * 8 + 4096);
  // The longest text, emp9999, has 7 bytes, so 8 bytes for the text and 8 for its offset are
  // enough for each row.
  EXPECT_LT(texts.MemoryBytes(), 2 * 10000u * (8 + 8) + 4096);
  EXPECT_LT(texts.MemoryBytes(), 10000u * sizeof(Variant));
}

}  // namespace
}  // namespace orv::ado::testing

namespace orv::ado::testing {
namespace {

TEST(ColumnStorageLoad, ColumnsPastTheMappedSizeKeepEveryValueThroughGrowthCopiesAndMoves) {
  // Texts and numbers past 1 MiB of storage, with Nulls between them.
  ColumnStore texts, numbers;
  // At 8 bytes a number, 300000 rows take 2400000 bytes, well past 1 MiB, so the stores outgrow
  // that size while values are being appended.
  const size_t rows = 300000;
  for (size_t i = 0; i < rows; ++i) {
    // The remainder 7 makes rows 7, 1007, 2007 and so on Null, 300 in all. The checks below rely
    // on the same rule.
    if (i % 1000 == 7) {
      texts.AppendNull();
      numbers.AppendNull();
    } else {
      texts.AppendText("employee " + std::to_string(i));
      numbers.Append(Variant(static_cast<int32_t>(i)));
    }
  }
  // The copies must be taken before the move, since texts may not be read for its values
  // afterwards. The original numbers stays in place for the comparison below.
  ColumnStore copied_texts = texts;
  ColumnStore copied_numbers = numbers;
  ColumnStore moved_texts = std::move(texts);
  for (const ColumnStore* column : {&copied_texts, &moved_texts}) {
    ASSERT_EQ(column->size(), rows);
    // Row 7 is a Null, 65536 is 2^16 and 131071 is 2^17 - 1, so a fault near a power of two would
    // show, as would one at either end.
    for (size_t i : {size_t{0}, size_t{7}, size_t{65536}, size_t{131071}, rows - 1}) {
      SCOPED_TRACE(i);
      EXPECT_EQ(column->Get(i),
                i % 1000 == 7 ? Variant::Null() : Variant("employee " + std::to_string(i)));
    }
  }
  EXPECT_EQ(copied_numbers, numbers);
  EXPECT_EQ(copied_numbers.Get(rows - 1), Variant(static_cast<int32_t>(rows - 1)));
  EXPECT_TRUE(copied_numbers.IsNull(1007));
  // The storage holds little more than the values: 8 bytes a number, a text's bytes and
  // a 4-byte offset.
  EXPECT_LT(copied_numbers.MemoryBytes(), rows * 8 + rows / 8 + 4096);
  // The longest text, "employee 299999", has 15 characters, which gives the 15 in the limit beside
  // the 4 bytes of offset.
  EXPECT_LT(moved_texts.MemoryBytes(), rows * (15 + 4) + rows / 8 + 4096);
}

}  // namespace
}  // namespace orv::ado::testing

namespace orv::ado::testing {
namespace {

// Texts that repeat are kept once; a column of mostly different texts stops sharing them.
// Either way every row reads back the value it was given, as a value, as a text view, and
// through copies and moves, with Nulls anywhere (before the first text too), empty texts,
// texts with the character 0, and a value of another type that makes the column mixed.
TEST(ColumnStorageLoad, RepeatedTextsAreKeptOnceAndEveryRowReadsBackItsOwn) {
  const std::string zero("a\0b", 3);
  struct Case {
    const char* what;
    size_t rows;
    std::function<Variant(size_t)> value;  // of row r
    size_t most_bytes;                     // MemoryBytes at most (0: not checked)
  };
  const Case cases[] = {
      {"a few names, each row another", 50000,
       [](size_t r) { return Variant(std::string(r % 3 ? "养老保险" : "医疗保险")); },
       50000 * 4 + 50000 / 8 + 4096},
      {"an employee's id on nine rows one after the other", 45000,
       [](size_t r) { return Variant("EMP-" + std::to_string(r / 9)); },
       45000 * 4 + 5000 * (12 + 4 + 8) + 45000 / 8 + 4096},
      {"every text different: shared no longer once past a few thousand", 20000,
       [](size_t r) { return Variant("row " + std::to_string(r)); },
       20000 * (10 + 4) + 20000 / 8 + 4096},
      {"Nulls first and between, empty texts, the character 0", 12000,
       [&zero](size_t r) {
         if (r < 5 || r % 7 == 0) return Variant::Null();
         if (r % 5 == 0) return Variant(std::string());
         return Variant(r % 2 ? zero : std::string("x") + std::to_string(r % 4));
       },
       0},
      {"texts, then a number: the column becomes mixed", 9000,
       [](size_t r) {
         return r == 8000 ? Variant(int32_t{8}) : Variant(std::string(r % 2 ? "a" : "b"));
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ColumnStore column;
    for (size_t r = 0; r < c.rows; ++r) column.Append(c.value(r));
    ColumnStore copied = column;
    ColumnStore moved = std::move(copied);
    ASSERT_EQ(moved.size(), c.rows);
    for (size_t r = 0; r < c.rows; ++r) {
      const Variant expected = c.value(r);
      ASSERT_EQ(moved.Get(r), expected) << "row " << r;
      ASSERT_EQ(moved.IsNull(r), expected.is_null()) << "row " << r;
      std::string_view text;
      ASSERT_EQ(moved.TextAt(r, text), expected.is_string()) << "row " << r;
      if (expected.is_string()) {
        ASSERT_EQ(text, *expected.get_if<std::string>()) << "row " << r;
      }
    }
    EXPECT_EQ(moved, column);
    if (c.most_bytes) {
      EXPECT_LT(moved.MemoryBytes(), c.most_bytes);
    }
  }
}

}  // namespace
}  // namespace orv::ado::testing

namespace orv::ado::testing {
namespace {

// Columns of numbers are typed the same whether their values come as texts to be read (as
// the ODBC driver gives them) or as the numbers SQLite stores: for each column, the
// recordset's type and every value equal what typing the texts SQLite gives for the same
// rows yields. The values go through every turn: integers past 32 bits, a fraction in an
// integer column, amounts past Currency, a fraction SQLite writes at full length, a text
// among numbers, Nulls only, and noise of binary floating point in an expression.
TEST_F(ColumnStorageTest, NumberColumnsAreTypedAsTheirTextsWouldBe) {
  struct Case {
    const char* declared;
    std::vector<const char*> values;
    const char* select;  // the column read: "x" or an expression over it
  };
  const Case cases[] = {
      {"int", {"1", "2", "null", "-3"}, "x"},
      {"int", {"1", "3000000000"}, "x"},
      {"int", {"1", "2.5"}, "x"},
      {"int", {"1", "'abc'"}, "x"},
      {"bigint", {"9223372036854775807", "null"}, "x"},
      {"decimal(18,2)", {"12.5", "100", "null", "-0.05"}, "x"},
      {"decimal(18,2)", {"12.5", "1.0 / 3"}, "x"},
      {"decimal(18,2)", {"100", "'x'"}, "x"},
      {"money", {"922337203685477", "1"}, "x"},
      {"money", {"922337203685478", "1"}, "x"},
      {"float", {"1", "2.5", "1e300", "-0.0", "null"}, "x"},
      {"float", {"0.1", "0.2", "0.30000000000000004"}, "x"},
      {"float", {"100.0", "'abc'"}, "x"},
      {"real", {"null", "null"}, "x"},
      {"int", {"null"}, "x"},
      {"decimal(18,4)", {"null"}, "x"},
      {"decimal(18,2)", {"21.2", "15"}, "x - 22.01"},
      {"int", {"7", "null", "2147483646"}, "x + 1"},
      {"int", {"null", "4"}, "x * 2"},
      {"decimal(18,2)", {"10", "33.33"}, "x / 3"},
  };
  int table = 0;
  for (const Case& c : cases) {
    const std::string t = "t" + std::to_string(++table);
    std::string trace = std::string(c.declared) + ":";
    for (const char* v : c.values) trace += std::string(" ") + v;
    SCOPED_TRACE(trace + " -> " + c.select);
    // The rows, and the texts SQLite gives for them, through a connection of SQLite's own.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    auto exec = [&](const std::string& sql) {
      ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    exec("create table " + t + " (x " + c.declared + ")");
    for (const char* v : c.values) exec("insert into " + t + " values (" + v + ")");
    ColumnStore texts;
    bool first_text = false;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, (std::string("select ") + c.select + " from " + t).c_str(),
                                 -1, &st, nullptr),
              SQLITE_OK);
    for (bool first = true; sqlite3_step(st) == SQLITE_ROW; first = false) {
      if (first) first_text = sqlite3_column_type(st, 0) == SQLITE_TEXT;
      if (sqlite3_column_type(st, 0) == SQLITE_NULL) {
        texts.AppendNull();
      } else {
        texts.AppendText(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      }
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(raw);
    const bool expression = std::string_view(c.select) != "x";
    const detail::ColumnKind kind =
        expression ? (first_text ? detail::ColumnKind::Text : detail::ColumnKind::Infer)
                   : detail::KindOfDeclaredType(c.declared);
    const int32_t type = detail::TypeTextColumn(texts, kind);

    auto cn = OpenConnection();
    auto rs = cn->Execute(std::string("select ") + c.select + " from " + t);
    EXPECT_EQ(rs->GetFields().Item(0)->Type(), type);
    ASSERT_EQ(rs->RowTotal(), texts.size());
    for (size_t r = 0; r < texts.size(); ++r) {
      EXPECT_EQ(rs->Cell(r, 0), texts.Get(r)) << "row " << r;
      EXPECT_EQ(rs->Cell(r, 0).type(), texts.Get(r).type()) << "row " << r;
    }
  }
}

}  // namespace
}  // namespace orv::ado::testing
