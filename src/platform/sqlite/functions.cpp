// SQL Server's collation and functions for SQLite, so that the statements the SQLite
// dialect rewrites compare and convert as SQL Server does under its default collation:
// registered on every native connection of the data layer, and built as the loadable
// extension liborvsqlite.so for the sqlite3 tool, other programs that open the database
// and the ODBC driver (its LoadExt=).
//
// It registers, for its connection only:
//  - the collation NOCASE, replacing SQLite's ASCII-only one: texts are equal when their
//    characters folded with Unicode's simple case mapping are, and trailing blanks do not
//    count (SQL Server pads the shorter text with blanks before comparing; 'abc' and
//    'abc ' are equal); unequal texts order as the database's collation setting says
//    (collation.h: pinyin order for Chinese_PRC_CI_AS). Every text column of the schema
//    and of the dialect's temporary tables carries it, so =, <, IN, joins, DISTINCT,
//    GROUP BY and ORDER BY follow it.
//  - datalength(x), orv_ndatalength(x): the bytes of a varchar value in the database's
//    code page, and of an nvarchar text.
//  - orv_addmonths(d, n): dateadd by month, clipped to the month's last day.
//  - like(pattern, value [, escape]), which SQLite calls for X LIKE Y: SQL Server's
//    patterns (% _ [set] [^set] [a-f]), case folded as above; the pattern's trailing
//    blanks count, the value's do not (SQL Server documents LIKE as the one exception
//    to blank padding). A "[" without its "]" matches nothing.
//  - orv_replace(text, find, with): replace() that finds `find` in any case.
//  - orv_int(x), orv_dec(x), orv_float(x), orv_datetime(x): the implicit conversions SQL
//    Server makes when a text meets a number or a date (the type of higher precedence
//    wins), failing with SQL Server's error where SQL Server fails. Numbers and NULL
//    pass through.
//  - orv_datetext(x): a stored datetime in SQL Server's default text style
//    ("Jan 15 2024 12:00AM"), as LIKE on a datetime column sees it.
//  - upper(x), lower(x): of every letter, as SQL Server's (SQLite's own know ASCII only).
//  - orv_version(): 1, by which the data layer checks that the extension is loaded.
//  - orv_set_params(v1, v2, ...) and orv_param(k): the data layer hands a statement's
//    parameter values over beforehand and writes orv_param(k) where the statement had
//    its k-th "?", because the ODBC driver reads the whole result of a statement with
//    parameters into memory during execution and streams only statements without them.
//    orv_set_params keeps copies of its arguments (type and value as bound) for its
//    connection until the next call and answers their number; orv_param(k) answers the
//    k-th, and fails naming k when there is none.
//  - for the data layer, outside SQL: the storage classes of the first row of the latest
//    statement that gave a row on the calling thread (orv_first_row_types below), since
//    the ODBC driver describes every expression column of a streamed result as varchar.
//    The extension watches the rows with sqlite3_trace_v2, which replaces the driver's
//    own statement trace (its TraceFile option).
//
// The same source is compiled twice: into the platform library, where RegisterFunctions
// (functions.h) gives each native connection the collation and the functions, and, with
// ORV_SQLITE_LOADABLE defined, as the loadable extension, whose entry point registers the
// same through the routines' table the loading connection hands over. Only the extension
// carries the parameter hand-over and the first-row record, which serve the ODBC driver
// alone.
#ifdef ORV_SQLITE_LOADABLE
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1
#else
#include <sqlite3.h>
#endif

#include <utf8proc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialect/tsql_values.h"
#include "platform/sqlite/arithmetic_functions.h"
#include "platform/sqlite/collation.h"
#include "platform/sqlite/functions.h"

