// Reading the caller's connection property string inside the ledger-setup stand-in.
//
// The stand-in is a service of its own, so it carries its own small reader of the
// "Key=Value;" format (values optionally in braces) instead of using the component's.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvsuite::ledger {

// The entries of a property string, in order.
//
// Format: "Key=Value;" entries. Only the first "=" of an entry separates key and value.
// A value that begins with "{" runs to the next "}" (it may hold ";" and "="); whatever
// stands between the "}" and the next ";" is dropped; a "{" without "}" takes the rest of
// the string. Keys and values lose leading and trailing spaces (spaces only). An empty key
// ends the string; text after it is ignored.
//
// Raises 457 (duplicate key) when a key occurs twice, compared without regard to case.
std::vector<std::pair<std::string, std::string>> ParseProperties(std::string_view text);

// The value of `key` (compared without regard to case) in a property string. Raises 5 with
// a description naming the key (never the string itself) when it is missing, and 457 for a
// duplicated key.
std::string PropertyValue(std::string_view text, std::string_view key);

}  // namespace orvsuite::ledger
