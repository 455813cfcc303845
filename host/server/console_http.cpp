// The console on the server's front: its pages as static files, its endpoints as further
// endpoints of the server, for `orvpains console` (plain HTTP on 127.0.0.1, one-time
// sign-in) and for `orvpains serve` (the server's own tokens).
#include <memory>
#include <mutex>

#include "host/server/console_api.h"
#include "host/server/protocol.h"
#include "host/server/server.h"

namespace orvhost::server {

namespace {

// The answer of a refusal by the front itself.
HttpAnswer Refusal(int status, const std::string& description) {
  HttpAnswer a;
  a.status = status;
  a.body = ErrorBody({kAccessDenied, "orvpains console", description, {}, 0});
  return a;
}

// The names a request may give in its Host header.
struct HostNames {
  std::mutex mu;
  std::vector<std::string> names;
  bool Allows(const std::string& host) {
    std::lock_guard lock(mu);
    for (const auto& n : names) {
      if (n == host) return true;
    }
    return false;
  }
};

// The hooks that mount `api` and the pages. With `allowed_hosts`, a request to an endpoint
// whose Host header is not one of them is refused (see RunConsole).
ServeHooks ConsoleHooksFor(std::shared_ptr<ConsoleApi> api, const std::string& pages,
                           std::shared_ptr<HostNames> allowed_hosts) {
  ServeHooks hooks;
  const std::string index = pages + "/index.html";
  for (const std::string& route : ConsolePageRoutes())
    hooks.static_files.emplace_back(route, index);
  hooks.static_files.emplace_back("/console/vendor/chart.js", ConsoleChartFile(pages));
  hooks.static_routes.push_back({"/console/", pages});
  for (const auto& [method, name] : ConsoleApi::Endpoints()) {
    Endpoint e;
    e.method = method;
    e.path = "/console/api/" + name;
    e.needs_token = name != "signin";
    e.handler = [api, allowed_hosts, method = method, name = name](const HttpRequestView& req,
                                                                   const TokenEntry* token) {
      if (allowed_hosts && !allowed_hosts->Allows(req.Header("Host"))) {
        return Refusal(403, "the console answers requests to its loopback address only");
      }
      ConsoleAnswer answer = api->Answer({method, name, req.query, req.body}, token);
      HttpAnswer out;
      out.status = answer.status;
      out.content_type = answer.content_type;
      out.body = std::move(answer.body);
      out.headers = std::move(answer.headers);
      out.headers.emplace_back("Content-Security-Policy", kConsoleContentSecurityPolicy);
      return out;
    };
    hooks.endpoints.push_back(std::move(e));
  }
  return hooks;
}

}  // namespace

int RunConsole(const ConsoleConfig& config, const std::string& library_dir, std::ostream& out,
               std::ostream& err) {
  const std::string pages =
      config.pages_dir.empty() ? ConsolePagesDir(library_dir) : config.pages_dir;
  auto api = std::make_shared<ConsoleApi>(
      std::vector<ConsoleSource>{{config.source_name, config.dsn}}, true);
  // Only the console's own address may name it: a page of another site that got a name of
  // its own to resolve to 127.0.0.1 sends that name, and is refused. Known once listening.
  auto hosts = std::make_shared<HostNames>();
  ServeHooks hooks = ConsoleHooksFor(api, pages, hosts);
  // The session tokens of the browser tabs signed in by the link; nothing else (there is
  // no token file, and /v1/call reaches no data source: none is allowed).
  hooks.extra_token = [api](std::string_view bearer) { return api->FindSession(bearer); };
  hooks.on_listening = [&out, &config, api, hosts](const std::string& url) {
    const std::string authority = url.substr(url.find("://") + 3);
    {
      std::lock_guard lock(hosts->mu);
      hosts->names.push_back(authority);
      hosts->names.push_back("localhost" + authority.substr(authority.rfind(':')));
    }
    const std::string sign_in = url + "/#token=" + api->NewSignInToken();
    out << sign_in << '\n' << std::flush;
    if (config.on_ready) config.on_ready(sign_in);
  };
  ServerConfig server;
  server.host = "127.0.0.1";
  server.port = config.port;
  server.insecure_loopback = true;
  server.workers = 4;
  server.max_concurrent_calls = 16;
  server.access_log = "/dev/null";
  return Serve(server, library_dir, out, err, hooks);
}

int ServeWithConsole(const ServerConfig& config, const std::string& library_dir, std::ostream& out,
                     std::ostream& err) {
  auto api = std::make_shared<ConsoleApi>(ConsoleSourcesOf(config.allowed), false);
  return Serve(config, library_dir, out, err,
               ConsoleHooksFor(api, ConsolePagesDir(library_dir), nullptr));
}

}  // namespace orvhost::server
