// SQL Server's readings of texts as dates and numbers, shared by the SQLite dialect's
// rewriter (for literals) and the SQLite extension of the data layer (for values met at run
// time). Pure functions of their arguments; nothing here raises.
//
// The readings follow SQL Server under its default language settings (month-day-year
// order for all-numeric dates whose year does not come first, two-digit years up to 49
// in the 2000s). The numbers in the results are SQL Server's own error numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::dialect::tsql {

// SQL Server's error numbers of the failed conversions.
inline constexpr int kDateFromText = 241;      // not a date at all
inline constexpr int kDateOutOfRange = 242;    // a date form, but no date of the calendar
inline constexpr int kIntFromText = 245;       // a text that is no whole number
inline constexpr int kIntOverflow = 248;       // a whole number outside int
inline constexpr int kNumericFromText = 8114;  // a text that is no decimal number

// The stored form of a datetime: "YYYY-MM-DD HH:MM:SS", with ".fff" only when the
// milliseconds are not zero. Reads the forms SQL Server takes for datetime: "20240115",
// "2024-01-15", "2024-1-15", "2024/01/15", "2024.01.15", "01/15/2024", "1-15-24",
// "Jan 15 2024", "15 Jan 2024", "January 15, 2024", each optionally followed by a time
// ("08:30", "8:30:15", "08:30:15.123", "8:30AM", "8 PM"), ISO 8601 with "T", or a time
// alone (a time on 1900-01-01). Leading and trailing blanks are ignored. Returns 0 and
// sets `out`, or kDateFromText / kDateOutOfRange (years 1753 to 9999, real days only).
int ReadDateTime(std::string_view text, std::string& out);

// The date of a stored form in SQL Server's default text style, as LIKE and a conversion
// to text without a style see it: "Jan 15 2024 12:00AM", the day and hour padded with a
// blank to two places ("Jan  5 2024  8:30PM"). A text that is no stored form comes back
// unchanged.
std::string DefaultStyleText(std::string_view stored);

// A text read as int: blanks around it, an optional sign, digits; an empty or all-blank
// text is 0. Returns 0 and sets `out`, kIntFromText or kIntOverflow.
int ReadInt(std::string_view text, int64_t& out);

// A text read as decimal (or, with `exponent`, as float): blanks around it, an optional
// sign, digits with an optional point (".5" and "5." included), and with `exponent` an
// "e" part; an all-blank text is 0 only for float. Returns 0 and sets `out`, or
// kNumericFromText.
int ReadNumber(std::string_view text, bool exponent, double& out);

}  // namespace orv::dialect::tsql
