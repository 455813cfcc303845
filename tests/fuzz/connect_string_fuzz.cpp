// Connection strings: reading, translating for the ODBC driver, finding secrets and
// masking. The property checked on every input: a password, as any plausible reader of
// the string would take it, never survives masking, and is scrubbed from any message
// that echoes it. Plausible readers: ours, one that knows no quoting at all, one that
// ends a braced value at its first "}", and one that honours quotes in any string.
// And every consumer agrees with the one reading (ReadConnectString): the translation
// gives its string, that string reads back to the same target, the SQLite driver (which
// knows no quoting and matches keys as written) finds the same file in it, the server's
// allow check admits exactly a reading that names an allowed file and nothing more, and
// a string that two readers could take two ways (a key twice, a character 0) is refused.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "host/dsn.h"
#include "host/sources.h"
#include "platform/data/ado.h"
#include "platform/data/connect_string.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace {

namespace connstr = orv::ado::connstr;

std::string Trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

// Password values under a reader that splits at every ";" and takes the first "=".
void PlainReader(std::string_view s, std::vector<std::string>& out) {
  size_t i = 0;
  while (i <= s.size()) {
    size_t semi = s.find(';', i);
    if (semi == std::string_view::npos) semi = s.size();
    std::string_view part = s.substr(i, semi - i);
    if (size_t eq = part.find('='); eq != std::string_view::npos) {
      if (connstr::IsPasswordKey(Trim(part.substr(0, eq))))
        out.push_back(Trim(part.substr(eq + 1)));
    }
    i = semi + 1;
  }
}

// Password values under a reader that knows braces (and, with `quotes`, " and ') but ends
// a quoted value at its first closing character.
void FirstCloseReader(std::string_view s, bool quotes, std::vector<std::string>& out) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ';' || s[i] == ' ')) ++i;
    size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) return;
    size_t semi_before = s.find(';', i);
    if (semi_before < eq) {
      i = semi_before + 1;
      continue;
    }
    std::string key = Trim(s.substr(i, eq - i));
    size_t v = eq + 1;
    while (v < s.size() && s[v] == ' ') ++v;
    std::string value;
    size_t next;
    if (v < s.size() && (s[v] == '{' || (quotes && (s[v] == '"' || s[v] == '\'')))) {
      char close = s[v] == '{' ? '}' : s[v];
      size_t c = s.find(close, v + 1);
      if (c == std::string_view::npos) c = s.size();
      value = std::string(s.substr(v + 1, c - v - 1));
      next = s.find(';', c);
    } else {
      next = s.find(';', v);
      value = Trim(s.substr(v, (next == std::string_view::npos ? s.size() : next) - v));
    }
    if (connstr::IsPasswordKey(key)) out.push_back(value);
    if (next == std::string_view::npos) return;
    i = next + 1;
  }
}

size_t Occurrences(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
    ++n;
  return n;
}

// The text as the mask may write it back: the mask trims blanks around keys and values,
// drops the blanks and empty parts between entries (at the start and end of a braced
// ConnectString too) and joins them with one ";". So its pieces, put together, are
// pieces of this form of the string, not of the string itself.
std::string AsMaskWrites(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == ';' && (out.empty() || out.back() == ';' || out.back() == '{')) continue;
    if (c == '}' && !out.empty() && out.back() == ';') out.pop_back();
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ';') out.pop_back();
  return out;
}

// A value worth checking: long enough not to turn up by chance, written once in the
// string (so a copy in the mask can only come from it), and not made of the characters
// the mask itself writes (nor holding "*", which it writes after every key).
bool Checkable(std::string_view input, const std::string& value) {
  if (value.size() < 4) return false;
  if (value.find_first_not_of("*;= \t\r\n{}\"'") == std::string::npos) return false;
  // The mask writes "Key=***" itself: "D=***" in a value may come from "UID=***".
  if (value.find('*') != std::string::npos) return false;
  // Once only in the form the mask writes as well: "K=\tab;Password=\"=ab;Passwor\"" has
  // the quoted value once, yet the mask of its harmless first entry, "K=ab;Password=***",
  // holds the same text made of other characters of the string; so does the mask
  // "ConnectString={PWD=***}" of "ConnectString={;PWD=..." for a value "{PWD".
  return Occurrences(input, value) == 1 &&
         Occurrences(AsMaskWrites(input), AsMaskWrites(value)) == 1;
}

