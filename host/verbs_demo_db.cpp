// The `demo-db` verb: builds the embedded demo database, with a progress line on a
// terminal and nothing left behind when interrupted.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/demo_data.h"
#include "host/dsn.h"
#include "host/session.h"

namespace orvhost {

namespace {

// The number of the signal that arrived, or 0 for none. The handler writes it and the build's
// progress callback polls it; a volatile sig_atomic_t is a type that a handler may write.
volatile std::sig_atomic_t g_signal = 0;

// Only stores the number, because output, allocation and exceptions are not allowed in a signal
// handler. The build is stopped later, from its callback.
void NoteSignal(int sig) { g_signal = sig; }

// Thrown by the progress callback to unwind out of CreateDemoDatabase. Its own type lets
// BuildDemoDatabase tell an interrupt from a failed build.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// Catches SIGINT, SIGTERM and SIGHUP for the length of a build, so that the build can stop
// at its next row and remove its files; restores the earlier handlers when it ends.
class InterruptGuard {
 public:
  InterruptGuard() {
    // Cleared before the handlers are installed: a signal noted in an earlier build must not stop
    // this one, and one that arrives just after installation must not be wiped out.
    g_signal = 0;
    struct sigaction sa {};
    sa.sa_handler = NoteSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &sa, &old_[i]);
  }
  ~InterruptGuard() {
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  // A copy would restore the earlier handlers a second time, perhaps long after the build.
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
  struct sigaction old_[kCount];
};

const char kDemoHelp[] =
    "Usage: orvpains demo-db [--employees N] [--seed N] [--path FILE [--force]]\n"
    "\n"
    "Builds the embedded demo database (SQLite) at FILE, by default the one the host uses\n"
    "when no connection property string is given, replacing an existing one. N employees\n"
    "from 1 to 100000 (default 40); each brings about 570 rows over three years. On a\n"
    "terminal a progress line shows the table being written. An interrupted build leaves\n"
    "no file behind and keeps an earlier database. An existing FILE given with --path\n"
    "(which may be a real database) is replaced only with --force.\n";

int RunDemoDb(Session& s) {
  const ParsedWords& words = s.words();
  s.ExpectPositionals(0, "");
  orv::demo::DemoOptions options;
  if (auto n = GetBoundedInt(words, "employees", 1, 100000)) options.employees = *n;
  if (auto n = words.get("seed")) {
    options.seed = static_cast<uint32_t>(ParseInt32(*n, "--seed"));
  }
  const std::optional<std::string> named = words.get("path");
  std::string path = named.value_or(orv::demo::DefaultDemoDatabasePath());
  std::error_code ec;
  // Only a path named by the user is protected; the default demo database is replaced without
  // --force. The error_code overload returns false on failure instead of throwing.
  if (named && !words.has("force") && std::filesystem::exists(path, ec)) {
    throw std::runtime_error("the file " + path +
                             " exists and may be a real database; it was left as it is (give "
                             "--force to replace it)");
  }
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name such as demo.db has an empty parent, so there is no directory to create.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  BuildDemoDatabase(s, path, options);
  s.out() << "demo database written to " << path << " (" << options.employees << " employees)\n";
  s.out() << "use it with: --dsn '"
          << MaskDsn(orv::demo::SqliteDsn(path, words.get("lang").value_or("CHS"))) << "'\n";
  return kExitOk;
}

}  // namespace

void BuildDemoDatabase(Session& s, const std::string& path, const orv::demo::DemoOptions& options) {
  bool show = isatty(STDERR_FILENO) && s.show_progress();
  size_t shown = 0;  // width of the progress line on the terminal
  // Overwrites the progress line with spaces and returns the cursor to its start. Resetting the
  // width makes a second call do nothing.
  auto clear = [&] {
    if (shown) s.err() << '\r' << std::string(shown, ' ') << '\r' << std::flush;
    shown = 0;
  };
  int signal_number = 0;
  {
    // The block around the guard matters: leaving it restores the earlier handlers before the
    // signal is raised again below.
    InterruptGuard guard;
    try {
      orv::demo::CreateDemoDatabase(path, options, [&](std::string_view table, int64_t rows) {
        // Tested before the display check, so that an interrupt also stops a build that shows no
        // progress line.
        if (g_signal) throw Interrupted();
        if (!show) return;
        std::string line = "orvpains: demo database: " + std::string(table) + ", " +
                           std::to_string(rows) + " rows";
        // Spaces cover the rest of a longer earlier line: a line of 45 characters after one of 50
        // gets 5 spaces.
        s.err() << '\r' << line << std::string(shown > line.size() ? shown - line.size() : 0, ' ')
                << std::flush;
        shown = std::max(shown, line.size());
      });
    } catch (const Interrupted&) {
      signal_number = g_signal;
    } catch (...) {
      clear();
      throw;
    }
    clear();
  }
  if (signal_number) {
    s.err() << "orvpains: interrupted; the demo database was not written\n" << std::flush;
    // End as the signal would have ended the process, now that nothing is left behind.
    std::signal(signal_number, SIG_DFL);
    // With the default action restored, the parent process sees a death by signal and not an
    // ordinary exit code. The throw below is reached only if raise() returns, for instance while
    // the signal is blocked.
    std::raise(signal_number);
    throw std::runtime_error("interrupted");
  }
}

Verb DemoDbVerb() {
  return {"demo-db",
          nullptr,
          "build the embedded demo database",
          kDemoHelp,
          {{"employees", true}, {"seed", true}, {"path", true}, {"force", false}},
          &RunDemoDb};
}

}  // namespace orvhost
