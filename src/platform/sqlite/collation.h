// The case-insensitive collation NOCASE of the SQLite extension (collation.cpp).
//
// Texts are equal when their characters, folded with Unicode's simple case mapping, are
// the same once trailing blanks are cut (SQL Server pads the shorter text with blanks).
// How unequal texts order is the database's setting: the row `collation` of the table
// orv_settings (FName, FValue) names a SQL Server collation, read when the connection
// opens:
//   - Chinese_PRC_CI_AS: pinyin order (ICU's Chinese collator), case ignored, accents not;
//   - Latin1_General_CI_AS: Unicode's default order (ICU's root collator), same strength;
//   - no table or no row: the folded characters' code points (the order of databases
//     written before the setting existed, whose indexes it keeps valid).
// One comparison serves equality and order: texts equal by folding compare 0, and texts
// the collator finds equal but that fold apart order by their folded code points, so the
// order is total and an equal text always sorts next to its equals. A byte that does not
// start valid UTF-8 stands for itself, above every character; the comparison ends for
// any bytes and reads only the values' bytes.
//
// An index over a NOCASE column is ordered by the collation it was built with: a database
// whose setting changes, or that another program wrote, needs REINDEX through a
// connection that has the extension.
#pragma once

#include <utf8proc.h>

#include <cstdint>
#include <string>

namespace orv::sqlite_ext {

// What a database's setting selects.
enum class Order { kCodePoint, kChinese, kDefaultUnicode };

// The table and row of the setting, and the order a setting's value names: false for a
// value this extension does not know (the connection then fails: nothing may be compared
// or indexed with another order than the database's).
inline constexpr const char* kSettingQuery =
    "select FValue from orv_settings where FName = 'collation'";
bool OrderNamed(const std::string& value, Order& order);
// The names OrderNamed knows, for the message of an unknown one.
inline constexpr const char* kKnownCollations = "Chinese_PRC_CI_AS, Latin1_General_CI_AS";

// The byte length of a varchar text as the database's code page stores it: Chinese_PRC's
// (936: a character beyond ASCII takes two bytes), Latin1_General's (1252: one byte
// each), and UTF-8's bytes for the code-point order.
int64_t VarcharBytes(Order order, const unsigned char* text, int bytes);

// Unicode's simple case folding, approximated by lower(upper(c)): it also unites the
// forms of a letter that only lower-casing leaves apart (final sigma, the long s).
inline int32_t Fold(int32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return utf8proc_tolower(utf8proc_toupper(c));
}

// A byte that does not start valid UTF-8 stands for itself above every character.
inline constexpr int32_t kStrayByte = 0x110000;

// The next character of [p, end), folded; moves p past it (at least one byte). Reads no
// byte outside [p, end).
inline int32_t FoldedNext(const unsigned char*& p, const unsigned char* end) {
  if (*p < 0x80) return Fold(*p++);
  int32_t cp = 0;
  const utf8proc_ssize_t n = utf8proc_iterate(p, end - p, &cp);
  if (n <= 0) return kStrayByte + *p++;
  p += n;
  return Fold(cp);
}

// The comparison of one order (not for two threads at once: each connection has its own).
class Comparer {
 public:
  // `ascii_ranks` false: texts of printable ASCII too are compared by the collator (the
  // tests check that both ways agree).
  explicit Comparer(Order order, bool ascii_ranks = true);
  ~Comparer();
  Comparer(const Comparer&) = delete;
  Comparer& operator=(const Comparer&) = delete;
  // False when the collator could not be opened (no ICU data).
  bool ok() const;
  int Compare(const void* a, int na, const void* b, int nb);
  struct State;

 private:
  State* state_;
};

}  // namespace orv::sqlite_ext
