// The output formatters on recordsets built in memory, and the display width of texts.
#include "host/output.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host/json.h"
#include "host/text_width.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"

namespace orvhost {
namespace {

using orv::Variant;
using orv::ado::ColumnInfo;
using orv::ado::Recordset;

// Fills a recordset through Load alone, with no connection behind it. Both vectors come in by
// value and are moved on, so a test with many rows can hand them over without a copy. Give each
// row its values in the order of the columns.
std::shared_ptr<Recordset> MakeRs(std::vector<ColumnInfo> cols,
                                  std::vector<std::vector<Variant>> rows) {
  auto rs = std::make_shared<Recordset>();
  rs->Load(std::move(cols), std::move(rows));
  return rs;
}

// Splits at line feeds only: the carriage return of a CSV line would stay at its end, and the
// final line feed adds no empty line, so "a\nb\n" counts as two lines.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Collects what WriteValue writes for one value, so that a test can compare the exact bytes, line
// ends included.
std::string Render(const Variant& v, OutputFormat f) {
  std::ostringstream out;
  WriteValue(out, v, f);
  return out.str();
}

// The import shape 2 with Chinese names, as the component returns it.
std::shared_ptr<Recordset> ImportLike() {
  // The rows differ in what they stress: Chinese names whose byte count is not their width, an
  // amount with more digits than the others, and a Null in a numeric column. "unemployment", at 12
  // columns, sets the width of InsName.
  return MakeRs({{"empID", orv::ado::adInteger},
                 {"EM_ID", orv::ado::adVarChar},
                 {"InsName", orv::ado::adVarWChar},
                 {"fIncome", orv::ado::adDouble}},
                {{int32_t{7}, "E-7", "养老保险", 7.25},
                 {int32_t{12}, "E-12", "医疗", 1234.5},
                 {int32_t{3}, "E-3", "unemployment", Variant::Null()}});
}

TEST(DisplayWidth, CountsCjkAsTwoAndCombiningMarksAsZero) {
  EXPECT_EQ(DisplayWidth("abc"), 3u);
  EXPECT_EQ(DisplayWidth("养老保险"), 8u);
  EXPECT_EQ(DisplayWidth("ｱＡ"), 3u);        // half-width katakana 1, full-width A 2
  EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);  // e + combining acute
  // 0xFF and 0xFE occur nowhere in UTF-8, so neither can start a character that swallows the byte
  // after it.
  EXPECT_EQ(DisplayWidth("\xFF\xFE"), 2u);   // invalid bytes count one each
}

TEST(TableFormat, AlignsColumnsByDisplayWidthWithChineseText) {
  std::string text = Render(Variant(ImportLike()), OutputFormat::Table);
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 6u) << text;  // header, rule, 3 rows, count
  EXPECT_EQ(lines[5], "(3 rows)");
  // Every separator stands in the same display column on every line.
  auto columns_of_bars = [](const std::string& line) {
    // Returns the display column of each bar in a line. The plus signs of the rule under the
    // header count too, since they must stand exactly below the bars.
    std::vector<size_t> at;
    size_t width = 0;
    for (size_t i = 0; i < line.size();) {
      // The first byte of a UTF-8 character tells its length, and the character must be cut out
      // whole before it is measured: 养 starts with 0xE5, so it takes three bytes but adds two
      // columns.
      size_t n = 1;
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c >= 0xF0)
        n = 4;
      else if (c >= 0xE0)
        n = 3;
      else if (c >= 0xC0)
        n = 2;
      std::string ch = line.substr(i, n);
      // The position is noted before the bar's own width is added. With columns 5, 5 and 12 wide
      // and a space on each side of a bar, the bars stand at 6, 14 and 29.
      if (ch == "|" || ch == "+") at.push_back(width);
      width += DisplayWidth(ch);
      i += n;
    }
    return at;
  };
  std::vector<size_t> expected = columns_of_bars(lines[0]);
  // Four columns give three separators; without this check, lines with no bars at all would agree
  // with each other.
  ASSERT_EQ(expected.size(), 3u);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(columns_of_bars(lines[i]), expected) << lines[i];
  // Numbers are right-aligned in their platform text form; Null shows as NULL.
  EXPECT_NE(lines[2].find("    7 | E-7   | 养老保险     |    7.25"), std::string::npos) << lines[2];
  // NULL is right-aligned like the numbers of its column: fIncome is 7 wide, so three spaces of
  // padding follow the separator's own space.
  EXPECT_EQ(lines[4], "    3 | E-3   | unemployment |    NULL");
}

