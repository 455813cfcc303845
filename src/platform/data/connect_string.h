// Connection string parsing shared by the translation, the masking and Connection::Open
// (private to the data-access layer).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv::ado::connstr {

struct Entry {
  std::string key;    // as written, blanks trimmed
  std::string value;  // unquoted
};

struct Parsed {
  std::vector<Entry> entries;
  bool ok = true;  // false when a part could not be read (no "=", unclosed quote)
};

// Reads "Key=Value;" entries. Values may be brace-quoted ("{...}", "}}" inside stands for
// "}") or, for OLE DB strings, quoted with " or ' (the quote doubled inside).
Parsed Parse(std::string_view text);

// Whether a key names a password ("PWD", "Password", or any key containing "password").
bool IsPasswordKey(std::string_view key);

// The password values written in an ODBC connection string (to be hidden in messages).
std::vector<std::string> Secrets(std::string_view odbc_string);

// Writes an ODBC value, brace-quoted when it holds ";", braces or edge blanks.
std::string QuoteOdbcValue(std::string_view value);

// Replaces (or adds) the UID and PWD entries of an ODBC string; empty arguments leave the
// string's own.
std::string WithCredentials(std::string_view odbc_string, std::string_view user,
                            std::string_view password);

}  // namespace orv::ado::connstr
