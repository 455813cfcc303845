/*
 * Reads connect strings into DataSourceRule values and decides whether a caller's database is one
 * of the configured ones. ParseDataSourceRule takes the configured side and CheckDataSources the
 * caller's. Both go through ReadRule and differ in the key_ok predicate they pass, so paths, hosts
 * and database names are normalized alike and Matches can use plain equality. A bad configured
 * source raises a ComError, while a refusal of the caller's string comes back as text and an empty
 * string means the call may go ahead.
 */
#include "host/server/sources.h"

#include <filesystem>

#include "host/dsn.h"
#include "platform/data/ado.h"
#include "platform/data/connect_string.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orvhost::server {

namespace {

using orv::EqualsNoCase;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 0x7F become where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and accepts a missing
  // rest, so a rule may name a file not made yet. If it fails, the path is only tidied as text:
  // "/data/./x.db" becomes "/data/x.db".
  std::filesystem::path p =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? std::filesystem::absolute(path).lexically_normal().string() : p.string();
}

// Writes `port` only on success, so the caller's default survives a refusal. The five-digit limit
// keeps v below 100000, so it cannot overflow; "70000" passes the loop and is refused by the range
// check.
bool ParsePort(std::string_view text, int& port) {
  std::string t = orv::TrimSpaces(text);
  if (t.empty() || t.size() > 5) return false;
  int v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  port = v;
  return true;
}

// Reads "Key=Value" entries into a rule; `keys_ok` tells which keys may appear besides the
// ones that name the source. Returns "" or what is wrong.
std::string ReadRule(const orv::ado::connstr::Parsed& parsed, DataSourceRule& rule,
                     bool (*key_ok)(std::string_view key, DataSourceRule::Kind kind)) {
  if (!parsed.ok || parsed.entries.empty()) return "it cannot be read as Key=Value; entries";
  // The driver is settled before the other keys are read, because "database" means a file path for
  // SQLite and a database name for SQL Server. Without a Driver entry the string is taken as SQL
  // Server.
  const std::string* driver = nullptr;
  for (const auto& e : parsed.entries) {
    if (EqualsNoCase(e.key, "Driver")) driver = &e.value;
  }
  bool sqlite = driver && orv::InStr(*driver, "sqlite", orv::CompareMode::Text) != 0;
  rule.kind = sqlite ? DataSourceRule::Kind::Sqlite : DataSourceRule::Kind::SqlServer;
  bool named = false;
  for (const auto& e : parsed.entries) {
    std::string key = Lower(orv::TrimSpaces(e.key));
    if (key == "driver") continue;
    if (sqlite && key == "database") {
      if (e.value.empty()) return "it names no database file";
      rule.path = CanonicalPath(e.value);
      named = true;
    } else if (!sqlite &&
               (key == "server" || key == "data source" || key == "address" || key == "host")) {
      std::string_view v = e.value;
      if (v.size() > 4 && EqualsNoCase(v.substr(0, 4), "tcp:")) v.remove_prefix(4);
      // A port may follow the host after a comma: "tcp:DB1,1444" gives host "db1" and port 1444.
      // "DB1," is refused, since an empty port does not parse.
      if (size_t comma = v.find(','); comma != std::string_view::npos) {
        if (!ParsePort(v.substr(comma + 1), rule.port))
          return "its port is not a number from 1 to 65535";
        v = v.substr(0, comma);
      }
      rule.host = Lower(orv::TrimSpaces(v));
      if (rule.host == "." || rule.host == "(local)") rule.host = "localhost";
      named = !rule.host.empty();
    } else if (!sqlite && key == "port") {
      if (!ParsePort(e.value, rule.port)) return "its port is not a number from 1 to 65535";
    } else if (!sqlite && (key == "database" || key == "initial catalog")) {
      rule.database = Lower(orv::TrimSpaces(e.value));
    } else if (!key_ok(key, rule.kind)) {
      // One unaccepted keyword refuses the whole string, which keeps driver options out. The
      // message shows the keyword but not its value.
      return "the keyword \"" + orv::TrimSpaces(e.key) + "\" is not allowed";
    }
  }
  if (!named) return sqlite ? "it names no database file" : "it names no server";
  return "";
}

