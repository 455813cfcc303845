// Text routines with the platform's semantics. Texts are UTF-8; "text compare" folds
// ASCII letters only (other scripts have no case to fold).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

enum class CompareMode { Binary = 0, Text = 1 };

// Removes leading and trailing space characters (U+0020) only; tabs and line breaks stay.
std::string TrimSpaces(std::string_view s);
std::string UCase(std::string_view s);
std::string LCase(std::string_view s);
// Case-insensitive equality (ASCII folding).
bool EqualsNoCase(std::string_view a, std::string_view b);

// 1-based position of `needle` in `hay` at or after 1-based `start`; 0 when absent.
// An empty needle is found at `start` (when start <= len + 1).
size_t InStr(size_t start, std::string_view hay, std::string_view needle,
             CompareMode mode = CompareMode::Binary);
inline size_t InStr(std::string_view hay, std::string_view needle,
                    CompareMode mode = CompareMode::Binary) {
  return InStr(1, hay, needle, mode);
}

// Splits at every occurrence of `delimiter`; empty pieces are kept. An empty text gives no
// piece. `limit` < 0 means no limit; with a limit the last piece holds the rest.
std::vector<std::string> Split(std::string_view text, std::string_view delimiter, int limit = -1,
                               CompareMode mode = CompareMode::Binary);

// Replaces every occurrence (binary compare).
std::string Replace(std::string_view text, std::string_view find, std::string_view with);

// The leading number of a text: blanks (spaces, tabs, line feeds) are ignored anywhere,
// "." is the only decimal separator, "&H"/"&O" prefixes give hex/octal; reading stops at
// the first character that cannot continue the number. No number gives 0.
double Val(std::string_view text);

}  // namespace orv