namespace {

namespace tsql = orv::dialect::tsql;

using orv::sqlite_ext::FoldedNext;

// The collation NOCASE of one connection, in the order of its database's setting.
void DestroyComparer(void* p) { delete static_cast<orv::sqlite_ext::Comparer*>(p); }

int CompareNoCase(void* comparer, int n1, const void* v1, int n2, const void* v2) {
  return static_cast<orv::sqlite_ext::Comparer*>(comparer)->Compare(v1, n1, v2, n2);
}

void FoldInto(const unsigned char* s, int n, std::vector<int32_t>& out) {
  out.clear();
  out.reserve(static_cast<size_t>(n));
  const unsigned char* end = s + n;
  while (s < end) out.push_back(FoldedNext(s, end));
}

std::vector<int32_t> Folded(const unsigned char* s, int n) {
  std::vector<int32_t> out;
  FoldInto(s, n, out);
  return out;
}

// One element of a LIKE pattern.
struct Element {
  enum Kind { kAny, kOne, kChar, kSet } kind;
  explicit Element(Kind k, int32_t c = 0) : kind(k), ch(c) {}
  int32_t ch = 0;
  bool negated = false;
  std::vector<std::pair<int32_t, int32_t>> ranges;  // for kSet
};

// False when the pattern is malformed (a "[" without "]", an escape at the end).
bool ParsePattern(const std::vector<int32_t>& p, int32_t escape, std::vector<Element>& out) {
  for (size_t i = 0; i < p.size(); ++i) {
    int32_t c = p[i];
    if (escape >= 0 && c == escape) {
      if (i + 1 >= p.size()) return false;
      out.push_back(Element(Element::kChar, p[++i]));
    } else if (c == '%') {
      if (out.empty() || out.back().kind != Element::kAny) out.push_back(Element(Element::kAny));
    } else if (c == '_') {
      out.push_back(Element(Element::kOne));
    } else if (c == '[') {
      size_t k = i + 1;
      Element set(Element::kSet);
      if (k < p.size() && p[k] == '^') {
        set.negated = true;
        ++k;
      }
      size_t first = k;
      while (k < p.size() && (p[k] != ']' || k == first)) ++k;
      if (k >= p.size()) return false;
      for (size_t m = first; m < k; ++m) {
        if (m + 2 < k && p[m + 1] == '-') {
          set.ranges.push_back({p[m], p[m + 2]});
          m += 2;
        } else {
          set.ranges.push_back({p[m], p[m]});
        }
      }
      out.push_back(std::move(set));
      i = k;
    } else {
      out.push_back(Element(Element::kChar, c));
    }
  }
  return true;
}

bool MatchesOne(const Element& e, int32_t c) {
  switch (e.kind) {
    case Element::kOne:
      return true;
    case Element::kChar:
      return e.ch == c;
    case Element::kSet: {
      bool in = false;
      for (const auto& [lo, hi] : e.ranges) in = in || (c >= lo && c <= hi);
      return in != e.negated;
    }
    case Element::kAny:
      return false;
  }
  return false;
}

bool OnlyBlanks(const std::vector<int32_t>& v, size_t from) {
  for (size_t k = from; k < v.size(); ++k)
    if (v[k] != ' ') return false;
  return true;
}

// Wildcard matching with one backtrack point per "%"; the value's trailing blanks may be
// left over.
bool Match(const std::vector<Element>& pat, const std::vector<int32_t>& v) {
  size_t p = 0, s = 0;
  size_t star = SIZE_MAX, star_s = 0;
  while (true) {
    if (p < pat.size() && pat[p].kind == Element::kAny) {
      star = p++;
      star_s = s;
      continue;
    }
    if (p == pat.size() && OnlyBlanks(v, s)) return true;
    if (s < v.size() && p < pat.size() && MatchesOne(pat[p], v[s])) {
      ++p;
      ++s;
      continue;
    }
    if (star == SIZE_MAX || star_s >= v.size()) return false;
    p = star + 1;
    s = ++star_s;
  }
}

struct Compiled {
  int32_t escape = -1;
  bool ok = false;
  std::vector<Element> elements;
};

void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;  // NULL
  const unsigned char* pattern = sqlite3_value_text(argv[0]);
  int pattern_bytes = sqlite3_value_bytes(argv[0]);
  const unsigned char* value = sqlite3_value_text(argv[1]);
  int value_bytes = sqlite3_value_bytes(argv[1]);
  if (!pattern || !value) return;
  int32_t escape = -1;
  if (argc == 3) {
    std::vector<int32_t> e = Folded(sqlite3_value_text(argv[2]), sqlite3_value_bytes(argv[2]));
    if (e.size() != 1) {
      sqlite3_result_error(ctx, "The escape character of LIKE must be one character.", -1);
      return;
    }
    escape = e[0];
  }
  // The parsed pattern stays with the statement while the pattern argument stays the same
  // (a literal or a bound value): it is parsed once, not once per row.
  auto* compiled = static_cast<Compiled*>(sqlite3_get_auxdata(ctx, 0));
  if (!compiled || compiled->escape != escape) {
    auto fresh = std::make_unique<Compiled>();
    fresh->escape = escape;
    fresh->ok = ParsePattern(Folded(pattern, pattern_bytes), escape, fresh->elements);
    compiled = fresh.get();
    sqlite3_set_auxdata(ctx, 0, fresh.release(), [](void* p) { delete static_cast<Compiled*>(p); });
    // SQLite may drop the data at once; it is read back on the next row.
    if (sqlite3_get_auxdata(ctx, 0) != compiled) {
      Compiled local;
      local.ok = ParsePattern(Folded(pattern, pattern_bytes), escape, local.elements);
      thread_local std::vector<int32_t> folded;
      FoldInto(value, value_bytes, folded);
      sqlite3_result_int(ctx, local.ok && Match(local.elements, folded) ? 1 : 0);
      return;
    }
  }
  thread_local std::vector<int32_t> folded;
  FoldInto(value, value_bytes, folded);
  sqlite3_result_int(ctx, compiled->ok && Match(compiled->elements, folded) ? 1 : 0);
}

void ReplaceFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  for (int i = 0; i < 3; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;
  const unsigned char* text = sqlite3_value_text(argv[0]);
  int text_bytes = sqlite3_value_bytes(argv[0]);
  const unsigned char* find = sqlite3_value_text(argv[1]);
  int find_bytes = sqlite3_value_bytes(argv[1]);
  const unsigned char* with = sqlite3_value_text(argv[2]);
  int with_bytes = sqlite3_value_bytes(argv[2]);
  if (!text || !find || !with) return;
  // Character starts of the text, and its folded characters.
  std::vector<size_t> starts;
  std::vector<int32_t> chars;
  const unsigned char* p = text;
  const unsigned char* end = text + text_bytes;
  while (p < end) {
    starts.push_back(static_cast<size_t>(p - text));
    chars.push_back(FoldedNext(p, end));
  }
  starts.push_back(static_cast<size_t>(text_bytes));
  std::vector<int32_t> pattern = Folded(find, find_bytes);
  std::string out;
  if (pattern.empty()) {
    out.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(text_bytes));
  } else {
    size_t i = 0;
    while (i < chars.size()) {
      bool hit = i + pattern.size() <= chars.size() &&
                 std::equal(pattern.begin(), pattern.end(), chars.begin() + i);
      if (hit) {
        out.append(reinterpret_cast<const char*>(with), static_cast<size_t>(with_bytes));
        i += pattern.size();
      } else {
        out.append(reinterpret_cast<const char*>(text) + starts[i], starts[i + 1] - starts[i]);
        ++i;
      }
    }
  }
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// A value as an error message shows it: a control character (the character 0 above all,
// at which a reader of C strings would cut the message and its number off) as \u00XX.
std::string Shown(std::string_view value) {
  std::string out;
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// The error text of a failed conversion, with SQL Server's number.
void ConversionError(sqlite3_context* ctx, int number, const std::string& raw, const char* type) {
  const std::string value = Shown(raw);
  std::string text;
  switch (number) {
    case tsql::kIntFromText:
      text =
          "Conversion failed when converting the varchar value '" + value + "' to data type int.";
      break;
    case tsql::kIntOverflow:
      text = "The conversion of the varchar value '" + value + "' overflowed an int column.";
      break;
    case tsql::kNumericFromText:
      text = std::string("Error converting data type varchar to ") + type + ".";
      break;
    case tsql::kDateOutOfRange:
      text =
          "The conversion of a varchar data type to a datetime data type resulted in an "
          "out-of-range value.";
      break;
    default:
      text = "Conversion failed when converting date and/or time from character string.";
      break;
  }
  text += " (SQL Server error " + std::to_string(number) +
          ": a text that meets a number or a date is converted to that type)";
  sqlite3_result_error(ctx, text.c_str(), -1);
}

std::string TextOf(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string();
}

void IntFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int type = sqlite3_value_type(argv[0]);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
    sqlite3_result_value(ctx, argv[0]);
    return;
  }
  std::string text = TextOf(argv[0]);
  int64_t v = 0;
  int rc = tsql::ReadInt(text, v);
  if (rc) return ConversionError(ctx, rc, text, "int");
  sqlite3_result_int64(ctx, v);
}