bool NoOtherKeys(std::string_view, DataSourceRule::Kind) { return false; }

// Expects the key trimmed and in lower case, as ReadRule passes it.
bool CallerKeyOk(std::string_view key, DataSourceRule::Kind kind) {
  // Credentials change who connects, not what is opened.
  if (key == "uid" || key == "pwd") return true;
  if (kind == DataSourceRule::Kind::Sqlite) return false;
  // What the translation of an OLE DB string writes, and an ODBC string may carry.
  for (const char* k : {"uid", "pwd", "tds_version", "clientcharset", "app", "wsid"}) {
    if (key == k) return true;
  }
  return false;
}

// The kind is compared first because the fields of the other kind hold only their defaults.
bool Matches(const DataSourceRule& a, const DataSourceRule& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == DataSourceRule::Kind::Sqlite) return a.path == b.path;
  return a.host == b.host && a.port == b.port && a.database == b.database;
}

}  // namespace

DataSourceRule ParseDataSourceRule(std::string_view text) {
  orv::ado::connstr::Parsed parsed = orv::ado::connstr::Parse(text);
  DataSourceRule rule;
  // Runs before ReadRule, so that credentials get this message and not the general one about a
  // keyword.
  for (const auto& e : parsed.entries) {
    if (orv::ado::connstr::IsPasswordKey(e.key) || EqualsNoCase(orv::TrimSpaces(e.key), "UID") ||
        EqualsNoCase(orv::TrimSpaces(e.key), "User ID")) {
      orv::Raise(orv::err::kDataAccess, "orvpains serve",
                 "an allowed data source names the database only (no user or password): " +
                     orv::ado::MaskConnectString(text));
    }
  }
  std::string why = ReadRule(parsed, rule, NoOtherKeys);
  if (!why.empty()) {
    orv::Raise(orv::err::kDataAccess, "orvpains serve",
               "the allowed data source \"" + orv::ado::MaskConnectString(text) +
                   "\" is not usable: " + why +
                   " (give Driver=SQLite3;Database=PATH or Server=HOST;Port=N;Database=NAME)");
  }
  rule.text = orv::ado::MaskConnectString(text);
  return rule;
}

std::string CheckDataSources(std::string_view dsn, const std::vector<DataSourceRule>& rules,
                             bool require) {
  bool any = false;
  for (const auto& entry : ParseDsnEntries(dsn)) {
    if (!EqualsNoCase(entry.key, "ConnectString")) continue;
    any = true;
    std::string odbc;
    try {
      odbc = orv::ado::ToOdbcConnectString(entry.value);
    } catch (const orv::ComError& e) {
      return "the ConnectString is refused: " + e.info().description;
    }
    // A new rule for each entry, so that no host, port or path carries over from the one before.
    DataSourceRule wanted;
    std::string why = ReadRule(orv::ado::connstr::Parse(odbc), wanted, CallerKeyOk);
    if (!why.empty()) return "the ConnectString is refused: " + why;
    bool allowed = false;
    // With no rules configured nothing matches, and each ConnectString is refused.
    for (const auto& r : rules) allowed = allowed || Matches(r, wanted);
    if (!allowed) {
      return wanted.kind == DataSourceRule::Kind::Sqlite
                 ? "the ConnectString names a SQLite database this server does not serve"
                 : "the ConnectString names a SQL Server database (" + wanted.host + "," +
                       std::to_string(wanted.port) + ", database \"" + wanted.database +
                       "\") this server does not serve";
    }
  }
  if (!any && require) return "the connection property string has no ConnectString";
  return "";
}

}  // namespace orvhost::server
