/*
 * Stores one column of values by row, in the most compact layout its contents allow. While there
 * are only Nulls, no typed storage exists; Start lets the first other value choose 64-bit numbers
 * or a byte arena, and a value of a different type makes ToMixed rebuild the column as plain
 * Variants. Outside the mixed layout a Null is a bit in nulls_ plus, once a type is set, a
 * placeholder cell, so readers must test IsNull before they use the cell. The append methods write
 * the cell at index size_ and then raise size_.
 */
#include "platform/data/column_store.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace orv::ado {

namespace {

bool IsFixed(VarType t) {
  switch (t) {
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::Currency:
    case VarType::Date:
    case VarType::Bool:
    case VarType::UI1:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Packs a number into the 64 bits that VariantOf unpacks, so the two switches must agree case by
// case. Floating values and dates travel as the bit pattern of a double, not as a rounded integer;
// a float is widened first, which loses nothing on the way back.
int64_t ColumnStore::Fixed(const Variant& v) {
  switch (v.type()) {
    case VarType::I2:
      return *v.get_if<int16_t>();
    case VarType::I4:
      return *v.get_if<int32_t>();
    case VarType::R4:
      return std::bit_cast<int64_t>(static_cast<double>(*v.get_if<float>()));
    case VarType::R8:
      return std::bit_cast<int64_t>(*v.get_if<double>());
    case VarType::Currency:
      return v.get_if<Currency>()->scaled;
    case VarType::Date:
      return std::bit_cast<int64_t>(v.get_if<Date>()->serial);
    case VarType::Bool:
      return *v.get_if<bool>() ? 1 : 0;
    case VarType::UI1:
      return *v.get_if<uint8_t>();
    default:
      return 0;
  }
}

namespace {

Variant VariantOf(VarType t, int64_t x) {
  switch (t) {
    case VarType::I2:
      return Variant(static_cast<int16_t>(x));
    case VarType::I4:
      return Variant(static_cast<int32_t>(x));
    case VarType::R4:
      return Variant(static_cast<float>(std::bit_cast<double>(x)));
    case VarType::R8:
      return Variant(std::bit_cast<double>(x));
    case VarType::Currency:
      return Variant(Currency{x});
    case VarType::Date:
      return Variant(Date{std::bit_cast<double>(x)});
    case VarType::Bool:
      return Variant(x != 0);
    case VarType::UI1:
      return Variant(static_cast<uint8_t>(x));
    default:
      return Variant();
  }
}

}  // namespace

namespace {

// Texts are shared until a column has this many different ones and they are more than half
// its rows.
constexpr size_t kMostSharedTexts = 4096;

// A quick hash of a text for the table of shared texts: every byte counts, eight at a
// time, mixed by multiplying.
size_t HashOf(std::string_view text) {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  // The length seeds the hash, because the last chunk is padded with zeros: "a" and "a" followed
  // by a zero byte would otherwise hash alike.
  uint64_t h = text.size() * kMix;
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    h = (h ^ chunk) * kMix;
    h ^= h >> 32;
  }
  if (n > 0) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, p, n);
    h = (h ^ chunk) * kMix;
  }
  h ^= h >> 29;
  return static_cast<size_t>(h * 0xFF51AFD7ED558CCDull ^ (h >> 32));
}

}  // namespace

void ColumnStore::reserve(size_t rows) {
  reserved_ = std::max(reserved_, rows);  // for the layout the first value chooses
  if (layout_ == Layout::Fixed) fixed_.reserve(rows);
  if (layout_ == Layout::Arena && shared_) refs_.reserve(rows);
  if (layout_ == Layout::Arena && !shared_ && !wide_ends_) ends32_.reserve(rows);
  if (layout_ == Layout::Arena && !shared_ && wide_ends_) ends64_.reserve(rows);
  if (layout_ == Layout::Mixed) mixed_.reserve(rows);
}

// Only the end of each entry is stored; its start is the end of the one before. For "ab", "" and
// "c" the ends are 2, 2 and 3, so entry 1 is empty and entry 2 is the byte at offset 2. The view
// points into arena_.
std::string_view ColumnStore::Entry(size_t entry) const {
  const size_t begin = entry == 0 ? 0 : End(entry - 1);
  return std::string_view(arena_.data() + begin, End(entry) - begin);
}

// Finds the text among the entries or adds it, by open addressing with linear probing. A slot
// holds the entry number plus one, so that 0 can mean free.
uint32_t ColumnStore::SharedEntry(std::string_view text) {
  // At most half the slots are in use, so a probe always meets a free one and ends. With 64 slots
  // and 32 entries, 33 * 2 = 66 exceeds 64 and the table grows to 128. Sizes stay powers of two,
  // which the mask relies on.
  if ((entries_ + 1) * 2 > slots_.size()) {
    // Twice the room, every entry placed again.
    detail::PodBuffer<uint32_t> grown;
    grown.assign(std::max<size_t>(slots_.size() * 2, 64), 0);
    const size_t mask = grown.size() - 1;
    for (size_t e = 0; e < entries_; ++e) {
      size_t k = HashOf(Entry(e)) & mask;
      while (grown[k] != 0) k = (k + 1) & mask;
      grown[k] = static_cast<uint32_t>(e + 1);
    }
    slots_ = std::move(grown);
  }
  const size_t mask = slots_.size() - 1;
  size_t k = HashOf(text) & mask;
  for (; slots_[k] != 0; k = (k + 1) & mask) {
    const uint32_t e = slots_[k] - 1;
    if (Entry(e) == text) return e;
  }
  arena_.append(text.data(), text.size());
  PushEnd(arena_.size());
  slots_[k] = static_cast<uint32_t>(entries_ + 1);
  return static_cast<uint32_t>(entries_++);
}

