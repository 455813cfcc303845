#include "host/dsn.h"

#include "platform/runtime/text.h"

namespace orvhost {

namespace {

std::string_view TrimSpaceView(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool IsPasswordKey(std::string_view key) {
  std::string k = orv::UCase(TrimSpaceView(key));
  return k == "PWD" || k.find("PASSWORD") != std::string::npos;
}

// One value of a connection string: [begin, end) of the value text inside the string, and
// the position after the entry.
struct ValueSpan {
  size_t begin, end, next;
};

// Finds the value starting at `p` (just after "="): brace-quoted with "}}" as an escaped
// brace, quoted with ' or " (a doubled quote is an escaped quote), or plain up to ";".
ValueSpan ConnectValueAt(std::string_view s, size_t p) {
  while (p < s.size() && s[p] == ' ') ++p;
  if (p < s.size() && (s[p] == '{' || s[p] == '"' || s[p] == '\'')) {
    char close = s[p] == '{' ? '}' : s[p];
    size_t q = p + 1;
    while (q < s.size()) {
      if (s[q] == close) {
        if (q + 1 < s.size() && s[q + 1] == close) {
          q += 2;
          continue;
        }
        break;
      }
      ++q;
    }
    size_t end = q < s.size() ? q + 1 : s.size();
    size_t semi = s.find(';', end);
    return {p, end, semi == std::string_view::npos ? s.size() : semi + 1};
  }
  size_t semi = s.find(';', p);
  size_t end = semi == std::string_view::npos ? s.size() : semi;
  return {p, end, semi == std::string_view::npos ? s.size() : semi + 1};
}

void CollectConnectSecrets(std::string_view s, std::vector<std::string>& out) {
  size_t p = 0;
  while (p < s.size()) {
    size_t eq = s.find('=', p);
    if (eq == std::string_view::npos) break;
    std::string_view key = s.substr(p, eq - p);
    ValueSpan v = ConnectValueAt(s, eq + 1);
    if (IsPasswordKey(key)) {
      std::string_view value = TrimSpaceView(s.substr(v.begin, v.end - v.begin));
      if (value.size() >= 2 &&
          (value.front() == '{' || value.front() == '"' || value.front() == '\'')) {
        // The bare secret as well as its quoted form.
        out.emplace_back(value.substr(1, value.size() - 2));
      }
      out.emplace_back(value);
    }
    p = v.next;
  }
}

}  // namespace

std::vector<DsnEntry> ParseDsnEntries(std::string_view s) {
  std::vector<DsnEntry> entries;
  size_t p = 0;
  for (;;) {
    std::string_view key_piece;
    size_t eq = s.find('=', p);
    if (p >= s.size()) {
      key_piece = {};
    } else if (eq == std::string_view::npos) {
      key_piece = s.substr(p);
      p = s.size();
    } else {
      key_piece = s.substr(p, eq - p);
      p = eq + 1;
    }
    while (p < s.size() && s[p] == ' ') ++p;
    DsnEntry e;
    std::string_view rest = p < s.size() ? s.substr(p) : std::string_view{};
    // A value running to the end of the string loses its trailing spaces with the rest.
    if (!rest.empty() && rest.front() == '{') {
      e.braced = true;
      size_t close = s.find('}', p + 1);
      if (close == std::string_view::npos) {
        e.value = std::string(TrimSpaceView(s.substr(p + 1)));
        p = s.size();
      } else {
        e.value = std::string(TrimSpaceView(s.substr(p + 1, close - p - 1)));
        size_t semi = s.find(';', close + 1);
        p = semi == std::string_view::npos ? s.size() : semi + 1;
      }
    } else {
      size_t semi = p < s.size() ? s.find(';', p) : std::string_view::npos;
      if (semi == std::string_view::npos) {
        e.value = std::string(TrimSpaceView(rest));
        p = s.size();
      } else {
        e.value = std::string(TrimSpaceView(s.substr(p, semi - p)));
        p = semi + 1;
      }
    }
    e.key = std::string(TrimSpaceView(key_piece));
    if (e.key.empty()) break;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string JoinDsnEntries(const std::vector<DsnEntry>& entries) {
  std::string s;
  for (const auto& e : entries) {
    bool braces = e.braced || e.value.find(';') != std::string::npos ||
                  (!e.value.empty() && (e.value.front() == '{' || e.value.front() == ' '));
    s += e.key + "=" + (braces ? "{" + e.value + "}" : e.value) + ";";
  }
  return s;
}

std::string MaskConnectString(std::string_view s) {
  std::string out;
  size_t p = 0;
  while (p < s.size()) {
    size_t eq = s.find('=', p);
    if (eq == std::string_view::npos) {
      out.append(s.substr(p));
      break;
    }
    std::string_view key = s.substr(p, eq - p);
    ValueSpan v = ConnectValueAt(s, eq + 1);
    if (IsPasswordKey(key)) {
      out.append(s.substr(p, v.begin - p));
      out += "***";
      out.append(s.substr(v.end, v.next - v.end));
    } else {
      out.append(s.substr(p, v.next - p));
    }
    p = v.next;
  }
  return out;
}

std::string MaskDsn(std::string_view dsn) {
  std::vector<DsnEntry> entries = ParseDsnEntries(dsn);
  for (auto& e : entries) {
    if (IsPasswordKey(e.key)) {
      e.value = "***";
    } else if (orv::EqualsNoCase(e.key, "ConnectString")) {
      e.value = MaskConnectString(e.value);
    }
  }
  return JoinDsnEntries(entries);
}

std::vector<std::string> DsnSecrets(std::string_view dsn) {
  std::vector<std::string> secrets;
  for (const auto& e : ParseDsnEntries(dsn)) {
    if (IsPasswordKey(e.key)) {
      secrets.push_back(e.value);
    } else if (orv::EqualsNoCase(e.key, "ConnectString")) {
      CollectConnectSecrets(e.value, secrets);
    }
  }
  // Text that the reader above drops (after a closing brace) may hold the tail of a
  // secret that itself contains "}": look at the raw string as a connection string too.
  CollectConnectSecrets(dsn, secrets);
  return secrets;
}

std::string ScrubSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    if (secret.size() < 3) continue;
    text = orv::Replace(text, secret, "***");
  }
  return text;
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