TEST(TableFormat, ShowsControlCharactersAsEscapesAndCountsEmptyResults) {
  // The length 11 is given because the text holds a zero byte; built from the pointer alone, the
  // string would end after "a\nb".
  auto rs = MakeRs({{"v", orv::ado::adVarChar}}, {{std::string("a\nb\0c\x01\x1b[31m", 11)}});
  std::string text = Render(Variant(rs), OutputFormat::Table);
  EXPECT_NE(text.find("a\\nb\\x00c\\x01\\x1B[31m"), std::string::npos) << text;
  // A raw escape byte would let data from a field change the colours of the terminal that shows
  // the table.
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // Header, rule, one row and the count make four lines; a line feed written as it is would make a
  // fifth.
  EXPECT_EQ(Lines(text).size(), 4u);

  // With no rows the header alone sets the width, so "fYear" gets five dashes, and the count line
  // is still written.
  auto empty = MakeRs({{"fYear", orv::ado::adInteger}}, {});
  EXPECT_EQ(Render(Variant(empty), OutputFormat::Table), "fYear\n-----\n(0 rows)\n");
}

TEST(CsvFormat, QuotesFieldsAsRfc4180Requires) {
  // The last two rows put a boolean and an integer into a column declared as double: the text
  // written follows the value, not the column's type.
  auto rs = MakeRs({{"name", orv::ado::adVarChar}, {"n", orv::ado::adDouble}},
                   {{"plain", 7.25},
                    {"a,b", 1.0},
                    {"say \"hi\"", Variant::Null()},
                    {"two\r\nlines", true},
                    {"养老", int32_t{-3}}});
  // A comma, a quote or a line break puts the field in quotes, and a quote inside is doubled. Null
  // becomes an empty field, 1.0 is written as 1, and each record ends with a carriage return and a
  // line feed, also after the last row.
  EXPECT_EQ(Render(Variant(rs), OutputFormat::Csv),
            "name,n\r\n"
            "plain,7.25\r\n"
            "\"a,b\",1\r\n"
            "\"say \"\"hi\"\"\",\r\n"
            "\"two\r\nlines\",True\r\n"
            "养老,-3\r\n");
}

TEST(JsonFormat, WritesRowObjectsWithEscapedTextsAndTypedValues) {
  // The 7 counts the bytes k, zero, v, 0x01, w, tab and quote. The second row ends in an empty
  // Variant rather than Null, and both must come out as null.
  auto rs = MakeRs({{"t", orv::ado::adVarChar},
                    {"n", orv::ado::adDouble},
                    {"b", orv::ado::adBoolean},
                    {"z", orv::ado::adVarChar}},
                   {{std::string("k\0v\x01w\t\"", 7), 7.25, true, Variant::Null()},
                    {"养", int32_t{2}, false, Variant()}});
  std::string text = Render(Variant(rs), OutputFormat::Json);
  // Tab and quote have short escapes, while the zero byte and 0x01 need the four-digit form. Each
  // row stands on a line of its own.
  EXPECT_EQ(text,
            "[\n"
            "  {\"t\": \"k\\u0000v\\u0001w\\t\\\"\", \"n\": 7.25, \"b\": true, \"z\": null},\n"
            "  {\"t\": \"养\", \"n\": 2, \"b\": false, \"z\": null}\n"
            "]\n");
  // The output parses back to the same texts.
  JsonValue doc = ParseJson(text);
  ASSERT_EQ(doc.items.size(), 2u);
  EXPECT_EQ(doc.items[0].members[0].second.text, std::string("k\0v\x01w\t\"", 7));
}

