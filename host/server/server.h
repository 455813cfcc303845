// `orvpains serve`: the component served over HTTPS to remote payroll clients.
//
// Each call runs as the command-line host runs it: the object created by program id, an
// object context with the class's transaction attribute around the call, late-bound by
// method name. Calls run on a fixed set of worker threads, so the per-thread state of the
// platform (error object, resource loader) is kept per worker, while the process-wide
// shared property groups are shared by all of them. The server keeps no state of its own
// between calls, so any number of servers can serve the same databases.
//
// The connections are served by a few I/O threads that never wait for a client: a slow or
// idle client holds a socket and a little memory, never a thread. Each connection must
// send its request within the configured deadlines; connections are limited in all and per
// client address; calls wait in a bounded queue; the health probe and the static files are
// answered on the I/O threads, never behind the calls.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/server/tokens.h"
#include "host/server_config.h"

namespace orvhost::server {

// A request as a further endpoint sees it (its body read whole, within max_body_bytes).
struct HttpRequestView {
  std::string method;  // "GET", "POST", ...
  std::string path;    // the target without its query
  std::string query;   // after "?", or ""
  std::string client;  // the peer's address
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  // The value of a header (name in any case), or "".
  std::string Header(std::string_view name) const;
};

// The answer of a further endpoint. Every answer also gets "X-Content-Type-Options:
// nosniff" and "Cache-Control: no-store".
struct HttpAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // further headers
};

// Static files (ServerConfig::static_dir at "/", and the routes below) are answered with
// their MIME type by extension (html, js, mjs, css, json, map, svg, png, ico, woff2, txt;
// other kinds are not served), "Content-Security-Policy" without inline script,
// "X-Content-Type-Options: nosniff" and "Referrer-Policy: no-referrer"; a path with "..",
// a hidden (dot) name, a backslash, "%" or the character 0, or a file whose resolved path
// leaves the directory, is not found (404).
//
// A further endpoint, matched by method and exact path. With `needs_token`, the bearer
// token is checked first (the token file's, or `ServeHooks::extra_token`'s) and the
// request refused with 401 without one; the handler then gets the token's entry (else
// nullptr). Handlers run on the call workers, in the same bounded queue and under the same
// time-out as calls; an exception they throw is answered 500.
struct Endpoint {
  std::string method;
  std::string path;
  bool needs_token = true;
  std::function<HttpAnswer(const HttpRequestView&, const TokenEntry* token)> handler;
};

// Static files under a path prefix: with the prefix "/console/", "/console/a/b.js" is
// DIR/a/b.js and "/console/" DIR/index.html. The same rules as for the static directory.
struct StaticRoute {
  std::string prefix;
  std::string dir;
};

// What another part of the network library adds to the server.
struct ServeHooks {
  std::vector<Endpoint> endpoints;
  std::vector<StaticRoute> static_routes;
  // Single files by exact path (e.g. a script a Debian package installs elsewhere).
  std::vector<std::pair<std::string, std::string>> static_files;
  // The entry of a bearer text that is not in the token file (session tokens), or nothing.
  // Called on the I/O threads: quick and safe from many threads.
  std::function<std::optional<TokenEntry>(std::string_view bearer)> extra_token;
  // Called once the server listens, with its address ("http://127.0.0.1:PORT").
  std::function<void(const std::string& url)> on_listening;
};

// Serves until SIGTERM or SIGINT: then new calls are refused with 503, the calls in flight
// finish and their answers are sent whole (for up to the call time-out), and the function
// returns 0. SIGHUP reads the token file again and notes the outcome on `err`. Writes one
// line "orvpains: serving on https://HOST:PORT" (http for --insecure-loopback) to `out`
// once it listens, the access log to the configured file (or `err`), and notes to `err`.
// Returns 1 when it cannot start (certificate, key, token file or port unusable, "address
// already in use" when another program listens there; the reason on `err`).
// `library_dir` is where the component libraries are registered from. Must be called
// before the process starts other threads, since it blocks the stop signals for every
// thread and takes them on the calling one.
int Serve(const ServerConfig& config, const std::string& library_dir, std::ostream& out,
          std::ostream& err);
int Serve(const ServerConfig& config, const std::string& library_dir, std::ostream& out,
          std::ostream& err, const ServeHooks& hooks);

}  // namespace orvhost::server
