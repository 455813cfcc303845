/*
 * Decides whether a connection string opens one of the databases a server is configured to serve.
 * Configured sources and callers' strings go through the same reader and the same RuleOf, which
 * reduces a string to a rule, so two spellings of one target compare equal. ParseDataSourceRule
 * turns a configured text into such a rule and raises when it cannot; CheckDataSources does the
 * same for each ConnectString of a call, compares the results through Matches and returns the
 * refusal as text instead.
 */
#include "host/sources.h"

#include "host/dsn.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orvhost {

namespace {

using orv::EqualsNoCase;
using orv::ado::connstr::Reading;
using orv::ado::connstr::Target;

// The rule a reading names, or why it names none.
std::string RuleOf(const Reading& reading, DataSourceRule& rule) {
  // An empty result means that `rule` was filled; with a reason returned, `rule` must not be used.
  const Target& t = reading.target;
  // Tested before the kind, so a driver given as a file is refused even when the database itself
  // would be served.
  if (t.driver_is_path) return "a driver is named by its configured name, never by a file";
  switch (t.kind) {
    case Target::Kind::SqliteFile:
      rule.kind = DataSourceRule::Kind::Sqlite;
      rule.driver = t.driver;
      rule.path = t.file;
      return "";
    case Target::Kind::SqlServer:
      if (t.host.empty()) return "it names no server";
      // Rules are compared by port number, so an instance name without one could not be matched.
      if (t.port == 0) return "it names a server instance without its port";
      rule.kind = DataSourceRule::Kind::SqlServer;
      rule.driver = t.driver;
      rule.host = t.host;
      rule.port = t.port;
      // Lowered on both sides, so Matches can compare database names with a plain ==.
      rule.database = orv::LCase(t.database);
      return "";
    case Target::Kind::SqliteOther:
      return "it names no SQLite database file";
    case Target::Kind::DataSourceName:
      return "it names a data source of the driver manager (DSN=)";
    case Target::Kind::OtherDriver:
      break;
  }
  return "it names neither a SQLite file nor a SQL Server database";
}

// SQLite paths must be equal to the letter, while driver names may differ in case. A SQL Server
// rule without a database holds "" and matches only a string that names none either; it does not
// open every database of that host.
bool Matches(const DataSourceRule& allowed, const DataSourceRule& wanted) {
  if (allowed.kind != wanted.kind) return false;
  if (allowed.kind == DataSourceRule::Kind::Sqlite) {
    return EqualsNoCase(allowed.driver, wanted.driver) && allowed.path == wanted.path;
  }
  // A SQL Server is reached through the driver the translation names, whatever the rule
  // was written with.
  return EqualsNoCase(wanted.driver, "FreeTDS") && allowed.host == wanted.host &&
         allowed.port == wanted.port && allowed.database == wanted.database;
}

}  // namespace

DataSourceRule ParseDataSourceRule(std::string_view text) {
  // Masked before anything is checked, so each error below can quote the text without showing a
  // password.
  const std::string shown = orv::ado::MaskConnectString(text);
  // Raises and so does not return; the code after each call relies on that.
  auto refuse = [&shown](const std::string& why) {
    orv::Raise(orv::err::kDataAccess, "orvpains serve",
               "the allowed data source \"" + shown + "\" is not usable: " + why +
                   " (give Driver=SQLite3;Database=PATH or Server=HOST;Port=N;Database=NAME)");
  };
  Reading reading;
  try {
    reading = orv::ado::connstr::ReadConnectString(text);
  } catch (const orv::ComError& e) {
    refuse(e.info().description);
  }
  // Credentials are looked for before the options, so they get a message of their own.
  for (const auto& e : reading.entries) {
    const std::string key = orv::TrimSpaces(e.key);
    if (orv::ado::connstr::IsPasswordKey(key) || EqualsNoCase(key, "UID") ||
        EqualsNoCase(key, "User ID")) {
      orv::Raise(orv::err::kDataAccess, "orvpains serve",
                 "an allowed data source names the database only (no user or password): " + shown);
    }
  }
  if (!reading.options.empty()) {
    refuse("the keyword \"" + orv::TrimSpaces(reading.options.front()) + "\" is not allowed");
  }
  DataSourceRule rule;
  if (std::string why = RuleOf(reading, rule); !why.empty()) refuse(why);
  rule.text = shown;
  return rule;
}

// Every ConnectString entry has to pass, not just the first, and the first refusal ends the check.
std::string CheckDataSources(std::string_view dsn, const std::vector<DataSourceRule>& rules,
                             bool require) {
  bool any = false;
  for (const auto& entry : ParseDsnEntries(dsn)) {
    if (!EqualsNoCase(entry.key, "ConnectString")) continue;
    any = true;
    Reading reading;
    try {
      reading = orv::ado::connstr::ReadConnectString(entry.value);
    } catch (const orv::ComError& e) {
      return "the ConnectString is refused: " + e.info().description;
    }
    // Options are refused before the target is compared, so one is not accepted even beside a
    // served database.
    if (!reading.options.empty()) {
      return "the ConnectString is refused: the keyword \"" +
             orv::TrimSpaces(reading.options.front()) +
             "\" is not allowed (a remote caller names the database only)";
    }
    DataSourceRule wanted;
    if (std::string why = RuleOf(reading, wanted); !why.empty()) {
      return "the ConnectString is refused: " + why;
    }
    // Starts as false, so an empty rule list refuses every ConnectString.
    bool allowed = false;
    for (const auto& r : rules) allowed = allowed || Matches(r, wanted);
    if (!allowed) {
      // The SQLite text gives no path. The SQL Server text repeats the host, port and database
      // read from the caller's string and tells nothing of the configured rules.
      return wanted.kind == DataSourceRule::Kind::Sqlite
                 ? "the ConnectString names a SQLite database this server does not serve"
                 : "the ConnectString names a SQL Server database (" + wanted.host + "," +
                       std::to_string(wanted.port) + ", database \"" + wanted.database +
                       "\") this server does not serve";
    }
  }
  // Without `require`, a string that has no ConnectString passes, since it names no database to
  // compare.
  if (!any && require) return "the connection property string has no ConnectString";
  return "";
}

}  // namespace orvhost