void NumberFunction(sqlite3_context* ctx, sqlite3_value* arg, bool exponent) {
  int type = sqlite3_value_type(arg);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
    sqlite3_result_value(ctx, arg);
    return;
  }
  std::string text = TextOf(arg);
  double v = 0;
  int rc = tsql::ReadNumber(text, exponent, v);
  if (rc) return ConversionError(ctx, rc, text, exponent ? "float" : "numeric");
  sqlite3_result_double(ctx, v);
}

void DecFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  NumberFunction(ctx, argv[0], false);
}

void FloatFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  NumberFunction(ctx, argv[0], true);
}

void DateTimeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) return;
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
    // A number is a count of days since 1900-01-01.
    sqlite3_result_value(ctx, argv[0]);
    return;
  }
  std::string text = TextOf(argv[0]);
  std::string out;
  int rc = tsql::ReadDateTime(text, out);
  if (rc) return ConversionError(ctx, rc, text, "datetime");
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void DateTextFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_value(ctx, argv[0]);
    return;
  }
  std::string out = tsql::DefaultStyleText(TextOf(argv[0]));
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// orv_addmonths(d, n): dateadd by month (by quarter and year as 3 and 12 months) as SQL
// Server adds: the day of the month stays, clipped to the last day of the month the date
// lands in; the time of day stays. A text is read as a datetime first (241, 242 where it
// is none); a date past the year 9999 or before 1753 fails with 517.
void AddMonthsFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return;
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_error(ctx, "dateadd by month takes a datetime.", -1);
    return;
  }
  const std::string text = TextOf(argv[0]);
  std::string stored;
  if (int rc = tsql::ReadDateTime(text, stored)) return ConversionError(ctx, rc, text, "datetime");
  // The stored form: "YYYY-MM-DD HH:MM:SS[.fff]".
  const int year = std::stoi(stored.substr(0, 4));
  const int month = std::stoi(stored.substr(5, 2));
  const int day = std::stoi(stored.substr(8, 2));
  const int64_t n = sqlite3_value_int64(argv[1]);
  const int64_t months = static_cast<int64_t>(year) * 12 + (month - 1);
  if (n > 12 * 10000 || n < -12 * 10000 || months + n < 1753 * 12 || months + n > 9999 * 12 + 11) {
    sqlite3_result_error(ctx,
                         "Adding a value to a 'datetime' column caused an overflow. (SQL Server "
                         "error 517)",
                         -1);
    return;
  }
  const int64_t total = months + n;
  const int ny = static_cast<int>(total / 12);
  const int nm = static_cast<int>(total % 12) + 1;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (ny % 4 == 0 && ny % 100 != 0) || ny % 400 == 0;
  const int last = nm == 2 && leap ? 29 : kDays[nm - 1];
  char head[16];
  std::snprintf(head, sizeof head, "%04d-%02d-%02d", ny, nm, day < last ? day : last);
  const std::string out = head + stored.substr(10);
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// upper() and lower() of every letter, not only of ASCII ones; other characters stay.
void CaseFunction(sqlite3_context* ctx, sqlite3_value* arg, bool upper) {
  if (sqlite3_value_type(arg) == SQLITE_NULL) return;
  const unsigned char* p = sqlite3_value_text(arg);
  if (!p) return;
  const unsigned char* end = p + sqlite3_value_bytes(arg);
  std::string out;
  out.reserve(static_cast<size_t>(end - p));
  while (p < end) {
    if (*p < 0x80) {
      char c = static_cast<char>(*p++);
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      out += c;
      continue;
    }
    int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, end - p, &cp);
    if (n <= 0) {
      out += static_cast<char>(*p++);
      continue;
    }
    p += n;
    utf8proc_uint8_t buf[8];
    utf8proc_ssize_t w =
        utf8proc_encode_char(upper ? utf8proc_toupper(cp) : utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(w));
  }
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void UpperFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  CaseFunction(ctx, argv[0], true);
}

void LowerFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  CaseFunction(ctx, argv[0], false);
}

void VersionFunction(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 1); }

// orv_version() of a connection whose database's collation could not be set up: it fails
// with the reason, which the data layer reports when it checks the extension.
void DestroyText(void* p) { delete static_cast<std::string*>(p); }

void UnusableFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  const auto* why = static_cast<const std::string*>(sqlite3_user_data(ctx));
  sqlite3_result_error(ctx, why->c_str(), -1);
}

// datalength(x): the bytes of a value as SQL Server stores it: a varchar text in the
// database's code page (see VarcharBytes), an int 4, a bigint and a float 8.
void DataLengthFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto order = *static_cast<const orv::sqlite_ext::Order*>(sqlite3_user_data(ctx));
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
      return;
    case SQLITE_INTEGER: {
      const sqlite3_int64 v = sqlite3_value_int64(argv[0]);
      sqlite3_result_int(ctx, v >= INT32_MIN && v <= INT32_MAX ? 4 : 8);
      return;
    }
    case SQLITE_FLOAT:
      sqlite3_result_int(ctx, 8);
      return;
    case SQLITE_BLOB:
      sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
      return;
    default: {
      const unsigned char* text = sqlite3_value_text(argv[0]);
      const int bytes = sqlite3_value_bytes(argv[0]);
      sqlite3_result_int64(ctx, text ? orv::sqlite_ext::VarcharBytes(order, text, bytes) : 0);
    }
  }
}

// orv_ndatalength(x): the bytes of a text as nvarchar (two for each UTF-16 unit).
void NDataLengthFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  const unsigned char* p = sqlite3_value_text(argv[0]);
  if (!p) return;
  const unsigned char* const end = p + sqlite3_value_bytes(argv[0]);
  int64_t units = 0;
  while (p < end) {
    const int32_t c = FoldedNext(p, end);
    units += (c >= 0x10000 && c < orv::sqlite_ext::kStrayByte) ? 2 : 1;
  }
  sqlite3_result_int64(ctx, 2 * units);
}

// The order the database's setting names (collation.h). A database without the setting
// (no table orv_settings, no row, no database yet) follows the code-point order. A busy
// database is waited for (a writer holds its lock only while it commits); false with
// `error` when it stays busy, or the setting names a collation this extension does not
// know. Another failure to read (a file that is no database) is left to the statements
// that follow, which report it.
bool ReadOrderSetting(sqlite3* db, orv::sqlite_ext::Order& order, std::string& error) {
  order = orv::sqlite_ext::Order::kCodePoint;
  for (int attempt = 0;; ++attempt) {
    sqlite3_stmt* stmt = nullptr;
    std::string value;
    bool found = false;
    int rc = sqlite3_prepare_v2(db, orv::sqlite_ext::kSettingQuery, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) {
        found = true;
        if (const unsigned char* t = sqlite3_column_text(stmt, 0))
          value.assign(reinterpret_cast<const char*>(t),
                       static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
      }
    }
    sqlite3_finalize(stmt);
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) {
      if (attempt < 1000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      error =
          "The collation of the database cannot be read (orv_settings): the database "
          "stayed locked.";
      return false;
    }
    if (!found) return true;
    if (orv::sqlite_ext::OrderNamed(value, order)) return true;
    error = "The database asks for the collation '" + value +
            "' (orv_settings), which the data layer's SQLite extension does not know; it knows " +
            orv::sqlite_ext::kKnownCollations + ".";
    return false;
  }
}

