#include "platform/runtime/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/runtime/dispatch.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv {

namespace {

[[noreturn]] void Mismatch() { Raise(err::kTypeMismatch); }
[[noreturn]] void Overflow() { Raise(err::kOverflow); }

// The platform's calendar runs from 100-01-01 to 9999-12-31 23:59:59. Before the epoch the
// time of day counts down from the whole day, so 100-01-01 23:59 is -657434.999.
constexpr double kCalendarBefore = -657435.0;  // just before the first day
constexpr double kCalendarAfter = 2958466.0;   // 10000-01-01

bool InCalendar(double serial) { return serial > kCalendarBefore && serial < kCalendarAfter; }

// A date of `serial`; 6 when it lies outside the calendar (NaN and infinities included).
Date CalendarDate(double serial) {
  // NaN fails both comparisons in InCalendar, so it raises here without a test of its own.
  if (!InCalendar(serial)) Overflow();
  return Date{serial};
}
[[noreturn]] void NullUse() { Raise(err::kInvalidNull); }

// Rounds half to even (the platform's rule for integer conversions).
double RoundHalfEven(double v) {
  double r = std::nearbyint(v);  // default rounding mode: to nearest, ties to even
  return r;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Value of the object's default member (dispatch id 0).
Variant DefaultValue(const ObjectRef& o) {
  if (!o) Raise(err::kObjectNotSet);
  // Looks the member up before invoking it, so an object without a readable default member gives a
  // type mismatch.
  if (!o->members() || !o->members()->find(kDispIdValue, InvokeKind::PropertyGet)) Mismatch();
  CallArgs args;
  Variant v = o->invoke(kDispIdValue, InvokeKind::PropertyGet, args);
  // A default member that yields another object is refused. The callers convert the result
  // recursively, and this keeps that recursion to one level.
  if (v.is_object()) Mismatch();
  return v;
}

// Converts any variant to a double following the platform's rules.
double ToDouble(const Variant& v) {
  // Error values and byte arrays have no numeric reading and end in the default case. Null raises
  // its own error, whereas Empty counts as 0.
  switch (v.type()) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      NullUse();
    case VarType::I2:
      return *v.get_if<int16_t>();
    case VarType::I4:
      return *v.get_if<int32_t>();
    case VarType::R4:
      return *v.get_if<float>();
    case VarType::R8:
      return *v.get_if<double>();
    case VarType::Currency:
      return v.get_if<Currency>()->ToDouble();
    case VarType::Date:
      return v.get_if<Date>()->serial;
    case VarType::String:
      return ParseNumber(*v.get_if<std::string>());
    case VarType::Bool:
      return *v.get_if<bool>() ? -1.0 : 0.0;
    case VarType::UI1:
      return *v.get_if<uint8_t>();
    case VarType::Object:
      return ToDouble(DefaultValue(*v.get_if<ObjectRef>()));
    default:
      Mismatch();
  }
}

// A value already of type T is returned as it is; others go through a double, which holds the 8,
// 16 and 32 bit integers used here exactly.
template <class T>
T ToInteger(const Variant& v) {
  if (auto p = v.get_if<T>()) return *p;
  double d = ToDouble(v);
  // NaN needs its own test because both range comparisons below are false for it.
  if (std::isnan(d)) Overflow();
  // Rounding comes before the range check, so the check sees the final value: 2.5 becomes 2 and
  // 3.5 becomes 4, while 32767.5 becomes 32768 and overflows an int16_t.
  double r = RoundHalfEven(d);
  if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
      r > static_cast<double>(std::numeric_limits<T>::max()))
    Overflow();
  return static_cast<T>(r);
}

// Counts days in the Gregorian calendar with years that start in March, which puts the leap day at
// the end of the year. For 1970-01-01, y becomes 1969, era 4, yoe 369 and doy 306, so doe is
// 135080; 4 * 146097 + 135080 - 719468 gives 0.
int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  // Rounds the quotient down for negative years too, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0, 31,
  // 61, 92 and so on.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970-01-01
}

