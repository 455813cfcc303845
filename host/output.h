// Output of call results for a person: recordsets as aligned tables, CSV or JSON, and
// the other result types (texts, numbers, Booleans, Dictionaries) in the same formats.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/runtime/variant.h"

namespace orv::ado {
class Recordset;
}

namespace orvhost {

enum class OutputFormat { Table, Csv, Json };

// How the table format lays out a recordset.
struct TableStyle {
  // One block per row, one line per column ("name | value"), under a line
  // "-[ RECORD N ]-----": for rows wider than the screen. Other formats ignore it.
  bool expanded = false;
};

// "table", "csv" or "json" (any case); false for anything else.
bool ParseOutputFormat(std::string_view name, OutputFormat& format);

// Text of a scalar value as the platform writes it: numbers in their shortest form (7.25),
// Booleans "True"/"False", dates ISO, byte arrays as "0x" and hex digits, Empty as "" and
// Null as `null_text`. Objects give "<TypeName>".
std::string ScalarText(const orv::Variant& value, std::string_view null_text = "");

// Writes every row of the recordset without moving its cursor.
// Table: a header line, a rule, one line per row, then "(N rows)"; columns are as wide as
// their widest cell in display columns (CJK characters count 2); numeric columns are
// right-aligned; control characters are shown as escapes; Null shows as "NULL".
// CSV (RFC 4180): a header record, one record per row, CR LF line ends; fields holding a
// comma, a quote, CR or LF are quoted with inner quotes doubled; Null is an empty field.
// JSON: an array of row objects keyed by column name, one row per line.
// `not_utf8`, when given, is increased by one for every text (value, key or column name)
// that is not valid UTF-8 and was therefore written as escapes that read back altered
// (see WriteJsonString); the other formats do not count.
// With `style.expanded`, the table format writes each row as a block instead (see
// TableStyle), then "(N rows)".
void WriteRecordset(std::ostream& out, const orv::ado::Recordset& rs, OutputFormat format,
                    size_t* not_utf8 = nullptr, TableStyle style = {});

// Writes any call result. Recordsets as above; a Dictionary as a key/value table (its
// recordsets follow, each under its key), as "Key,Value" CSV records, or as a JSON object
// (recordsets inside as arrays, nested Dictionaries as objects); a DictionaryList as a
// list of its entries; a text, number or Boolean as a line of text, one CSV field, or a
// JSON value. Nothing (an empty object reference) writes "Nothing" / "" / null.
void WriteValue(std::ostream& out, const orv::Variant& value, OutputFormat format,
                size_t* not_utf8 = nullptr, TableStyle style = {});

// Appends the JSON form of a value: numbers as JSON numbers (NaN and infinities as null),
// Booleans as true/false, texts and dates as strings, Null and Empty as null, recordsets
// as arrays of row objects, Dictionaries as objects, DictionaryLists and Collections as
// arrays, other objects as the string "<TypeName>". Texts as WriteJsonString writes them;
// `not_utf8` as for WriteRecordset.
void AppendJson(std::string& out, const orv::Variant& value, size_t* not_utf8 = nullptr);

// One CSV field (RFC 4180 quoting).
std::string CsvField(std::string_view text);

// Where a result for a person goes. When `out` is the process's standard output, that is
// a terminal, and `may_page` is set, the text is kept until Finish(), which shows it
// through the pager when it has more lines or wider lines than the terminal window: the
// command of the environment variable PAGER (run by /bin/sh; an empty PAGER means no
// pager), or "less -S" without one. Otherwise, and when the pager cannot be started, the
// text goes to `out` as it is written. Never pages when the output is not a terminal.
class Pager {
 public:
  Pager(std::ostream& out, bool may_page);
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;
  ~Pager();
  std::ostream& stream() { return held_ ? buffer_ : out_; }
  // Shows what was kept (paged or not); waits for the pager to end. Called again, or
  // without anything kept, it does nothing.
  void Finish();

 private:
  std::ostream& out_;
  bool held_ = false;
  int rows_ = 0, columns_ = 0;  // the terminal window
  std::ostringstream buffer_;
};

// Whether `text` needs the pager on a window of `rows` lines and `columns` columns: more
// lines than fit (one is kept for the prompt) or a line wider than the window.
bool NeedsPager(std::string_view text, int rows, int columns);

}  // namespace orvhost
