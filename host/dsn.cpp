#include "host/dsn.h"

#include <algorithm>
#include <filesystem>

#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orvhost {

namespace connstr = orv::ado::connstr;

namespace {

void AddSecrets(std::vector<std::string>& out, std::vector<std::string> found) {
  for (auto& s : found) {
    bool known = false;
    for (const auto& k : out) known = known || k == s;
    if (!known) out.push_back(std::move(s));
  }
}

}  // namespace

std::vector<DsnEntry> ParseDsnEntries(std::string_view s) { return connstr::ReadPropertyString(s); }

std::string JoinDsnEntries(const std::vector<DsnEntry>& entries) {
  return connstr::WritePropertyString(entries);
}

std::string MaskConnectString(std::string_view s) { return connstr::Mask(s); }

std::string MaskDsn(std::string_view dsn) {
  std::vector<DsnEntry> entries = ParseDsnEntries(dsn);
  for (auto& e : entries) {
    if (connstr::IsPasswordKey(e.key)) {
      e.value = "***";
    } else if (orv::EqualsNoCase(e.key, "ConnectString")) {
      e.value = connstr::Mask(e.value);
    }
    // The mask is built from pieces of the value and "***"; should it still not read back
    // as written, it is hidden whole rather than shown differently.
    if (!connstr::PropertyValueWritable(e.value)) e.value = "***";
  }
  return JoinDsnEntries(entries);
}

std::vector<std::string> DsnSecrets(std::string_view dsn) {
  std::vector<std::string> secrets;
  for (const auto& e : ParseDsnEntries(dsn)) {
    if (connstr::IsPasswordKey(e.key)) {
      AddSecrets(secrets, {e.value});
    } else if (orv::EqualsNoCase(e.key, "ConnectString")) {
      AddSecrets(secrets, connstr::Secrets(e.value));
    }
  }
  // Text that the reading above drops (after a closing brace) may hold the tail of a
  // secret that itself contains "}": read the raw string as a connection string too.
  AddSecrets(secrets, connstr::Secrets(dsn));
  std::erase(secrets, std::string());
  return secrets;
}

std::string ScrubSecrets(std::string text, const std::vector<std::string>& secrets) {
  // Longest first, so that a secret holding a shorter one goes whole.
  std::vector<std::string> ordered = secrets;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& secret : ordered) {
    if (secret.size() < 3) continue;
    text = orv::Replace(text, secret, "***");
  }
  return text;
}

std::optional<std::string> MissingSqliteDatabase(std::string_view dsn) {
  for (const auto& e : ParseDsnEntries(dsn)) {
    if (!orv::EqualsNoCase(e.key, "ConnectString")) continue;
    // The data layer's one reading of the connection string (synonyms, a key given twice,
    // the file resolved): a string it refuses is for the call to report, in its words.
    connstr::Reading reading;
    try {
      reading = connstr::ReadConnectString(e.value);
    } catch (const orv::ComError&) {
      continue;
    }
    if (auto missing = connstr::MissingDatabase(reading)) return missing;
  }
  return std::nullopt;
}

std::string WithLanguage(std::string_view dsn, std::string_view language) {
  std::vector<DsnEntry> entries = ParseDsnEntries(dsn);
  bool found = false;
  for (auto& e : entries) {
    if (orv::EqualsNoCase(e.key, "Language")) {
      e.value = std::string(language);
      e.braced = false;
      found = true;
    }
  }
  if (!found) entries.push_back({"Language", std::string(language), false});
  return JoinDsnEntries(entries);
}

}  // namespace orvhost
