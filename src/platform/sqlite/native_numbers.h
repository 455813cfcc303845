// Numbers of a native SQLite result, typed as they are read (private to the data layer).
//
// The data layer types a SQLite result column by the texts of its values (column_types.h):
// the text SQLite gives for each value, then the whole column by what its texts are. For a
// column of numbers, that means making a text of every number and reading it back. A
// NumberColumn takes the numbers as SQLite stores them instead, whenever the text SQLite
// would give for a value is known exactly (an integer, or a decimal of at most four
// decimals: see SqliteRealText), and ends with the same type and values the texts would
// have given. A value whose text is not known that way (a text, a byte array, any other
// floating-point value) ends it: the caller takes the texts of the values so far and goes
// on with texts.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "platform/data/column_store.h"
#include "platform/data/column_types.h"
#include "platform/data/pod_buffer.h"

namespace orv::ado::detail {

// The text sqlite3_column_text gives for an integer, or for a floating-point value that is
// a decimal of at most four decimals from 0.0001 to below 10^11 or is 0.0 (every
// conversion SQLite has used writes those in that shortest form, with ".0" for a whole
// number), written into `buf`; false for any other floating-point value.
std::string_view SqliteIntegerText(sqlite3_int64 value, char (&buf)[32]);
bool SqliteRealText(double value, char (&buf)[32], std::string_view& text);

class NumberColumn {
 public:
  // Whether a column of `kind` may be read this way: numbers of every kind but truth values.
  static bool ServesKind(ColumnKind kind);
  explicit NumberColumn(ColumnKind kind) : kind_(kind) {}

  void TakeNull();
  void TakeInteger(sqlite3_int64 value);
  // False when the value's text is not known exactly (the value is not taken).
  bool TakeReal(double value);
  size_t size() const { return size_; }

  // The texts SQLite gives for the values taken (Nulls as Nulls), to go on with texts.
  ColumnStore Texts(bool share_texts) const;
  // The column typed as TypeTextColumn types the texts of the same values, and its data
  // type code.
  int32_t Finish(ColumnStore& out) const;

 private:
  bool IsNull(size_t row) const { return (nulls_[row / 64] >> (row % 64)) & 1; }
  bool IsReal(size_t row) const { return (reals_[row / 64] >> (row % 64)) & 1; }
  // Makes room for one more row in the bitmaps.
  void NextRow();
  void Mark(PodBuffer<uint64_t>& bits, size_t row);
  double AsDouble(size_t row) const;

  ColumnKind kind_;
  size_t size_ = 0;
  bool any_value_ = false;
  bool all_int32_ = true;      // every value an integer that fits 32 bits
  bool all_currency_ = true;   // every value fits Currency
  PodBuffer<int64_t> values_;  // the integer, or the bits of the double
  PodBuffer<uint64_t> nulls_;  // bit per row
  PodBuffer<uint64_t> reals_;  // bit per row: a floating-point value
};

}  // namespace orv::ado::detail
