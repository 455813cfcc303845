// The `console` verb: the browser console for the local user, on loopback, signed in by
// a one-time link.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/dsn.h"
#include "host/server/network.h"
#include "host/session.h"
#include "platform/runtime/text.h"

extern char** environ;

namespace orvhost {

namespace {

const char kConsoleHelp[] =
    "Usage: orvpains console [--dsn TEXT] [--port N] [--no-open]\n"
    "\n"
    "Serves the console in the browser for this user: the import preview with its totals\n"
    "and chart, the filter schemes, the look-up lists and the payroll statements, on the\n"
    "database of the property string (by default the embedded demo database).\n"
    "It listens on 127.0.0.1 only (on a free port unless --port is given) and prints, as\n"
    "the last line of its output, the address to open: it holds a sign-in token that\n"
    "works once. The address is opened in the browser unless --no-open is given or there\n"
    "is no display. Ctrl-C (or SIGTERM) stops it.\n"
    "  --port N    the port to listen on (1-65535; default: any free one)\n"
    "  --no-open   only print the address\n";

// How the page names the database: the file or database named in the connection string
// (never a secret), else "database".
std::string SourceName(const std::string& dsn) {
  for (const DsnEntry& e : ParseDsnEntries(dsn)) {
    if (!orv::EqualsNoCase(e.key, "ConnectString")) continue;
    for (const DsnEntry& c : ParseDsnEntries(e.value)) {
      if (orv::EqualsNoCase(c.key, "Database") || orv::EqualsNoCase(c.key, "Initial Catalog")) {
        std::string name = std::filesystem::path(c.value).filename().string();
        if (!name.empty()) return name;
      }
    }
  }
  return "database";
}

// Opens the address with the desktop's opener, detached; quietly nothing without one.
void OpenInBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) {
    // xdg-open hands the address to the browser and ends; it is not left a zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }
  posix_spawn_file_actions_destroy(&actions);
}

int RunConsole(Session& s) {
  s.ExpectPositionals(0, "");
  server::ConsoleConfig config;
  if (auto port = GetBoundedInt(s.words(), "port", 1, 65535)) config.port = *port;
  config.dsn = s.Dsn();
  config.source_name = SourceName(config.dsn);
  const bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                       (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  if (!s.words().has("no-open") && display) {
    config.on_ready = [](const std::string& url) { OpenInBrowser(url); };
  }
  return server::Network(s.LibraryDir()).console(config, s.LibraryDir(), s.out(), s.err());
}

}  // namespace

Verb ConsoleVerb() {
  return {"console",
          nullptr,
          "the console in the browser, for this user on this machine",
          kConsoleHelp,
          {{"port", true, 0, false, "N"}, {"no-open", false}},
          &RunConsole};
}

}  // namespace orvhost