TEST(JsonFormat, WritesADictionaryWithItsRecordsetAsAnArray) {
  // The members are checked by index below, so the entries must be written in the order in which
  // they are set here.
  auto d = std::make_shared<orv::Dictionary>();
  d->SetValue("RS", Variant(ImportLike()));
  d->SetValue("Note", "x\ty");
  d->SetValue("Count", int32_t{3});
  // An object reference that points to nothing must become null instead of failing the whole
  // output.
  d->SetValue("Nothing", Variant(orv::ObjectRef()));
  std::string text = Render(Variant(d), OutputFormat::Json);
  JsonValue doc = ParseJson(text);
  ASSERT_EQ(doc.kind, JsonValue::Kind::Object);
  ASSERT_EQ(doc.members.size(), 4u);
  EXPECT_EQ(doc.members[0].first, "RS");
  ASSERT_EQ(doc.members[0].second.kind, JsonValue::Kind::Array);
  ASSERT_EQ(doc.members[0].second.items.size(), 3u);
  // Item 0, member 2 is InsName of the first row; item 2, member 3 on the next line is the Null
  // income of the last row.
  EXPECT_EQ(doc.members[0].second.items[0].members[2].second.text, "养老保险");
  EXPECT_EQ(doc.members[0].second.items[2].members[3].second.kind, JsonValue::Kind::Null);
  EXPECT_EQ(doc.members[1].second.text, "x\ty");
  // The parser keeps a number's digits as text, hence the comparison with "3".
  EXPECT_EQ(doc.members[2].second.text, "3");
  EXPECT_EQ(doc.members[3].second.kind, JsonValue::Kind::Null);
}

TEST(TableFormat, WritesADictionaryAsKeysThenItsRecordsetsBelow) {
  auto d = std::make_shared<orv::Dictionary>();
  // The line break in the value must be escaped in the table. Written as it is, it would split the
  // row and shift each line number checked below.
  d->SetValue("ErrMsg", "line1\r\nline2");
  d->SetValue("RS", Variant(ImportLike()));
  std::string text = Render(Variant(d), OutputFormat::Table);
  std::vector<std::string> lines = Lines(text);
  ASSERT_GE(lines.size(), 6u) << text;
  // The key column is as wide as "ErrMsg", six columns, so "Key" is padded with three spaces
  // before the separator.
  EXPECT_EQ(lines[0], "Key    | Value");
  EXPECT_EQ(lines[2], "ErrMsg | line1\\r\\nline2");
  // A recordset does not fit into a cell: the cell only points to it, and the rows follow under a
  // heading made of the key.
  EXPECT_EQ(lines[3], "RS     | <Recordset, below>");
  EXPECT_EQ(lines[5], "RS:");
  EXPECT_EQ(lines.back(), "(3 rows)");
}

TEST(ScalarResults, UseThePlatformTextFormInEveryFormat) {
  struct Case {
    Variant v;
    std::string table, csv, json;
  };
  // In binary 0.1 + 0.2 is slightly more than 0.3, but the text form shows 0.3. Currency counts
  // ten-thousandths, so 72500 is 7.25. A lone Null reads "Null" in the table form, not "NULL" as
  // in a recordset's cell, and is an empty line in CSV.
  const Case cases[] = {
      {Variant(7.25), "7.25\n", "7.25\r\n", "7.25\n"},
      {Variant(0.1 + 0.2), "0.3\n", "0.3\r\n", "0.3\n"},
      {Variant(true), "True\n", "True\r\n", "true\n"},
      {Variant("A||B"), "A||B\n", "A||B\r\n", "\"A||B\"\n"},
      {Variant(std::string("k\0v", 3)), "k\\x00v\n", std::string("k\0v\r\n", 5), "\"k\\u0000v\"\n"},
      {Variant::Null(), "Null\n", "\r\n", "null\n"},
      {Variant(orv::Currency{72500}), "7.25\n", "7.25\r\n", "7.25\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render(c.v, OutputFormat::Table), c.table);
    EXPECT_EQ(Render(c.v, OutputFormat::Csv), c.csv);
    EXPECT_EQ(Render(c.v, OutputFormat::Json), c.json);
  }
}

}  // namespace
}  // namespace orvhost