// Inverse of DaysFromCivil, using the same 400-year eras of 146097 days and years starting in
// March. For z = 0 it finds era 4, doe 135080, yoe 369 and doy 306, hence mp 10 and day 1, which
// is 1 January 1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365; without that, days late in an era would
  // land in the following year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so they move one calendar year on.
  y = static_cast<int>(yy + (m <= 2));
}

// 1899-12-30 relative to 1970-01-01.
constexpr int64_t kEpochOffset = -25569;

}  // namespace

Currency Currency::FromDouble(double v) {
  double scaled = RoundHalfEven(v * 10000.0);
  // The upper bound is the largest double below 2^63. Anything above it would not fit int64_t, and
  // casting such a value is undefined behaviour.
  if (std::isnan(scaled) || scaled < -9.2233720368547758e18 || scaled > 9.2233720368547748e18)
    Overflow();
  return Currency{static_cast<int64_t>(scaled)};
}

Date Date::FromParts(int year, int month, int day, int hour, int minute, int second) {
  // Months and days out of range roll over as a calendar constructor does.
  int y = year + (month - 1) / 12;
  int m = (month - 1) % 12;
  // C++ division truncates toward zero, so months below 1 leave a negative remainder. Month 0
  // gives -1, which becomes 11 with the year reduced by one: December of the previous year.
  if (m < 0) {
    m += 12;
    --y;
  }
  // Starts from the first of the month and adds day - 1, so day 0 of March 2024 is 29 February
  // 2024. Subtracting the negative offset moves the count from 1970 to the 1899 epoch.
  int64_t days = DaysFromCivil(y, m + 1, 1) + (day - 1) - kEpochOffset;
  double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Before the epoch the platform keeps the time as a positive fraction on a negative day.
  double serial = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
  return Date{serial};
}

void Date::ToParts(int& year, int& month, int& day, int& hour, int& minute, int& second) const {
  if (!InCalendar(serial)) Overflow();
  // Truncation, not floor, matches the way FromParts stores dates before the epoch: -1.25 is day
  // -1 at 06:00, not day -2 at 18:00.
  double whole = std::trunc(serial);
  double frac = std::fabs(serial - whole);
  // Rounds to whole seconds because fractions such as 1/86400 are not exact in binary; cutting
  // them off could show a time one second early. The rounding can yield 86400, which the next step
  // handles.
  int64_t secs = static_cast<int64_t>(std::llround(frac * 86400.0));
  int64_t days = static_cast<int64_t>(whole);
  if (secs >= 86400) {
    // Rounded up to the next midnight: the next calendar day on either side of the
    // epoch (before it the whole part counts the days, the fraction the time).
    secs -= 86400;
    days += 1;
    if (static_cast<double>(days) >= kCalendarAfter) {
      // The last second of the calendar does not round into a year it cannot hold.
      days -= 1;
      secs = 86399;
    }
  }
  CivilFromDays(days + kEpochOffset, year, month, day);
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
}

VarType Variant::type() const {
  // The numbers are positions in the list of alternatives of v_. Reordering or inserting
  // alternatives there requires the same change here, and an index without a case is reported as
  // Object.
  switch (v_.index()) {
    case 0:
      return VarType::Empty;
    case 1:
      return VarType::Null;
    case 2:
      return VarType::Error;
    case 3:
      return VarType::I2;
    case 4:
      return VarType::I4;
    case 5:
      return VarType::R4;
    case 6:
      return VarType::R8;
    case 7:
      return VarType::Currency;
    case 8:
      return VarType::Date;
    case 9:
      return VarType::String;
    case 10:
      return VarType::Bool;
    case 11:
      return VarType::UI1;
    case 12:
      return VarType::ByteArray;
    default:
      return VarType::Object;
  }
}

