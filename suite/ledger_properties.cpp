// Reading the caller's connection property string inside the ledger-setup stand-in.
#include "suite/ledger_properties.h"

#include <utility>

#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orvsuite::ledger {

namespace {

constexpr const char* kSource = "ORVBase.LedgerSetup";

// Splits `rest` at the first `delimiter`: returns the piece before it and keeps the piece
// after it; without the delimiter returns all of `rest` and leaves it empty.
std::string TakeUntil(std::string& rest, char delimiter) {
  const size_t at = rest.find(delimiter);
  if (at == std::string::npos) return std::exchange(rest, std::string());
  std::string piece = rest.substr(0, at);
  rest.erase(0, at + 1);
  return piece;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseProperties(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string rest(text);
  while (true) {
    const std::string key = orv::TrimSpaces(TakeUntil(rest, '='));
    // The value is read before the key is tested.
    rest = orv::TrimSpaces(rest);
    std::string value;
    if (!rest.empty() && rest.front() == '{') {
      rest.erase(0, 1);
      value = TakeUntil(rest, '}');
      TakeUntil(rest, ';');  // drops whatever stands between "}" and ";"
    } else {
      value = TakeUntil(rest, ';');
    }
    if (key.empty()) break;
    for (const auto& entry : entries) {
      if (orv::EqualsNoCase(entry.first, key)) orv::Raise(orv::err::kDuplicateKey, kSource);
    }
    entries.emplace_back(key, orv::TrimSpaces(value));
  }
  return entries;
}

std::string PropertyValue(std::string_view text, std::string_view key) {
  for (const auto& [stored, value] : ParseProperties(text)) {
    if (orv::EqualsNoCase(stored, key)) return value;
  }
  orv::Raise(orv::err::kInvalidCall, kSource,
             "The connection property string has no \"" + std::string(key) + "\" entry");
}

}  // namespace orvsuite::ledger
