/*
 * Converts date, time and number texts to SQL Server's values, reporting failure as a returned
 * error number instead of an exception. ReadDateTime cuts the trimmed text into words, picks a
 * date form from the first words, and lets the helpers fill one Parts record. It then checks the
 * calendar and prints the zero-padded stored form, whose fixed positions DefaultStyleText later
 * reads back. ReadInt and ReadNumber stand apart and scan their text directly. The readers write
 * their output argument on success alone, so a caller must look at the returned code before using
 * it.
 */
#include "platform/dialect/tsql_values.h"

#include <locale.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace orv::dialect::tsql {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// An empty text is not a number here, which is how the callers reject missing fields such as the
// middle one of "8::30".
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// Checks neither for non-digits nor for overflow: callers must test with AllDigits first and keep
// the text short. The callers here pass at most four digits.
int ToInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Both month tables must stay in calendar order and aligned, since MonthOf turns the shared index
// into the month number.
constexpr const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr const char* kMonthNames[] = {"january",   "february", "march",    "april",
                                       "may",       "june",     "july",     "august",
                                       "september", "october",  "november", "december"};

// 1-12 for a month name or its three-letter abbreviation, else 0.
int MonthOf(std::string_view word) {
  const std::string w = Lower(word);
  for (int m = 0; m < 12; ++m) {
    // The whole word must match, so "sept" gives 0. Callers also use that 0 as "not a month".
    if (w == kMonths[m] || w == kMonthNames[m]) return m + 1;
  }
  return 0;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be known to lie in 1 to 12, because it indexes the table.
int DaysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Two-digit years: 00-49 are 2000-2049, 50-99 are 1950-1999 (the default cutoff).
int FullYear(std::string_view digits) {
  int y = ToInt(digits);
  // The digit count decides, not the value: "24" becomes 2024 and "99" becomes 1999, while "0024"
  // stays 24 and later fails the range check.
  if (digits.size() <= 2) y += y < 50 ? 2000 : 1900;
  return y;
}

// The defaults are the base date at midnight, so a time without a date lands on 1900-01-01 and an
// empty text gives "1900-01-01 00:00:00".
struct Parts {
  int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0;
};

// "8", "08:30", "8:30:15", "08:30:15.123", with "AM"/"PM" attached or as the next word.
// A bare hour needs AM or PM.
int ReadTime(std::string_view text, Parts& p) {
  std::string t = Lower(Trim(text));
  int half = 0;  // 1 AM, 2 PM
  if (t.size() >= 2 &&
      (t.compare(t.size() - 2, 2, "am") == 0 || t.compare(t.size() - 2, 2, "pm") == 0)) {
    // The marker is cut off before the split at colons, because the last field must consist of
    // digits alone.
    half = t[t.size() - 2] == 'a' ? 1 : 2;
    t.resize(t.size() - 2);
    while (!t.empty() && IsBlank(t.back())) t.pop_back();
  }
  std::vector<std::string> fields;
  std::string millis;
  size_t dot = t.find('.');
  if (dot != std::string::npos) {
    millis = t.substr(dot + 1);
    t.resize(dot);
    // A point with nothing after it is refused too, since AllDigits fails on an empty text.
    if (!AllDigits(millis) || millis.size() > 3) return kDateFromText;
  }
  size_t start = 0;
  while (true) {
    size_t colon = t.find(':', start);
    fields.push_back(
        t.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields.size() > 3) return kDateFromText;
  for (const std::string& f : fields)
    if (!AllDigits(f) || f.size() > 2) return kDateFromText;
  if (fields.size() == 1 && half == 0) return kDateFromText;
  // A fraction belongs to seconds, so "8:30.5" is refused while "8:30:15.5" is accepted.
  if (!millis.empty() && fields.size() < 3) return kDateFromText;
  p.hour = ToInt(fields[0]);
  p.minute = fields.size() > 1 ? ToInt(fields[1]) : 0;
  p.second = fields.size() > 2 ? ToInt(fields[2]) : 0;
  while (millis.size() < 3) millis += '0';
  // The fraction was padded on the right to three places, so ".5" counts as 500 milliseconds and
  // ".05" as 50.
  p.millis = ToInt(millis);
  if (half) {
    if (p.hour > 12) return kDateFromText;
    // Twelve counts as zero before the PM shift: 12 AM becomes hour 0, 12 PM becomes 0 + 12 = 12,
    // and 8 PM becomes 20.
    if (p.hour == 12) p.hour = 0;
    if (half == 2) p.hour += 12;
  }
  if (p.hour > 23 || p.minute > 59 || p.second > 59) return kDateFromText;
  return 0;
}

// One numeric date word: "20240115", "240115", "2024-01-15", "2024/1/15", "2024.01.15",
// "01/15/2024", "1-15-24".
int ReadNumericDate(std::string_view w, Parts& p) {
  if (AllDigits(w)) {
    if (w.size() == 8) {
      p.year = ToInt(w.substr(0, 4));
    } else if (w.size() == 6) {
      p.year = FullYear(w.substr(0, 2));
    } else {
      return kDateFromText;
    }
    // Month and day are taken from the end, so the same two lines serve both lengths: "20240115"
    // and "240115" both give month 01 and day 15.
    p.month = ToInt(w.substr(w.size() - 4, 2));
    p.day = ToInt(w.substr(w.size() - 2, 2));
    return 0;
  }
  char sep = 0;
  for (char c : w) {
    if (c == '-' || c == '/' || c == '.') {
      // The first separator found is the one used for splitting. A mixed form such as "2024-01/15"
      // then yields two fields instead of three and is refused.
      sep = c;
      break;
    }
  }
  if (!sep) return kDateFromText;
  std::vector<std::string_view> f;
  size_t start = 0;
  while (true) {
    size_t at = w.find(sep, start);
    f.push_back(
        w.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (f.size() != 3) return kDateFromText;
  for (std::string_view x : f)
    if (!AllDigits(x) || x.size() > 4) return kDateFromText;
  if (f[0].size() == 4) {  // year first
    if (f[1].size() > 2 || f[2].size() > 2) return kDateFromText;
    p.year = ToInt(f[0]);
    p.month = ToInt(f[1]);
    p.day = ToInt(f[2]);
  } else {  // month, day, year
    // A year of one, two or four digits passes. Month and day values are not checked here;
    // ReadDateTime does that for every date form.
    if (f[0].size() > 2 || f[1].size() > 2 || f[2].size() == 3) return kDateFromText;
    p.month = ToInt(f[0]);
    p.day = ToInt(f[1]);
    p.year = FullYear(f[2]);
  }
  return 0;
}

// Commas separate words just as blanks do, so "January 15, 2024" gives three words. The views
// point into the caller's text and must not outlive it.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (IsBlank(s[i]) || s[i] == ',')) ++i;
    size_t b = i;
    while (i < s.size() && !IsBlank(s[i]) && s[i] != ',') ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// The rest of the words from `from` on, as one time text.
std::string Rest(const std::vector<std::string_view>& words, size_t from) {
  std::string out;
  for (size_t k = from; k < words.size(); ++k) {
    // Joining with a single blank lets ReadTime see "8:30" and "PM" as one text, however they were
    // spaced.
    if (!out.empty()) out += ' ';
    out += std::string(words[k]);
  }
  return out;
}

bool StartsTime(std::string_view w) {
  if (w.find(':') != std::string_view::npos) return true;
  std::string l = Lower(w);
  return l.size() > 2 && IsDigit(l[0]) &&
         (l.compare(l.size() - 2, 2, "am") == 0 || l.compare(l.size() - 2, 2, "pm") == 0);
}

}  // namespace

int ReadDateTime(std::string_view text, std::string& out) {
  std::string_view s = Trim(text);
  Parts p;
  int rc = 0;
  std::vector<std::string_view> words = Words(s);
  if (words.empty()) {
    // An empty text is the base date.
  } else if (StartsTime(words[0])) {
    rc = ReadTime(Rest(words, 0), p);
  } else if (MonthOf(words[0])) {  // Jan 15 2024 [time]
    // The length limits keep ToInt in range and make a three-digit year a kDateFromText failure
    // rather than an out-of-range date.
    if (words.size() < 3 || !AllDigits(words[1]) || words[1].size() > 2 || !AllDigits(words[2]) ||
        words[2].size() == 3 || words[2].size() > 4)
      return kDateFromText;
    p.month = MonthOf(words[0]);
    p.day = ToInt(words[1]);
    p.year = FullYear(words[2]);
    if (words.size() > 3) rc = ReadTime(Rest(words, 3), p);
  } else if (words.size() >= 3 && AllDigits(words[0]) && MonthOf(words[1])) {  // 15 Jan 2024
    if (words[0].size() > 2 || !AllDigits(words[2]) || words[2].size() == 3 || words[2].size() > 4)
      return kDateFromText;
    p.day = ToInt(words[0]);
    p.month = MonthOf(words[1]);
    p.year = FullYear(words[2]);
    if (words.size() > 3) rc = ReadTime(Rest(words, 3), p);
  } else {
    // A numeric date is a single word, so whatever follows it is handed on as the time.
    std::string_view date = words[0];
    std::string time = Rest(words, 1);
    size_t t = date.find_first_of("Tt");
    if (t != std::string_view::npos) {  // ISO 8601: 2024-01-15T08:30:00
      if (t != 10 || !time.empty()) return kDateFromText;
      time = std::string(date.substr(t + 1));
      date = date.substr(0, t);
      if (time.empty()) return kDateFromText;
    }
    rc = ReadNumericDate(date, p);
    if (rc == 0 && !time.empty()) rc = ReadTime(time, p);
  }
  if (rc != 0) return rc;
  // The month test must come before DaysIn, which would otherwise index outside its table.
  // "02/30/2024" has a valid form but ends here with kDateOutOfRange, since DaysIn(2024, 2) is 29.
  if (p.year < 1753 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysIn(p.year, p.month))
    return kDateOutOfRange;
  char buf[40];
  if (p.millis) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second, p.millis);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
  }
  out = buf;
  return 0;
}

std::string DefaultStyleText(std::string_view stored) {
  // YYYY-MM-DD[ HH:MM[:SS[.fff]]]
  auto digits_at = [&](size_t at, size_t n) {
    // The length test comes first, so a short text gives false instead of making substr throw.
    return at + n <= stored.size() && AllDigits(stored.substr(at, n));
  };
  if (!(digits_at(0, 4) && stored.size() >= 10 && stored[4] == '-' && digits_at(5, 2) &&
        stored[7] == '-' && digits_at(8, 2)))
    return std::string(stored);
  int month = ToInt(stored.substr(5, 2));
  // The month selects a name from kNames below, so a value outside 1 to 12 returns the text as it
  // is.
  if (month < 1 || month > 12) return std::string(stored);
  int hour = 0, minute = 0;
  if (stored.size() >= 16 && digits_at(11, 2) && stored[13] == ':' && digits_at(14, 2)) {
    hour = ToInt(stored.substr(11, 2));
    minute = ToInt(stored.substr(14, 2));
  } else if (stored.size() != 10) {
    // A date alone has exactly ten characters and counts as midnight; a longer text without a
    // readable hour and minute is returned unchanged.
    return std::string(stored);
  }
  static const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Maps the 24-hour clock to 12 hours: 0 and 12 show as 12, and 20 shows as 8.
  int h12 = hour % 12 == 0 ? 12 : hour % 12;
  char buf[40];
  // The precision in "%.4s" stops after the year, which matters because a string_view need not end
  // in a null character.
  std::snprintf(buf, sizeof buf, "%s %2d %.4s %2d:%02d%s", kNames[month - 1],
                ToInt(stored.substr(8, 2)), stored.data(), h12, minute, hour < 12 ? "AM" : "PM");
  return buf;
}

int ReadInt(std::string_view text, int64_t& out) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A text that is no number fails as such, however many digits come first.
  for (char c : s)
    if (!IsDigit(c)) return kIntFromText;
  int64_t v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    // Testing after every digit keeps the 64-bit value from overflowing on long input. The limit
    // is one above the largest int so that "-2147483648" gets through; the unsigned form is caught
    // after the sign is applied.
    if (v > 2147483648LL) return kIntOverflow;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return kIntOverflow;
  out = v;
  return 0;
}

int ReadNumber(std::string_view text, bool exponent, double& out) {
  std::string_view s = Trim(text);
  if (s.empty()) {
    if (!exponent) return kNumericFromText;
    out = 0;
    return 0;
  }
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so ".5" and "5." pass while "." and
  // "-" fail.
  if (digits == 0) return kNumericFromText;
  if (exponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t e = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == e) return kNumericFromText;
  }
  // Anything left over is a failure. Without `exponent`, "1e5" stops at the "e" and is refused
  // here.
  if (i != s.size()) return kNumericFromText;
  // strtod of the "C" locale: the process may run under one with "," as the decimal
  // separator, under which plain strtod would stop at the ".".
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // The scan above has already fixed the accepted syntax, so forms that strtod would also take,
  // such as "inf" or "0x1F", do not reach it. The copy supplies the terminating null that the view
  // may lack.
  out = strtod_l(std::string(s).c_str(), nullptr, c_locale);
  return 0;
}

}  // namespace orv::dialect::tsql