// Tests the held type only: Bool counts as numeric, while dates, Empty and text that spells a
// number do not.
bool Variant::is_numeric() const {
  switch (type()) {
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::Currency:
    case VarType::Bool:
    case VarType::UI1:
      return true;
    default:
      return false;
  }
}

int16_t Variant::to_i2() const { return ToInteger<int16_t>(*this); }
int32_t Variant::to_i4() const { return ToInteger<int32_t>(*this); }
uint8_t Variant::to_ui1() const { return ToInteger<uint8_t>(*this); }

float Variant::to_r4() const {
  if (auto p = get_if<float>()) return *p;
  double d = ToDouble(*this);
  // Only finite values can overflow here; infinities and NaN pass into the float as they are.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) Overflow();
  return static_cast<float>(d);
}

double Variant::to_r8() const { return ToDouble(*this); }

Currency Variant::to_currency() const {
  if (auto p = get_if<Currency>()) return *p;
  if (auto p = get_if<std::string>()) {
    // Parse texts exactly rather than through a double, so "0.1" is 1000 and not 999.
    std::string_view s = TrimBlanks(*p);
    bool neg = false;
    std::string_view t = s;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
      neg = t.front() == '-';
      t.remove_prefix(1);
    }
    // Without a dot, find returns npos and substr then takes the whole text as the integer part.
    size_t dot = t.find('.');
    std::string_view ip = t.substr(0, dot);
    std::string_view fp = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
    // The exact route takes only plain digits, at most fifteen before the dot and four after it,
    // with at least one digit in all. Other texts, such as "1e3" or one with five decimals, go
    // through ParseNumber and FromDouble at the end.
    bool simple = !(ip.empty() && fp.empty()) && fp.size() <= 4 && ip.size() <= 15;
    for (char c : ip) simple = simple && c >= '0' && c <= '9';
    for (char c : fp) simple = simple && c >= '0' && c <= '9';
    if (simple) {
      // Fifteen integer digits can exceed the range: build the magnitude unsigned and
      // check it against the bound of its sign (one more for negative amounts).
      uint64_t v = 0;
      for (char c : ip) v = v * 10 + static_cast<uint64_t>(c - '0');
      uint64_t f = 0;
      // Pads the fraction on the right to four digits, so "1.5" gives v = 1 and f = 5000, scaled
      // 15000.
      for (size_t i = 0; i < 4; ++i)
        f = f * 10 + (i < fp.size() ? static_cast<uint64_t>(fp[i] - '0') : 0);
      const uint64_t limit =
          static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (neg ? 1 : 0);
      // Dividing the limit instead of multiplying v keeps the test itself from overflowing.
      // "922337203685477.5807" just passes: (limit - 5807) / 10000 equals v.
      if (v > (limit - f) / 10000) Overflow();
      const uint64_t scaled = v * 10000 + f;
      // Negates while still unsigned, because the magnitude of the lowest amount, 2^63, has no
      // positive int64_t.
      return Currency{neg ? static_cast<int64_t>(0 - scaled) : static_cast<int64_t>(scaled)};
    }
  }
  return Currency::FromDouble(ToDouble(*this));
}

bool Variant::to_bool() const {
  switch (type()) {
    case VarType::Bool:
      return *get_if<bool>();
    case VarType::String: {
      // The words are tried before the number, since ParseNumber would raise a mismatch on them.
      std::string_view s = TrimBlanks(*get_if<std::string>());
      if (EqualsNoCase(s, "True")) return true;
      if (EqualsNoCase(s, "False")) return false;
      return ParseNumber(s) != 0;
    }
    case VarType::Currency:
      return get_if<Currency>()->scaled != 0;
    default:
      return ToDouble(*this) != 0;
  }
}