// Changes a text column from shared entries to one entry a row. The new arena is built in a
// separate store because the old one is still read through refs_; nulls_ stays valid, as row
// numbers do not change.
void ColumnStore::Unshare() {
  // One entry a row from now on, Nulls empty.
  ColumnStore rows;
  rows.layout_ = Layout::Arena;
  rows.type_ = type_;
  rows.ends32_.reserve(size_);
  for (size_t r = 0; r < size_; ++r) {
    if (!IsNull(r)) {
      const std::string_view text = Entry(refs_[r]);
      rows.arena_.append(text.data(), text.size());
    }
    rows.PushEnd(rows.arena_.size());
  }
  arena_ = std::move(rows.arena_);
  ends32_ = std::move(rows.ends32_);
  ends64_ = std::move(rows.ends64_);
  // Writing repeated texts out in full can take the arena past 32-bit offsets, so the width is
  // taken over together with the ends.
  wide_ends_ = rows.wide_ends_;
  refs_.clear();
  slots_.clear();
  entries_ = 0;
  shared_ = false;
}

// Ends are kept in 32 bits until one exceeds UINT32_MAX; then all earlier ends are copied to 64
// bits and the column stays wide. Entry numbers are positions in these arrays, so the copy must
// keep their order.
void ColumnStore::PushEnd(uint64_t end) {
  if (!wide_ends_ && end > UINT32_MAX) {
    ends64_.reserve(ends32_.size() + 1);
    for (size_t r = 0; r < ends32_.size(); ++r) ends64_.push_back(ends32_[r]);
    ends32_.clear();
    wide_ends_ = true;
  }
  if (wide_ends_) {
    ends64_.push_back(end);
  } else {
    ends32_.push_back(static_cast<uint32_t>(end));
  }
}

// One bit a row, 64 rows a word: row 70 is bit 6 of word 1.
void ColumnStore::SetNull(size_t row) {
  if (nulls_.size() <= row / 64) nulls_.resize(row / 64 + 1, 0);
  nulls_[row / 64] |= uint64_t{1} << (row % 64);
}

bool ColumnStore::IsNull(size_t row) const {
  if (layout_ == Layout::Mixed) return mixed_[row].is_null();
  // The bitmap reaches only as far as the last Null needed, so a row beyond its end is not Null.
  return row / 64 < nulls_.size() && (nulls_[row / 64] >> (row % 64)) & 1;
}

// Tells whether a value of this type fits the typed layout, choosing that layout if none is set.
// On false the caller must call ToMixed before it stores the value. Types must match exactly: an
// I4 after an I2 does not fit.
bool ColumnStore::Start(VarType type) {
  if (layout_ == Layout::Mixed) return false;
  if (layout_ != Layout::Nulls) return type == type_;
  // The first value that is not Null sets the column's type; the Nulls before it get
  // their place in the numbers or the arena.
  if (IsFixed(type)) {
    layout_ = Layout::Fixed;
    fixed_.reserve(std::max(reserved_, size_ + 1));
    fixed_.assign(size_, 0);
  } else if (type == VarType::String && share_texts_) {
    layout_ = Layout::Arena;
    shared_ = true;
    refs_.assign(size_, 0);
  } else if (type == VarType::String || type == VarType::ByteArray) {
    layout_ = Layout::Arena;
    // An end of 0 for each leading Null makes them empty entries, so the first real text starts at
    // offset 0.
    ends32_.assign(size_, 0);
  } else {
    return false;
  }
  type_ = type;
  return true;
}

void ColumnStore::ToMixed() {
  if (layout_ == Layout::Mixed) return;
  std::vector<Variant> values;
  values.reserve(size_ + 1);
  // Get reads through the current layout, so every value is collected before the buffers are
  // cleared and layout_ changes.
  for (size_t r = 0; r < size_; ++r) values.push_back(Get(r));
  nulls_.clear();
  fixed_.clear();
  arena_.clear();
  ends32_.clear();
  ends64_.clear();
  wide_ends_ = false;
  refs_.clear();
  slots_.clear();
  entries_ = 0;
  shared_ = false;
  mixed_ = std::move(values);
  layout_ = Layout::Mixed;
}

