#include "platform/sqlite/native_numbers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/data/ado.h"
#include "platform/runtime/variant.h"

namespace orv::ado::detail {

std::string_view SqliteIntegerText(sqlite3_int64 value, char (&buf)[32]) {
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string_view(buf, static_cast<size_t>(r.ptr - buf));
}

namespace {

// The number of ten-thousandths of `v` when `v` is the double nearest to such a decimal
// and from 0.0001 to below 10^11 (or 0.0); false otherwise.
bool TenThousandths(double v, int64_t& k) {
  if (v == 0.0) {
    k = 0;
    return !std::signbit(v);  // -0.0 is written "-0.0"
  }
  const double magnitude = std::fabs(v);
  if (!(magnitude >= 0.0001 && magnitude < 1e11)) return false;
  k = std::llround(v * 10000.0);
  return static_cast<double>(k) / 10000.0 == v;
}

}  // namespace

bool SqliteRealText(double value, char (&buf)[32], std::string_view& text) {
  int64_t k = 0;
  if (!TenThousandths(value, k)) return false;
  const uint64_t magnitude = static_cast<uint64_t>(k < 0 ? -k : k);
  uint64_t fraction = magnitude % 10000;
  char* p = buf;
  if (k < 0) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, magnitude / 10000).ptr;
  *p++ = '.';
  if (fraction == 0) *p++ = '0';
  // Four decimals, less the zeros at the end.
  for (uint64_t unit = 1000; fraction != 0; unit /= 10) {
    *p++ = static_cast<char>('0' + fraction / unit);
    fraction %= unit;
  }
  text = std::string_view(buf, static_cast<size_t>(p - buf));
  return true;
}

bool NumberColumn::ServesKind(ColumnKind kind) {
  return kind == ColumnKind::Integer || kind == ColumnKind::Double ||
         kind == ColumnKind::Currency || kind == ColumnKind::Infer;
}

void NumberColumn::Mark(PodBuffer<uint64_t>& bits, size_t row) {
  bits[row / 64] |= uint64_t{1} << (row % 64);
}

void NumberColumn::NextRow() {
  if (size_ % 64 == 0) {
    nulls_.push_back(0);
    reals_.push_back(0);
  }
}

void NumberColumn::TakeNull() {
  NextRow();
  Mark(nulls_, size_);
  values_.push_back(0);
  ++size_;
}

void NumberColumn::TakeInteger(sqlite3_int64 value) {
  NextRow();
  any_value_ = true;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    all_int32_ = false;
  // Its text "n" reads as Currency n * 10000 when that fits.
  constexpr int64_t kMostWhole = std::numeric_limits<int64_t>::max() / 10000;
  if (value > kMostWhole || value < -kMostWhole) all_currency_ = false;
  values_.push_back(value);
  ++size_;
}

bool NumberColumn::TakeReal(double value) {
  int64_t k = 0;
  if (!TenThousandths(value, k)) return false;
  NextRow();
  any_value_ = true;
  all_int32_ = false;  // its text has a decimal point
  Mark(reals_, size_);
  values_.push_back(std::bit_cast<int64_t>(value));
  ++size_;
  return true;
}

double NumberColumn::AsDouble(size_t row) const {
  // As the text reads back: an integer's text to the nearest double, as the conversion of
  // the integer rounds; a decimal's text to the double it came from.
  return IsReal(row) ? std::bit_cast<double>(values_[row]) : static_cast<double>(values_[row]);
}

ColumnStore NumberColumn::Texts(bool share_texts) const {
  ColumnStore texts;
  texts.set_share_texts(share_texts);
  texts.reserve(size_);
  char buf[32];
  for (size_t r = 0; r < size_; ++r) {
    std::string_view text;
    if (IsNull(r)) {
      texts.AppendNull();
    } else if (IsReal(r)) {
      SqliteRealText(std::bit_cast<double>(values_[r]), buf, text);  // known when taken
      texts.AppendText(text);
    } else {
      texts.AppendText(SqliteIntegerText(values_[r], buf));
    }
  }
  return texts;
}

int32_t NumberColumn::Finish(ColumnStore& out) const {
  out = ColumnStore();
  if (!any_value_) {
    // Nulls only: as the texts would be typed.
    out.reserve(size_);
    for (size_t r = 0; r < size_; ++r) out.AppendNull();
    return TypeTextColumn(out, kind_);
  }
  // The choice TypeTextColumn makes: Currency for a currency column whose every value fits,
  // else an integer for an integer or inferred column whose every value is a 32-bit
  // integer, else a double (an inferred one without binary noise).
  int32_t type = adDouble;
  VarType stored = VarType::R8;
  if (kind_ == ColumnKind::Currency && all_currency_) {
    type = adCurrency;
    stored = VarType::Currency;
  } else if ((kind_ == ColumnKind::Integer || kind_ == ColumnKind::Infer) && all_int32_) {
    type = adInteger;
    stored = VarType::I4;
  }
  out.reserve(size_);
  for (size_t r = 0; r < size_; ++r) {
    if (IsNull(r)) {
      out.AppendNull();
      continue;
    }
    switch (stored) {
      case VarType::Currency: {
        int64_t k = 0;
        if (IsReal(r)) {
          TenThousandths(std::bit_cast<double>(values_[r]), k);
        } else {
          k = values_[r] * 10000;
        }
        out.AppendFixed(VarType::Currency, k);
        break;
      }
      case VarType::I4:
        out.AppendFixed(VarType::I4, values_[r]);
        break;
      default: {
        double v = AsDouble(r);
        if (kind_ == ColumnKind::Infer) v = WithoutBinaryNoise(v);
        out.AppendFixed(VarType::R8, std::bit_cast<int64_t>(v));
        break;
      }
    }
  }
  return type;
}

}  // namespace orv::ado::detail