std::string Variant::to_string() const {
  switch (type()) {
    case VarType::Empty:
      return "";
    case VarType::Null:
      NullUse();
    case VarType::I2:
      return std::to_string(*get_if<int16_t>());
    case VarType::I4:
      return std::to_string(*get_if<int32_t>());
    case VarType::R4: {
      // Seven significant digits, then written as a double; to_chars and from_chars read
      // and write "." whatever the process's locale.
      const float f = *get_if<float>();
      if (!std::isfinite(f)) return FormatNumber(f);
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f),
                             std::chars_format::general, 7);
      double rounded = 0;
      std::from_chars(buf, r.ptr, rounded, std::chars_format::general);
      return FormatNumber(rounded);
    }
    case VarType::R8:
      return FormatNumber(*get_if<double>());
    case VarType::Currency: {
      int64_t s = get_if<Currency>()->scaled;
      bool neg = s < 0;
      uint64_t u = neg ? static_cast<uint64_t>(-(s + 1)) + 1 : static_cast<uint64_t>(s);
      std::string out = (neg ? "-" : "") + std::to_string(u / 10000);
      uint64_t frac = u % 10000;
      if (frac) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
        std::string f(buf);
        while (!f.empty() && f.back() == '0') f.pop_back();
        out += "." + f;
      }
      return out;
    }
    case VarType::Date:
      return FormatDate(*get_if<Date>());
    case VarType::String:
      return *get_if<std::string>();
    case VarType::Bool:
      return *get_if<bool>() ? "True" : "False";
    case VarType::UI1:
      return std::to_string(*get_if<uint8_t>());
    case VarType::ByteArray: {
      const Bytes& b = *get_if<Bytes>();
      return std::string(b.begin(), b.end());
    }
    case VarType::Object:
      return DefaultValue(*get_if<ObjectRef>()).to_string();
    default:
      Mismatch();
  }
}

// Whatever the source, the result passes the calendar check, a held Date included. Empty becomes
// serial 0, which is 1899-12-30.
Date Variant::to_date() const {
  switch (type()) {
    case VarType::Date:
      return CalendarDate(get_if<Date>()->serial);
    case VarType::Null:
      NullUse();
    case VarType::String: {
      std::string_view s = TrimBlanks(*get_if<std::string>());
      Date d;
      try {
        d = ParseDate(s);
      } catch (const ComError& e) {
        // An overflow means the text was a well-formed date outside the calendar, such as
        // "0050-01-01". Trying it as a number would replace that error with a type mismatch.
        if (e.number() == err::kOverflow) throw;
        // Text that is not a date may still be a serial number: "1.5" is 1899-12-31 12:00.
        d = Date{ParseNumber(s)};
      }
      return CalendarDate(d.serial);
    }
    case VarType::Object:
      return DefaultValue(*get_if<ObjectRef>()).to_date();
    default:
      return CalendarDate(ToDouble(*this));
  }
}

// Anything but a byte array is first turned into text, so the number 12 gives the two characters
// "1" and "2", not its binary form.
Variant::Bytes Variant::to_bytes() const {
  if (auto p = get_if<Bytes>()) return *p;
  if (is_null()) NullUse();
  std::string s = to_string();
  return Bytes(s.begin(), s.end());
}

ObjectRef Variant::to_object() const {
  // Empty converts to a null reference; Null and plain values raise a mismatch.
  if (is_empty()) return nullptr;
  if (auto p = get_if<ObjectRef>()) return *p;
  Mismatch();
}

// Each target type delegates to its own conversion method, so errors and rounding are the same as
// in a direct call. Null and Error have no such method: Null is reached only from Null or Empty,
// and Error only from a missing argument, which is returned unchanged.
Variant ChangeType(const Variant& v, VarType type) {
  switch (type) {
    case VarType::Empty:
      return Variant();
    case VarType::Null:
      if (v.is_null() || v.is_empty()) return Variant::Null();
      Mismatch();
    case VarType::I2:
      return Variant(v.to_i2());
    case VarType::I4:
      return Variant(v.to_i4());
    case VarType::R4:
      return Variant(v.to_r4());
    case VarType::R8:
      return Variant(v.to_r8());
    case VarType::Currency:
      return Variant(v.to_currency());
    case VarType::Date:
      return Variant(v.to_date());
    case VarType::String:
      return Variant(v.to_string());
    case VarType::Bool:
      return Variant(v.to_bool());
    case VarType::UI1:
      return Variant(v.to_ui1());
    case VarType::ByteArray:
      return Variant(v.to_bytes());
    case VarType::Object:
      return Variant(v.to_object());
    case VarType::Error:
      if (v.is_missing()) return v;
      Mismatch();
  }
  Mismatch();
}

