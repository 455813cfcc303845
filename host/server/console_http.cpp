// The front of `orvpains console`: plain HTTP on 127.0.0.1, the pages and the console's
// endpoints, one-time sign-in.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/registration.h"
#include "host/server/console_api.h"
#include "host/server/protocol.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orvhost::server {

namespace {

constexpr const char* kJsonType = "application/json";

void SecurityHeaders(httplib::Response& res) {
  res.set_header("Content-Security-Policy", kConsoleContentSecurityPolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
}

void NotFound(httplib::Response& res, const std::string& what) {
  res.status = 404;
  res.set_content(ErrorBody({orv::err::kDataAccess, "orvpains console", what, {}, 0}), kJsonType);
}

const char* ContentType(const std::string& name) {
  const std::string ext = name.substr(name.rfind('.') + 1);
  return ext == "js"     ? "text/javascript; charset=utf-8"
         : ext == "css"  ? "text/css; charset=utf-8"
         : ext == "svg"  ? "image/svg+xml"
         : ext == "json" ? "application/json"
                         : "text/html; charset=utf-8";
}

void ServeFile(httplib::Response& res, const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return NotFound(res, "no such page: " + std::filesystem::path(path).filename().string());
  res.set_header("Cache-Control", "no-cache");
  res.set_content(std::string((std::istreambuf_iterator<char>(f)), {}), ContentType(path));
}

std::optional<TokenEntry> Bearer(ConsoleApi& api, const httplib::Request& req) {
  const std::string& auth = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (auth.size() <= kBearer.size() ||
      !orv::EqualsNoCase(std::string_view(auth).substr(0, kBearer.size()), kBearer)) {
    return std::nullopt;
  }
  return api.FindSession(orv::TrimSpaces(std::string_view(auth).substr(kBearer.size())));
}

}  // namespace

int RunConsole(const ConsoleConfig& config, const std::string& library_dir, std::ostream& out,
               std::ostream& err) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  EnsureRegistered(library_dir, err, err);
  const std::string pages = config.pages_dir.empty() ? ConsolePagesDir(library_dir) : config.pages_dir;
  ConsoleApi api({{config.source_name, config.dsn}}, true);
  httplib::Server http;
  http.new_task_queue = [] { return new httplib::ThreadPool(8); };
  http.set_tcp_nodelay(true);
  http.set_payload_max_length(1u << 20);

  const std::string index = pages + "/index.html";
  for (const std::string& route : ConsolePageRoutes()) {
    http.Get(route, [index](const httplib::Request&, httplib::Response& res) { ServeFile(res, index); });
  }
  // The pages are one flat folder of plain names: nothing outside it can be named.
  http.Get(R"(/console/([A-Za-z0-9_-]+\.(?:js|css|html|svg|json)))",
           [pages](const httplib::Request& req, httplib::Response& res) {
             ServeFile(res, pages + "/" + std::string(req.matches[1]));
           });
  const std::string chart = ConsoleChartFile(pages);
  http.Get("/console/vendor/chart.js", [chart](const httplib::Request&, httplib::Response& res) {
    ServeFile(res, chart);
  });
  for (const auto& [method, name] : ConsoleApi::Endpoints()) {
    auto handler = [&api, name = name, method = method](const httplib::Request& req,
                                                        httplib::Response& res) {
      std::optional<TokenEntry> token = Bearer(api, req);
      const std::string query = req.target.find('?') == std::string::npos
                                    ? std::string()
                                    : req.target.substr(req.target.find('?') + 1);
      ConsoleAnswer answer = api.Answer({method, name, query, req.body}, token ? &*token : nullptr);
      res.status = answer.status;
      res.set_header("Cache-Control", "no-store");
      for (const auto& [k, v] : answer.headers) res.set_header(k, v);
      res.set_content(std::move(answer.body), answer.content_type);
    };
    if (method == "GET") {
      http.Get("/console/api/" + name, handler);
    } else {
      http.Post("/console/api/" + name, handler);
    }
  }

  const std::string host = "127.0.0.1";
  int port = config.port;
  if (port == 0) {
    port = http.bind_to_any_port(host);
  } else if (!http.bind_to_port(host, port)) {
    port = -1;
  }
  if (port <= 0) {
    err << "orvpains: cannot listen on " << host << ":" << config.port << '\n';
    return 1;
  }
  // Only this address may name the server: a page of another site that got a name of its
  // own to resolve to 127.0.0.1 sends that name, and is refused.
  const std::string authority = host + ":" + std::to_string(port);
  const std::string local_name = "localhost:" + std::to_string(port);
  http.set_pre_routing_handler([authority, local_name](const httplib::Request& req,
                                                       httplib::Response& res) {
    SecurityHeaders(res);
    const std::string& h = req.get_header_value("Host");
    if (h == authority || h == local_name) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content(ErrorBody({kAccessDenied, "orvpains console",
                               "the console answers requests to " + authority + " only", {}, 0}),
                    kJsonType);
    return httplib::Server::HandlerResponse::Handled;
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) NotFound(res, res.status == 404 ? "no such page" : "the request failed");
  });
  const std::string url = "http://" + authority + "/#token=" + api.NewSignInToken();
  out << url << '\n' << std::flush;
  if (config.on_ready) config.on_ready(url);

  std::atomic<bool> stopped_by_signal{false};
  std::thread signals([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    stopped_by_signal = true;
    http.stop();
  });
  bool ok = http.listen_after_bind();
  if (!stopped_by_signal) pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  if (!ok && !stopped_by_signal) {
    err << "orvpains: the console stopped listening unexpectedly\n";
    return 1;
  }
  err << "orvpains: console stopped\n";
  return 0;
}

}  // namespace orvhost::server