namespace orvhost {
namespace {

TEST(TableFormat, ShowsAmountsWithTheirColumnsScaleWhileCsvAndJsonKeepExactValues) {
  auto rs =
      MakeRs({{"empID", orv::ado::adInteger},
              {"fIncome", orv::ado::adDouble},
              {"fCash", orv::ado::adCurrency},
              {"fRate", orv::ado::adDouble},
              {"fWhole", orv::ado::adDouble}},
             {{Variant(1002), Variant(11504.5), Variant(orv::Currency::FromDouble(3)),
               Variant(0.123456), Variant(5.0)},
              {Variant(1003), Variant(0.0), Variant(orv::Currency::FromDouble(1.25)), Variant(0.5),
               Variant(7.0)},
              {Variant(1004), Variant(232.63), Variant::Null(), Variant(2.0), Variant(-1.0)}});
  std::vector<std::string> table = Lines(Render(Variant(rs), OutputFormat::Table));
  ASSERT_GE(table.size(), 5u);
  // Integers untouched; amounts to two decimals; a value with more than four decimals keeps
  // them all (nothing rounded) while the rest of its column gets four; whole numbers only.
  EXPECT_EQ(table[2], " 1002 | 11504.50 |  3.00 | 0.123456 |      5");
  // The scale belongs to the column, not to the value: 232.63 in the last row needs two decimals,
  // so 0 shows as 0.00 here.
  EXPECT_EQ(table[3], " 1003 |     0.00 |  1.25 |   0.5000 |      7");
  EXPECT_EQ(table[4], " 1004 |   232.63 |  NULL |   2.0000 |     -1");
  std::string csv = Render(Variant(rs), OutputFormat::Csv);
  // CSV is read by programs, so no value is padded to the scale of its column: 11504.50 in the
  // table is 11504.5 here, and 3.00 is 3.
  EXPECT_NE(csv.find("1002,11504.5,3,0.123456,5\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("1003,0,1.25,0.5,7\r\n"), std::string::npos) << csv;
  std::string json = Render(Variant(rs), OutputFormat::Json);
  EXPECT_NE(json.find("\"fIncome\": 11504.5,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"fIncome\": 0,"), std::string::npos) << json;
}

TEST(DisplayWidth, FollowsTheUnicodeWidthsOfWideAndZeroWidthCharacters) {
  // Most of the characters are spelled as UTF-8 bytes, because several are invisible or hard to
  // tell apart in an editor.
  const std::pair<const char*, size_t> cases[] = {
      {"\xE3\x80\x80", 2},      // ideographic space
      {"\xEF\xBC\xA1", 2},      // full-width A
      {"\xF0\x9F\x98\x80", 2},  // emoji
      {"e\xCC\x81", 1},         // e + combining acute
      {"\xE2\x80\x8B", 0},      // zero-width space
      {"\xED\x95\x9C", 2},      // hangul syllable
      {"\xF0\xA0\x80\x80", 2},  // CJK extension B
  };
  for (const auto& [text, width] : cases) EXPECT_EQ(DisplayWidth(text), width) << text;
}

// A stream whose reader has gone after `room` bytes (a closed pipe): every later write
// fails. Counts the bytes offered to it.
class ClosedAfter : public std::streambuf {
 public:
  explicit ClosedAfter(size_t room) : room_(room) {}
  // Includes the bytes that were refused, so it shows how much the formatter still produced after
  // the first failure.
  size_t offered = 0;

 protected:
  // The limit is checked before the block is added, so the block that crosses it is still taken
  // whole. With room for 1000, a first write of 4096 bytes succeeds and the next returns 0, which
  // makes the stream set its error state.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    offered += static_cast<size_t>(n);
    if (kept_.size() >= room_) return 0;
    kept_.append(s, static_cast<size_t>(n));
    return n;
  }
  // The buffer has no put area of its own, so characters written one at a time arrive here.
  // Passing them through xsputn keeps the count and the limit the same for both ways of writing.
  int_type overflow(int_type c) override {
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  size_t room_;
  std::string kept_;
};

TEST(StreamedOutput, WritingStopsSoonAfterTheReaderHasGoneInEveryFormat) {
  // 20,000 rows: several megabytes in every format.
  std::vector<std::vector<Variant>> rows;
  for (int32_t i = 0; i < 20000; ++i) {
    rows.push_back({i, "E-" + std::to_string(i), "养老保险 and some more text", 1234.5 + i});
  }
  auto rs = MakeRs({{"empID", orv::ado::adInteger},
                    {"EM_ID", orv::ado::adVarChar},
                    {"InsName", orv::ado::adVarWChar},
                    {"fIncome", orv::ado::adDouble}},
                   std::move(rows));
  for (OutputFormat f : {OutputFormat::Table, OutputFormat::Csv, OutputFormat::Json}) {
    std::ostringstream whole;
    WriteRecordset(whole, *rs, f);
    // Shows that the complete output is far larger than the 200,000 bytes allowed below; with a
    // short output that limit would prove nothing.
    ASSERT_GT(whole.str().size(), 1000000u);
    ClosedAfter closed(1000);
    std::ostream out(&closed);
    WriteRecordset(out, *rs, f);
    // The failure must stay visible on the stream, where a caller can see that the output is
    // incomplete.
    EXPECT_TRUE(out.fail());
    // The rows after the failure are not even formatted: at most a block more is offered.
    EXPECT_LT(closed.offered, 200000u) << static_cast<int>(f);
  }
}

}  // namespace
}  // namespace orvhost