// Strict counterpart of Val: apart from surrounding blanks and blanks after the sign, the whole
// text must be one number. Empty text raises a mismatch instead of giving 0.
double ParseNumber(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  if (s.empty()) Mismatch();
  // "&H" / "&O" prefixes: hexadecimal and octal integers.
  if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    // from_chars would accept a minus sign here and read "&H-1" as -1.
    if (s[2] == '-') Mismatch();  // digits only after the prefix
    int64_t v = 0;
    auto r = std::from_chars(s.data() + 2, s.data() + s.size(), v, base);
    if (r.ec == std::errc::result_out_of_range) Overflow();
    // Stopping before the end means a character that is no digit of the base, as in "&O18".
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) Mismatch();
    return static_cast<double>(v);
  }
  std::string_view t = s;
  bool neg = false;
  if (t.front() == '+' || t.front() == '-') {
    neg = t.front() == '-';
    t.remove_prefix(1);
    t = TrimBlanks(t);
    // One sign only: the reader below would take a second one as the number's own.
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) Mismatch();
  }
  // Only digits, one ".", and an exponent are a number; from_chars would accept "inf"/"nan".
  bool digit = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') {
      Mismatch();
    }
  }
  if (!digit) Mismatch();
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) Overflow();
  // The scan above checks characters, not their order. Texts such as "1.2.3" or "1-2" pass it and
  // are caught here, because from_chars stops before the end.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) Mismatch();
  return neg ? -v : v;
}

std::string FormatNumber(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  if (v == 0) return "0";
  // The common case, an amount: a value that is the double nearest to a decimal D of at
  // most four decimals and fifteen digits prints as D, because fifteen significant digits
  // give such a decimal back from its double (the rule below then writes D, without an
  // exponent below 1e11 and at or above 0.0001). Written here without printf.
  if (std::fabs(v) < 1e11) {
    const double n = std::nearbyint(v * 10000.0);
    if (n / 10000.0 == v) {
      const auto scaled = static_cast<int64_t>(n);
      const uint64_t u =
          scaled < 0 ? static_cast<uint64_t>(-scaled) : static_cast<uint64_t>(scaled);
      char buf[32];
      char* end = buf + sizeof buf;
      char* p = end;
      uint64_t frac = u % 10000;
      int digits = 4;
      while (frac != 0 && frac % 10 == 0) {
        frac /= 10;
        --digits;
      }
      if (frac != 0) {
        for (int i = 0; i < digits; ++i, frac /= 10) *--p = static_cast<char>('0' + frac % 10);
        *--p = '.';
      }
      uint64_t whole = u / 10000;
      do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
      } while (whole != 0);
      if (scaled < 0) *--p = '-';
      return std::string(p, static_cast<size_t>(end - p));
    }
  }
  // Fifteen significant digits as printf's "%.15G" gives them in the "C" locale (to_chars
  // keeps "." under any locale the process is given), with an upper-case exponent mark.
  char buf[40];
  auto written = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  std::string s(buf, written.ptr);
  if (size_t e = s.find('e'); e != std::string::npos) s[e] = 'E';
  // Drop trailing zeros of the fraction (and a lone "."), keep the exponent.
  size_t e = s.find('E');
  std::string mant = e == std::string::npos ? s : s.substr(0, e);
  std::string exp = e == std::string::npos ? "" : s.substr(e);
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
  }
  if (!exp.empty()) {
    // "E+05" -> "E+05" stays as the platform writes it (at least two exponent digits).
    char sign = exp.size() > 1 ? exp[1] : '+';
    std::string digits = exp.substr(2);
    while (digits.size() > 2 && digits.front() == '0') digits.erase(digits.begin());
    exp = std::string("E") + sign + digits;
  }
  return mant + exp;
}

