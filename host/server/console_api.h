// The browser console: its pages (host/console/, installed under share/orvpains/console)
// and the JSON endpoints they call, served by `orvpains console` on loopback and by
// `orvpains serve`.
//
// The browser never sends SQL or a connection property string. It names a data source by
// its number in the list the server gives (GET /console/api/sources, names only, never a
// credential), and every statement is built on the server from typed arguments: an
// import type, year and period; a list's name; a scheme's name and entries; a statement
// builder with a payroll class id, a saved filter id and a row limit.
//
// Endpoints, under /console/api/ (all but "signin" need "Authorization: Bearer TOKEN";
// answers are JSON, a failure is {"error": {"number", "source", "description"}} with status
// 400, 401, 403, 404 or 422):
//   POST signin      {"token"}: exchanges the one-time sign-in token of `orvpains console`
//                    for a session token of this browser tab, {"session"}
//   GET  sources     {"sources": [{"id", "name"}], "local": bool}
//   GET  latest      ?source: {"year", "period"} of the latest period with amounts, or nulls
//   GET  import      ?source&type&year&period&lang: {"table", "names"} and, for a period
//                    without amounts, the component's "message"
//   GET  import.csv  the same rows as `orvpains import --format csv` writes them, byte for byte
//   GET  list        ?source&list=types|items|years|periods|pay-items|classes|filters[&name]
//   GET  schemes     ?source&importType: {"names"}
//   GET  scheme      ?source&name: {"entries": [[key, value]]}
//   POST scheme/save {"source", "name", "entries"}: {"saved"}
//   POST scheme/delete {"source", "name"}: {"deleted"}
//   POST statement   {"source", "builder", "class", "filter", "run", "limit", "lang"}:
//                    {"sql"} and, when run, {"table", "total"}
// A "table" is {"columns": [{"name", "type"}], "rows": [[...]]}, as remote calls write
// recordsets.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/server/tokens.h"
#include "host/server_config.h"
#include "host/sources.h"

namespace orvhost::server {

// One request to an endpoint, as the front read it.
struct ConsoleRequest {
  std::string method;  // "GET" or "POST"
  std::string name;    // the endpoint: the path after "/console/api/"
  std::string query;   // the query text after "?", still percent-encoded
  std::string body;
};

struct ConsoleAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// One data source of the list the browser chooses from.
struct ConsoleSource {
  std::string name;  // shown in the page: no secret
  std::string dsn;   // the property string; its language is set per request
};

// The endpoints of one console. Safe to use from many threads.
class ConsoleApi {
 public:
  explicit ConsoleApi(std::vector<ConsoleSource> sources, bool local);

  // Every endpoint, as {method, name}.
  static const std::vector<std::pair<std::string, std::string>>& Endpoints();

  // A new one-time sign-in token (48 hex digits).
  std::string NewSignInToken();
  // The session of a bearer text, given by "signin"; nothing for any other text.
  std::optional<TokenEntry> FindSession(std::string_view bearer);

  // Answers one request: "signin" for anyone, the others only with `token` (the caller's
  // checked token, which must allow the program id the endpoint calls; 401 without one).
  ConsoleAnswer Answer(const ConsoleRequest& request, const TokenEntry* token);

 private:
  ConsoleAnswer SignIn(const ConsoleRequest& request);

  std::vector<ConsoleSource> sources_;
  bool local_;
  std::mutex mu_;
  std::set<std::string> sign_in_;
  std::set<std::string> sessions_;
};

// The sources of a server's rules: each allowed SQLite file is one, named by its file name.
// (A SQL Server rule needs the caller's credentials, which the console does not ask for.)
std::vector<ConsoleSource> ConsoleSourcesOf(const std::vector<DataSourceRule>& rules);

// The directory of the pages: ORVPAINS_CONSOLE_DIR when set, else the installed
// share/orvpains/console of the library directory (the build tree has the same layout).
std::string ConsolePagesDir(const std::string& library_dir);

// Chart.js for the pages: PAGES/vendor/chart.min.js when there is one, else Debian's
// (package libjs-chart.js).
std::string ConsoleChartFile(const std::string& pages_dir);

// The addresses of the pages that the front serves as index.html (each page of the
// console has one that can be bookmarked).
const std::vector<std::string>& ConsolePageRoutes();

// The Content-Security-Policy of every page and answer: the server's own origin only, no
// inline script or style.
inline constexpr const char* kConsoleContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; font-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// `orvpains console`: the console of one property string for the local user.
struct ConsoleConfig {
  std::string dsn;          // the session's property string; it stays in this process
  std::string source_name;  // how the page names it (no secret)
  int port = 0;             // 0 lets the system choose
  std::string pages_dir;    // empty: ConsolePagesDir(library_dir)
  // Called once the server listens and its address is printed, with that address (it
  // holds the one-time sign-in token).
  std::function<void(const std::string& url)> on_ready;
};

// Serves plain HTTP on 127.0.0.1 only until SIGINT or SIGTERM, then returns 0; 1 when it
// cannot start (the reason on `err`). Prints the sign-in address as the last line of
// `out` (after the server's "serving on" line). Requests whose Host header names anything but this
// loopback address are refused (a page of another site cannot reach the console through a name that
// resolves to 127.0.0.1). Must be called before the process starts other threads.
int RunConsole(const ConsoleConfig& config, const std::string& library_dir, std::ostream& out,
               std::ostream& err);

// `orvpains serve` with the console: Serve (server.h) with the pages at "/" and the
// endpoints, signed in with the server's own tokens, on the SQLite files the server allows.
int ServeWithConsole(const ServerConfig& config, const std::string& library_dir, std::ostream& out,
                     std::ostream& err);

}  // namespace orvhost::server