#ifdef ORV_SQLITE_LOADABLE
// The storage classes of the first row of the latest statement that began and gave a row
// on this thread.
struct FirstRow {
  const void* pending = nullptr;  // a statement that began and has not given a row yet
  uint64_t serial = 0;            // counts the first rows recorded
  std::vector<int> types;
};

thread_local FirstRow first_row;

int WatchRows(unsigned event, void*, void* p, void* x) {
  if (event == SQLITE_TRACE_STMT) {
    // A trigger's program starting within the statement says so with a "--" text.
    const char* text = static_cast<const char*>(x);
    if (!(text && text[0] == '-' && text[1] == '-')) first_row.pending = p;
  } else if (event == SQLITE_TRACE_ROW && p == first_row.pending) {
    auto* stmt = static_cast<sqlite3_stmt*>(p);
    const int n = sqlite3_column_count(stmt);
    first_row.types.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      first_row.types[static_cast<size_t>(i)] = sqlite3_column_type(stmt, i);
    first_row.pending = nullptr;
    ++first_row.serial;
  }
  return 0;
}

// The parameter values of one connection (see orv_set_params).
struct ParameterValues {
  std::vector<sqlite3_value*> values;
  void Clear() {
    for (sqlite3_value* v : values) sqlite3_value_free(v);
    values.clear();
  }
  ~ParameterValues() { Clear(); }
};

void DestroyParameterValues(void* p) { delete static_cast<ParameterValues*>(p); }

void SetParamsFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* state = static_cast<ParameterValues*>(sqlite3_user_data(ctx));
  state->Clear();
  for (int i = 0; i < argc; ++i) {
    sqlite3_value* copy = sqlite3_value_dup(argv[i]);
    if (!copy) {
      state->Clear();
      sqlite3_result_error_nomem(ctx);
      return;
    }
    state->values.push_back(copy);
  }
  sqlite3_result_int(ctx, argc);
}

void ParamFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* state = static_cast<const ParameterValues*>(sqlite3_user_data(ctx));
  const sqlite3_int64 k = sqlite3_value_int64(argv[0]);
  if (k < 1 || static_cast<uint64_t>(k) > state->values.size()) {
    const std::string text = "No value was handed over for parameter " + std::to_string(k) + ".";
    sqlite3_result_error(ctx, text.c_str(), -1);
    return;
  }
  sqlite3_result_value(ctx, state->values[static_cast<size_t>(k - 1)]);
}

#endif  // ORV_SQLITE_LOADABLE

}  // namespace