std::string FormatDate(Date d) {
  int y, m, day, h, mi, s;
  d.ToParts(y, m, day, h, mi, s);
  char buf[40];
  // The time is omitted at midnight. ToParts has already rounded to seconds, so a serial a
  // fraction of a second before midnight shows the next day without a time.
  if (h == 0 && mi == 0 && s == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, day);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, day, h, mi, s);
  }
  return buf;
}

// Reads year, month and day in that order, then optionally a time of at least hours and minutes.
// The index i is shared with read_int, so every step continues where the last one stopped, and any
// departure raises a mismatch.
Date ParseDate(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  int parts[6] = {0, 0, 0, 0, 0, 0};
  size_t i = 0;
  auto read_int = [&](int& out, size_t min_digits, size_t max_digits) {
    size_t start = i;
    int v = 0;
    // The digit limit ends a field and also keeps v far from integer overflow.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < max_digits) {
      v = v * 10 + (s[i] - '0');
      ++i;
    }
    if (i - start < min_digits) Mismatch();
    out = v;
  };
  read_int(parts[0], 4, 4);
  if (i >= s.size() || (s[i] != '-' && s[i] != '/')) Mismatch();
  char sep = s[i++];
  read_int(parts[1], 1, 2);
  // Both separators must be the same: "2024/1/5" is accepted, "2024-1/5" is not.
  if (i >= s.size() || s[i] != sep) Mismatch();
  ++i;
  read_int(parts[2], 1, 2);
  if (i < s.size()) {
    if (s[i] != ' ' && s[i] != 'T') Mismatch();
    ++i;
    read_int(parts[3], 1, 2);
    if (i >= s.size() || s[i] != ':') Mismatch();
    ++i;
    read_int(parts[4], 2, 2);
    if (i < s.size() && s[i] == ':') {
      ++i;
      read_int(parts[5], 2, 2);
      if (i < s.size() && s[i] == '.') {  // fractions of a second are dropped
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      }
    }
    if (i != s.size()) Mismatch();
  }
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int y = parts[0], m = parts[1], d = parts[2];
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month is tested before it indexes kDays. The table allows 29 days for February, so the
  // last condition rejects that day in common years, 1900 among them. FromParts would silently
  // roll such dates over.
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) Mismatch();
  if (parts[3] > 23 || parts[4] > 59 || parts[5] > 59) Mismatch();
  // A well-formed date before the year 100 is outside the calendar.
  return CalendarDate(Date::FromParts(y, m, d, parts[3], parts[4], parts[5]).serial);
}

// Compares after conversion, so Empty equals 0 and True equals -1, while Null and text that is no
// number raise an error instead of giving false.
bool EqualsNumber(const Variant& v, double number) { return v.to_r8() == number; }

std::string TypeName(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::I2:
      return "Integer";
    case VarType::I4:
      return "Long";
    case VarType::R4:
      return "Single";
    case VarType::R8:
      return "Double";
    case VarType::Currency:
      return "Currency";
    case VarType::Date:
      return "Date";
    case VarType::String:
      return "String";
    case VarType::Error:
      return "Error";
    case VarType::Bool:
      return "Boolean";
    case VarType::UI1:
      return "Byte";
    case VarType::ByteArray:
      return "Byte()";
    // An object reports the name of its own class, and a null reference is "Nothing".
    case VarType::Object: {
      const ObjectRef& o = *v.get_if<ObjectRef>();
      return o ? o->type_name() : "Nothing";
    }
  }
  return "Unknown";
}

}  // namespace orv