// Whether `value` surviving ScrubSecrets is the scrubber's documented rule at work rather
// than a missed secret: a secret shorter than three characters is left alone (it would
// garble ordinary words), so a reading that keeps the quotes of such a password
// (Password='ab' read as "'ab'") is not scrubbed either. Only the quoting characters and
// blanks at its edges may stand around the short secret.
bool ShortSecretLeftAlone(std::string_view value, const std::vector<std::string>& secrets) {
  constexpr std::string_view kEdges = " \t\r\n{}\"'";
  for (const auto& s : secrets) {
    if (s.empty() || s.size() >= 3) continue;
    // The secret may itself begin or end with a quote ("{'s}" holds the secret "'s").
    for (size_t at = value.find(s); at != std::string_view::npos; at = value.find(s, at + 1)) {
      const std::string_view before = value.substr(0, at);
      const std::string_view after = value.substr(at + s.size());
      if (before.find_first_not_of(kEdges) == std::string_view::npos &&
          after.find_first_not_of(kEdges) == std::string_view::npos)
        return true;
    }
  }
  return false;
}

// Whether scrubbing `value` with `secrets` removes it, as the host scrubs echoed texts.
bool Scrubbed(const std::string& value, const std::vector<std::string>& secrets) {
  return orvhost::ScrubSecrets(value, secrets).find(value) == std::string::npos ||
         ShortSecretLeftAlone(value, secrets);
}

// A key as the one reading compares keys: lower case, blanks at the edges dropped, runs
// of blanks inside folded.
std::string KeyForm(std::string_view key) {
  std::string out;
  for (char c : Trim(key)) {
    if (c == ' ' || c == '\t') {
      if (out.empty() || out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(static_cast<char>(orv::LCase(std::string(1, c))[0]));
    }
  }
  return out;
}

// The value of `key` as the SQLite ODBC driver finds it: parts split at every ";", the
// key matched as written (no blanks) without regard to case, the first match taken, the
// value up to the next ";".
std::optional<std::string> DriverAttribute(std::string_view s, std::string_view key) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ';') ++i;
    const size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    size_t end = s.find(';', eq);
    if (end == std::string_view::npos) end = s.size();
    if (orv::EqualsNoCase(s.substr(i, eq - i), key))
      return std::string(s.substr(eq + 1, end - eq - 1));
    i = end;
  }
  return std::nullopt;
}

