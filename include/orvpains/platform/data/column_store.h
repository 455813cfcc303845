// Column-wise storage of a buffered result.
//
// A ColumnStore keeps one column's values compactly: the common type of its values once
// (integers, Currency, doubles and dates as 8-byte numbers; texts and byte arrays in one
// contiguous arena with an end offset per row), which rows are Null in a bitmap, and only
// a column whose values have different types (or Empty, or objects) as Variants. Values
// are turned into Variants when they are read. Not thread-safe; copies are deep.
//
// Texts that repeat (names of types and items, codes, the ids of an employee's many rows)
// are kept once each: the arena holds each different text once and every row the number
// of its text. A column whose texts are mostly different stops sharing them, once it has
// more than a few thousand, and is kept one text a row from then on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/pod_buffer.h"
#include "platform/runtime/variant.h"

namespace orv::ado {

class ColumnStore {
 public:
  // Appends one value of any type.
  void Append(const Variant& value);
  void AppendNull();
  // Appends a String value without making a Variant first.
  void AppendText(std::string_view text);
  // Appends a byte-array value.
  void AppendBytes(const void* data, size_t size);
  // Appends a value of a fixed-size type (I2, I4, R8, Currency, Date, Bool, UI1) given as
  // its stored number: the integer itself, Currency's scaled integer, or the bits of the
  // double (see Fixed()).
  void AppendFixed(VarType type, int64_t stored);
  // The stored number of a fixed-size value (as AppendFixed takes it).
  static int64_t Fixed(const Variant& value);

  // Whether repeated texts are to be kept once (the default). Set before the first text:
  // a column whose texts are only read once, to be turned into numbers, keeps them apart.
  void set_share_texts(bool share) { share_texts_ = share; }
  bool share_texts() const { return share_texts_; }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void reserve(size_t rows);

  // The value of row `row` (0 <= row < size(); not checked) as a new Variant.
  Variant Get(size_t row) const;
  bool IsNull(size_t row) const;
  // True and the text when the value of `row` is a String; false otherwise. The view lives
  // as long as the column is not changed.
  bool TextAt(size_t row, std::string_view& text) const;

  // Bytes held, roughly (for figures and tests).
  size_t MemoryBytes() const;

  bool operator==(const ColumnStore& other) const;

 private:
  enum class Layout : uint8_t { Nulls, Fixed, Arena, Mixed };
  void SetNull(size_t row);
  bool Start(VarType type);  // false when the column must become Mixed for `type`
  void ToMixed();
  uint64_t End(size_t row) const { return wide_ends_ ? ends64_[row] : ends32_[row]; }
  void PushEnd(uint64_t end);
  // The arena's entry of a row: the row itself, or the text it shares.
  size_t EntryOf(size_t row) const { return shared_ ? refs_[row] : row; }
  std::string_view Entry(size_t entry) const;
  // Shared texts: the number of `text`'s entry, adding it when it is new.
  uint32_t SharedEntry(std::string_view text);
  void Unshare();

  Layout layout_ = Layout::Nulls;
  VarType type_ = VarType::Null;
  size_t size_ = 0;
  size_t reserved_ = 0;                // rows reserve() asked room for
  detail::PodBuffer<uint64_t> nulls_;  // bit per row, Fixed and Arena layouts
  detail::PodBuffer<int64_t> fixed_;   // Fixed: integers and Currency as is, doubles bit-cast
  detail::PodBuffer<char> arena_;      // Arena: the texts or bytes one after the other
  // Arena: end offset of each row's value in the arena, in 32 bits until the arena
  // passes 4 GiB.
  detail::PodBuffer<uint32_t> ends32_;
  detail::PodBuffer<uint64_t> ends64_;
  bool wide_ends_ = false;
  // Arena of texts kept once each: the entry of each row (any for a Null), and a hash table
  // of the entries (entry + 1; 0 is free), at most half full.
  bool share_texts_ = true;
  bool shared_ = false;
  detail::PodBuffer<uint32_t> refs_;
  detail::PodBuffer<uint32_t> slots_;
  size_t entries_ = 0;
  std::vector<Variant> mixed_;  // Mixed
};

}  // namespace orv::ado