void ColumnStore::AppendNull() {
  switch (layout_) {
    case Layout::Nulls:
      break;
    case Layout::Fixed:
      fixed_.push_back(0);
      break;
    case Layout::Arena:
      if (shared_) {
        refs_.push_back(0);
      } else {
        // Repeating the current end gives the Null row an empty entry and keeps one end per row.
        PushEnd(arena_.size());
      }
      break;
    case Layout::Mixed:
      // Mixed rows carry their own Null, so this case returns before the bitmap is touched.
      mixed_.push_back(Variant::Null());
      ++size_;
      return;
  }
  SetNull(size_);
  ++size_;
}

void ColumnStore::AppendText(std::string_view text) {
  if (!Start(VarType::String)) {
    ToMixed();
    mixed_.emplace_back(std::string(text));
    ++size_;
    return;
  }
  if (shared_) {
    // The same text as the row before (an employee's rows one after the other) needs no
    // look-up.
    const size_t before = entries_;
    uint32_t entry = 0;
    // A Null row has the placeholder reference 0, which may be another text's entry or none at
    // all, so it must be ruled out before Entry is read.
    if (size_ > 0 && !IsNull(size_ - 1) && Entry(refs_[size_ - 1]) == text) {
      entry = refs_[size_ - 1];
    } else {
      entry = SharedEntry(text);
    }
    refs_.push_back(entry);
    ++size_;
    // Only a new text can tip the balance, so repeats skip the test. With 4097 different texts,
    // 8193 rows unshare (8194 > 8193) but 8194 rows do not. The row is already counted here, since
    // Unshare copies size_ rows.
    if (entries_ > before && entries_ > kMostSharedTexts && entries_ * 2 > size_) Unshare();
    return;
  }
  arena_.append(text.data(), text.size());
  PushEnd(arena_.size());
  ++size_;
}

void ColumnStore::AppendBytes(const void* data, size_t size) {
  if (!Start(VarType::ByteArray)) {
    const auto* p = static_cast<const uint8_t*>(data);
    ToMixed();
    mixed_.emplace_back(Variant::Bytes(p, p + size));
    ++size_;
    return;
  }
  arena_.append(static_cast<const char*>(data), size);
  PushEnd(arena_.size());
  ++size_;
}

void ColumnStore::Append(const Variant& value) {
  const VarType t = value.type();
  if (t == VarType::Null) {
    AppendNull();
    return;
  }
  if (t == VarType::String) {
    AppendText(*value.get_if<std::string>());
    return;
  }
  if (t == VarType::ByteArray) {
    const auto& b = *value.get_if<Variant::Bytes>();
    AppendBytes(b.data(), b.size());
    return;
  }
  // Types that are neither numbers, texts nor bytes, such as Empty, have no typed layout and turn
  // the column mixed.
  if (!Start(t)) {
    ToMixed();
    mixed_.push_back(value);
    ++size_;
    return;
  }
  fixed_.push_back(Fixed(value));
  ++size_;
}

// Takes a number already packed as Fixed would pack it, sparing the caller a Variant. The type
// must be one that IsFixed accepts, since the value goes straight to fixed_.
void ColumnStore::AppendFixed(VarType type, int64_t stored) {
  if (!Start(type)) {
    ToMixed();
    mixed_.push_back(VariantOf(type, stored));
    ++size_;
    return;
  }
  fixed_.push_back(stored);
  ++size_;
}

// Gives a view of the stored text without copying it. On false, for a Null or a value that is no
// text, the argument is left unchanged.
bool ColumnStore::TextAt(size_t row, std::string_view& text) const {
  if (layout_ == Layout::Mixed) {
    const std::string* s = mixed_[row].get_if<std::string>();
    if (!s) return false;
    text = *s;
    return true;
  }
  if (layout_ != Layout::Arena || type_ != VarType::String || IsNull(row)) return false;
  text = Entry(EntryOf(row));
  return true;
}

Variant ColumnStore::Get(size_t row) const {
  switch (layout_) {
    case Layout::Nulls:
      return Variant::Null();
    case Layout::Mixed:
      return mixed_[row];
    case Layout::Fixed:
      if (IsNull(row)) return Variant::Null();
      return VariantOf(type_, fixed_[row]);
    case Layout::Arena: {
      if (IsNull(row)) return Variant::Null();
      const std::string_view v = Entry(EntryOf(row));
      if (type_ == VarType::String) return Variant(std::string(v));
      const auto* b = reinterpret_cast<const uint8_t*>(v.data());
      return Variant(Variant::Bytes(b, b + v.size()));
    }
  }
  return Variant();
}

size_t ColumnStore::MemoryBytes() const {
  // Memory mapped ahead but not yet written costs nothing: the sizes count.
  size_t n = nulls_.size() * 8 + fixed_.size() * 8 + arena_.size() + ends32_.size() * 4 +
             ends64_.size() * 8 + refs_.size() * 4 + slots_.size() * 4 +
             mixed_.capacity() * sizeof(Variant);
  return n;
}

// Compares values, not layouts: a shared and an unshared column with the same texts are equal.
bool ColumnStore::operator==(const ColumnStore& other) const {
  if (size_ != other.size_) return false;
  for (size_t r = 0; r < size_; ++r)
    if (!(Get(r) == other.Get(r))) return false;
  return true;
}

}  // namespace orv::ado
