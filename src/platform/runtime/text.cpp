/*
 * Text functions that work byte by byte and fold only the ASCII letters, whatever the locale;
 * other bytes must match exactly even in text mode. InStr and Split search through Find, which
 * tries Matches at one position after another, and EqualsNoCase is a single Matches on texts of
 * equal length. Offsets count from 0 inside and from 1 in InStr, where 0 means not found.
 */
#include "platform/runtime/text.h"

#include <charconv>
#include <cmath>

namespace orv {

namespace {
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Matches(std::string_view hay, size_t at, std::string_view needle, CompareMode mode) {
  if (at + needle.size() > hay.size()) return false;
  if (mode == CompareMode::Binary) return hay.compare(at, needle.size(), needle) == 0;
  for (size_t i = 0; i < needle.size(); ++i)
    if (Upper(hay[at + i]) != Upper(needle[i])) return false;
  return true;
}

size_t Find(std::string_view hay, std::string_view needle, size_t from, CompareMode mode) {
  // An empty needle is found where the search starts, the end of the text included: InStr with
  // start 3 on "abc" gives 3.
  if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i)
    if (Matches(hay, i, needle, mode)) return i;
  return std::string_view::npos;
}
}  // namespace

std::string TrimSpaces(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string UCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

std::string LCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Matches(a, 0, b, CompareMode::Text);
}

size_t InStr(size_t start, std::string_view hay, std::string_view needle, CompareMode mode) {
  // One past the end is a valid start, so start 4 on "abc" is searched and matches only an empty
  // needle.
  if (start < 1 || start > hay.size() + 1) return 0;
  size_t at = Find(hay, needle, start - 1, mode);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::vector<std::string> Split(std::string_view text, std::string_view delimiter, int limit,
                               CompareMode mode) {
  std::vector<std::string> out;
  if (text.empty() || limit == 0) return out;
  if (delimiter.empty()) {
    out.emplace_back(text);
    return out;
  }
  size_t from = 0;
  while (true) {
    // The last field takes the whole rest: "a,b,c" with limit 2 gives "a" and "b,c". A negative
    // limit sets no bound.
    if (limit > 0 && static_cast<int>(out.size()) == limit - 1) break;
    size_t at = Find(text, delimiter, from, mode);
    if (at == std::string_view::npos) break;
    out.emplace_back(text.substr(from, at - from));
    from = at + delimiter.size();
  }
  // Runs even when nothing is left, so "a," gives "a" and an empty field.
  out.emplace_back(text.substr(from));
  return out;
}

std::string Replace(std::string_view text, std::string_view find, std::string_view with) {
  if (find.empty()) return std::string(text);
  std::string out;
  size_t from = 0;
  while (true) {
    size_t at = text.find(find, from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(with);
    // Goes on behind the match in the source, so inserted text is not searched; replacing "a" by
    // "aa" ends after one pass.
    from = at + find.size();
  }
  out.append(text.substr(from));
  return out;
}

double Val(std::string_view text) {
  // Blanks are ignored wherever they stand, as the platform's Val does.
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  size_t i = 0;
  if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    double v = 0;
    for (i = 2; i < s.size(); ++i) {
      int d;
      char c = s[i];
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (base == 16 && Upper(c) >= 'A' && Upper(c) <= 'F') {
        d = Upper(c) - 'A' + 10;
      } else {
        break;
      }
      // Stops an octal number at 8 or 9: "&O18" gives 1.
      if (d >= base) break;
      v = v * base + d;
    }
    return v;
  }
  // Collect the longest prefix that forms a number, then parse it exactly.
  std::string num;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) num.push_back(s[i++]);
  bool seen_dot = false, any = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      num.push_back(c);
      any = true;
    } else if (c == '.' && !seen_dot) {
      num.push_back(c);
      seen_dot = true;
    } else {
      break;
    }
  }
  // A sign or a dot without a digit is no number, so "-." gives 0.
  if (!any) return 0;
  // D marks an exponent as E does: "1D2" gives 100.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    std::string e = "e";
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) e.push_back(s[j++]);
    bool edig = false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      e.push_back(s[j++]);
      edig = true;
    }
    // An exponent mark without digits is dropped, so "12e+" reads as 12.
    if (edig) num += e;
  }
  bool neg = !num.empty() && num[0] == '-';
  // from_chars does not accept a leading plus, so the sign is skipped here and a minus is applied
  // to the result.
  const char* b = num.data() + ((num[0] == '+' || num[0] == '-') ? 1 : 0);
  double v = 0;
  auto r = std::from_chars(b, num.data() + num.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
  return neg ? -v : v;
}

}  // namespace orv