namespace orv::sqlite {

namespace {

// Nothing may compare or index with another order than the database's: the check of the
// extension fails with the reason.
int RefuseUnknownOrder(sqlite3* db, const std::string& why, std::string* error) {
  sqlite3_create_function_v2(db, "orv_version", 0, SQLITE_UTF8, new std::string(why),
                             UnusableFunction, nullptr, nullptr, DestroyText);
  if (error) *error = why;
  return SQLITE_ERROR;
}

int RegisterInOrder(sqlite3* db, orv::sqlite_ext::Order order, std::string* error) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  // SQLite from 3.38 (3.40 here) hashes a text by its length in the Bloom filters of
  // joins, so a join through an automatic index misses texts the collation finds equal at
  // another length ('mgr ' and 'mgr'): the filters are turned off before 3.42 (the bits
  // are SQLite's SQLITE_BloomFilter and SQLITE_BloomPulldown of those versions). The
  // temporary-table join of the dialect tests shows whether a later version needs it.
  const int version = sqlite3_libversion_number();
  if (version >= 3038000 && version < 3042000)
    sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, db, 0x00080000 | 0x00100000);
  auto comparer = std::make_unique<orv::sqlite_ext::Comparer>(order);
  if (!comparer->ok()) {
    if (error) *error = "ICU's collator of the database's collation cannot be opened.";
    return SQLITE_ERROR;
  }
  int rc = sqlite3_create_collation_v2(db, "NOCASE", SQLITE_UTF8, comparer.get(), CompareNoCase,
                                       DestroyComparer);
  if (rc == SQLITE_OK) static_cast<void>(comparer.release());  // the connection owns it now
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(
        db, "datalength", 1, flags, new orv::sqlite_ext::Order(order), DataLengthFunction, nullptr,
        nullptr, [](void* p) { delete static_cast<orv::sqlite_ext::Order*>(p); });
  struct Fn {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  const Fn functions[] = {
      {"like", 2, LikeFunction},
      {"like", 3, LikeFunction},
      {"orv_replace", 3, ReplaceFunction},
      {"orv_int", 1, IntFunction},
      {"orv_dec", 1, DecFunction},
      {"orv_float", 1, FloatFunction},
      {"orv_datetime", 1, DateTimeFunction},
      {"orv_datetext", 1, DateTextFunction},
      {"orv_version", 0, VersionFunction},
      {"orv_ndatalength", 1, NDataLengthFunction},
      {"orv_addmonths", 2, AddMonthsFunction},
      {"upper", 1, UpperFunction},
      {"lower", 1, LowerFunction},
  };
  for (const Fn& f : functions) {
    if (rc != SQLITE_OK) break;
    rc = sqlite3_create_function(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) rc = RegisterArithmeticFunctions(db);
  return rc;
}

}  // namespace

int RegisterFunctions(sqlite3* db, std::string* error, orv::sqlite_ext::Order* registered) {
  orv::sqlite_ext::Order order;
  std::string why;
  if (!ReadOrderSetting(db, order, why)) return RefuseUnknownOrder(db, why, error);
  const int rc = RegisterInOrder(db, order, error);
  if (rc == SQLITE_OK && registered) *registered = order;
  return rc;
}

int RefreshFunctions(sqlite3* db, orv::sqlite_ext::Order& registered, std::string* error) {
  orv::sqlite_ext::Order order;
  std::string why;
  if (!ReadOrderSetting(db, order, why)) return RefuseUnknownOrder(db, why, error);
  if (order == registered) return SQLITE_OK;
  const int rc = RegisterInOrder(db, order, error);
  if (rc == SQLITE_OK) registered = order;
  return rc;
}

}  // namespace orv::sqlite

#ifdef ORV_SQLITE_LOADABLE

// The storage classes (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB,
// SQLITE_NULL) of the first row of the latest statement that gave a row on the calling
// thread, into types[0 .. capacity); `serial` gets a number that grows with each such
// row recorded. Returns the row's number of columns (0 before any row).
extern "C" __attribute__((visibility("default"))) int orv_first_row_types(uint64_t* serial,
                                                                          int* types,
                                                                          int capacity) {
  *serial = first_row.serial;
  const int n = static_cast<int>(first_row.types.size());
  for (int i = 0; i < n && i < capacity; ++i) types[i] = first_row.types[static_cast<size_t>(i)];
  return n;
}

extern "C" __attribute__((visibility("default"))) int sqlite3_orvsqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
  // Every connection of every thread loads the extension; the routines' table is the
  // same for the whole process, so it is stored once (storing it again from another
  // thread would race with the calls that read it).
  static std::once_flag api_stored;
  std::call_once(api_stored, [api] { SQLITE_EXTENSION_INIT2(api); });
  std::string why;
  int rc = orv::sqlite::RegisterFunctions(db, &why);
  if (rc != SQLITE_OK) {
    if (error && !why.empty()) *error = sqlite3_mprintf("%s", why.c_str());
    return rc;
  }
  // What follows serves the ODBC driver only (see the top of this file).
  rc = sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, WatchRows, nullptr);
  if (rc != SQLITE_OK) return rc;
  // The values live as long as the connection: orv_set_params owns them and frees them
  // when it is dropped. orv_param is deterministic within one statement, for which the
  // values do not change.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  auto* params = new ParameterValues;
  rc = sqlite3_create_function_v2(db, "orv_set_params", -1, SQLITE_UTF8, params, SetParamsFunction,
                                  nullptr, nullptr, DestroyParameterValues);
  if (rc != SQLITE_OK) return rc;  // SQLite has called the destructor
  return sqlite3_create_function_v2(db, "orv_param", 1, flags, params, ParamFunction, nullptr,
                                    nullptr, nullptr);
}

#endif  // ORV_SQLITE_LOADABLE
