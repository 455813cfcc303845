// Where the demo database lives and how a caller names it in a connection string.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "db/demo_build.h"
#include "db/demo_data.h"
#include "platform/runtime/error.h"

namespace orv::demo {
namespace {

[[noreturn]] void Fail(std::string description) {
  Raise(err::kInvalidCall, "orv.DemoDatabase", std::move(description));
}

// A value that travels inside a brace-quoted entry of a connection property string (and,
// for paths, as an ODBC attribute) may hold neither braces nor semicolons, and no blanks
// at its ends, which the property parser would trim away.
void CheckQuotable(std::string_view value, std::string_view what) {
  if (value.empty()) Fail(std::string(what) + " is empty");
  if (value.find_first_of(";{}") != std::string_view::npos) {
    Fail(std::string(what) + " contains ';', '{' or '}', which a connection string cannot carry");
  }
  if (value.front() == ' ' || value.back() == ' ') {
    Fail(std::string(what) + " begins or ends with a blank");
  }
}

}  // namespace

std::string DefaultDemoDatabasePath() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/orvpains/demo.db";
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;
  } else {
    Fail("cannot find the home directory for the demo database");
  }
  return home + "/.local/share/orvpains/demo.db";
}

std::string SqliteDsn(const std::string& database_path, std::string_view language) {
  CheckQuotable(language, "The language");
  return "ConnectString={" + detail::SqliteOdbcString(database_path) +
         "};DBMS Name=SQLite;DBMS Version=3;Language=" + std::string(language) +
         ";UserName=demo;UserID=1;IP=127.0.0.1;MachineName=localhost";
}

namespace detail {

std::string SqliteOdbcString(const std::string& database_path) {
  CheckQuotable(database_path, "The database path");
  return "Driver=SQLite3;Database=" + database_path;
}

}  // namespace detail
}  // namespace orv::demo