// Every consumer of a connection string works from its one reading.
void CheckOneReading(std::string_view input) {
  using Kind = connstr::Target::Kind;
  std::optional<connstr::Reading> reading;
  try {
    reading = connstr::ReadConnectString(input);
  } catch (const orv::ComError& e) {
    FUZZ_CHECK(e.number() == orv::err::kDataAccess);
  }
  const connstr::Parsed parsed = connstr::Parse(input);
  if (input.find('\0') != std::string_view::npos) FUZZ_CHECK(!reading);
  for (size_t i = 0; i < parsed.entries.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (KeyForm(parsed.entries[i].key) == KeyForm(parsed.entries[j].key)) FUZZ_CHECK(!reading);
  if (!reading) return;
  const connstr::Target& t = reading->target;

  // The translation's string is the reading's.
  try {
    FUZZ_CHECK(orv::ado::ToOdbcConnectString(input) == reading->odbc);
  } catch (const orv::ComError& e) {
    // Only a missing file stops it, and only one the reading may not create.
    FUZZ_CHECK(t.kind == Kind::SqliteFile && !reading->may_create);
    FUZZ_CHECK(e.description() == connstr::MissingDatabaseText(t.given));
  }
  FUZZ_CHECK(reading->odbc.find('\0') == std::string::npos);

  // The driver's string reads back to the same target.
  if (!parsed.ole_db) {
    const connstr::Reading back = connstr::ReadConnectString(reading->odbc);
    FUZZ_CHECK(back.target.kind == t.kind);
    FUZZ_CHECK(back.target.file == t.file);
    FUZZ_CHECK(back.target.host == t.host);
    FUZZ_CHECK(back.target.port == t.port);
    FUZZ_CHECK(back.target.database == t.database);
    FUZZ_CHECK(orv::EqualsNoCase(back.target.driver, t.driver));
    FUZZ_CHECK(back.may_create == reading->may_create);
  }
  // The SQLite driver finds the resolved file, and no file is made unless asked for.
  if (t.kind == Kind::SqliteFile || t.kind == Kind::SqliteOther) {
    FUZZ_CHECK(DriverAttribute(reading->odbc, "Database") ==
               (t.kind == Kind::SqliteFile ? t.file : t.given));
    FUZZ_CHECK(DriverAttribute(reading->odbc, "NoCreat") ==
               std::string(reading->may_create ? "0" : "1"));
    for (const auto& e : reading->entries) {
      if (KeyForm(e.key) == "database" || KeyForm(e.key) == "nocreat") continue;
      if (KeyForm(e.key) == "driver") {
        FUZZ_CHECK(DriverAttribute(reading->odbc, "Driver") == t.driver);
        continue;
      }
      if (e.key.find_first_of(" \t") != std::string::npos) continue;
      FUZZ_CHECK(DriverAttribute(reading->odbc, Trim(e.key)) == e.value);
    }
  }

  // The allow check admits the string exactly when it names the allowed file and nothing
  // else; a rule is itself read by the same reader.
  if (t.kind == Kind::SqliteFile && input.find('}') == std::string_view::npos) {
    std::vector<orvhost::DataSourceRule> rules;
    try {
      rules.push_back(orvhost::ParseDataSourceRule("Driver=SQLite3;Database=" + t.file));
    } catch (const orv::ComError&) {
      return;  // a file name the rule syntax cannot carry (";", a quote, a brace)
    }
    bool credentials_only = true;
    for (const auto& e : reading->entries) {
      const std::string k = KeyForm(e.key);
      // A key that merely holds a password word ("<PWD", "Jet OLEDB:Database Password") is
      // no credential of the SQLite driver's: an option.
      if (k != "driver" && k != "database" && k != "uid" && k != "user id" && k != "pwd" &&
          k != "password")
        credentials_only = false;
    }
    const bool allowed =
        credentials_only && !t.driver_is_path && orv::EqualsNoCase(t.driver, "SQLite3");
    const std::string why =
        orvhost::CheckDataSources("ConnectString={" + std::string(input) + "};", rules, true);
    FUZZ_CHECK(why.empty() == allowed);
  }
}

ORV_FUZZ_TARGET(connect_string) {
  CheckOneReading(input);

  const connstr::Parsed parsed = connstr::Parse(input);
  const std::string mask = connstr::Mask(input);
  const std::vector<std::string> secrets = connstr::Secrets(input);

  std::vector<std::string> passwords;
  for (const auto& e : parsed.entries)
    if (connstr::IsPasswordKey(e.key)) passwords.push_back(e.value);
  PlainReader(input, passwords);
  FirstCloseReader(input, false, passwords);
  FirstCloseReader(input, true, passwords);
  for (const auto& p : passwords) {
    if (!Checkable(input, p)) continue;
    FUZZ_CHECK(mask.find(p) == std::string::npos);
    FUZZ_CHECK(Scrubbed(p, secrets));
  }

  // The translation either refuses with the data-access error, never echoing a password,
  // or gives an ODBC string that reads back unambiguously with the same password.
  try {
    const std::string odbc = orv::ado::ToOdbcConnectString(input);
    FUZZ_CHECK(parsed.ok);
    if (parsed.ole_db) {
      const connstr::Parsed back = connstr::Parse(odbc);
      FUZZ_CHECK(back.ok);
      std::string password_in, password_out;
      for (const auto& e : parsed.entries)
        if (orv::EqualsNoCase(e.key, "Password") || orv::EqualsNoCase(e.key, "PWD"))
          password_in = e.value;
      for (const auto& e : back.entries)
        if (e.key == "PWD") password_out = e.value;
      FUZZ_CHECK(password_in == password_out);
      if (!password_in.empty()) {
        // The mask of the translated string shows no password (it may show less than
        // "PWD=***" when a value written with a doubled "}" makes the rest doubtful).
        const std::string masked = connstr::Mask(odbc);
        if (password_in.size() >= 4 && Occurrences(odbc, password_in) == 1) {
          FUZZ_CHECK(masked.find(password_in) == std::string::npos);
        }
        bool found = false;
        for (const auto& s : connstr::Secrets(odbc)) found = found || s == password_in;
        FUZZ_CHECK(found);
      }
    }
  } catch (const orv::ComError& e) {
    FUZZ_CHECK(e.number() == orv::err::kDataAccess);
    for (const auto& p : passwords) {
      if (!Checkable(input, p) || e.description().find(p) == std::string::npos) continue;
      // The text may stand in the fixed wording of the message ("he conne" does): then
      // the same string with another password gives the same message.
      std::string other(input);
      other.replace(other.find(p), p.size(), "Zq9Zq9Zq9");
      std::string again;
      try {
        orv::ado::ToOdbcConnectString(other);
      } catch (const orv::ComError& e2) {
        again = e2.description();
      }
      FUZZ_CHECK(again == e.description());
    }
  }

  // The same string as the ConnectString of a property string, as the host shows it.
  if (input.find('}') == std::string_view::npos) {
    const std::string dsn = "ConnectString={" + std::string(input) + "};Language=CHS";
    const std::string masked = orvhost::MaskDsn(dsn);
    const std::vector<std::string> dsn_secrets = orvhost::DsnSecrets(dsn);
    for (const auto& p : passwords) {
      if (!Checkable(dsn, p)) continue;
      FUZZ_CHECK(masked.find(p) == std::string::npos);
      FUZZ_CHECK(Scrubbed(p, dsn_secrets));
    }
  }
}

}  // namespace
