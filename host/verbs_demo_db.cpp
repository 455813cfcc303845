// The `demo-db` verb: builds the embedded demo database, with a progress line on a
// terminal and nothing left behind when interrupted.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/demo_data.h"
#include "host/dsn.h"
#include "host/session.h"

namespace orvhost {

namespace {

// Written by the signal handler and read by the row callback of BuildDemoDatabase; 0 means that no
// signal has come.
volatile std::sig_atomic_t g_signal = 0;

// Does nothing but store the number, because a handler may interrupt the program anywhere, even
// inside an allocation or a database write.
void NoteSignal(int sig) { g_signal = sig; }

// Thrown from the row callback to unwind out of the build. Its own type lets BuildDemoDatabase
// tell an interruption from a real failure.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// Catches SIGINT, SIGTERM and SIGHUP for the length of a build, so that the build can stop
// at its next row and remove its files; restores the earlier handlers when it ends.
class InterruptGuard {
 public:
  InterruptGuard() {
    // Forgets a signal noted during an earlier build, which would stop this one at its first row.
    g_signal = 0;
    struct sigaction sa {};
    sa.sa_handler = NoteSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &sa, &old_[i]);
  }
  ~InterruptGuard() {
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
  // The earlier actions, at the same index as their signal in kSignals.
  struct sigaction old_[kCount];
};

const char kDemoHelp[] =
    "Usage: orvpains demo-db [--employees N] [--seed N] [--path FILE [--force]]\n"
    "\n"
    "Builds the embedded demo database (SQLite) at FILE, by default the one the host uses\n"
    "when no connection property string is given, replacing an existing one. N employees\n"
    "from 1 to 100000 (default 40); each brings about 570 rows over three years. On a\n"
    "terminal a progress line shows the table being written, the rows written of about\n"
    "how many, and the time left at the pace so far. An interrupted build leaves\n"
    "no file behind and keeps an earlier database. An existing FILE given with --path\n"
    "(which may be a real database) is replaced only with --force. What a killed build\n"
    "left beside FILE (FILE.building-PID of a process that no longer runs) is removed by\n"
    "the next build.\n";

int RunDemoDb(Session& s) {
  const ParsedWords& words = s.words();
  s.ExpectPositionals(0, "");
  orv::demo::DemoOptions options;
  if (auto n = GetBoundedInt(words, "employees", 1, 100000)) options.employees = *n;
  if (auto n = words.get("seed")) {
    // A negative seed wraps into the unsigned range: -1 becomes 4294967295.
    options.seed = static_cast<uint32_t>(ParseInt32(*n, "--seed"));
  }
  const std::optional<std::string> named = words.get("path");
  if (words.has("force") && !named) {
    throw UsageError(
        "--force applies with --path FILE (the default demo database is always "
        "replaced)");
  }
  std::string path = named.value_or(orv::demo::DefaultDemoDatabasePath());
  std::error_code ec;
  // If the path cannot be examined, exists() answers false through ec instead of throwing, and the
  // run goes on to the build.
  if (named && !words.has("force") && std::filesystem::exists(path, ec)) {
    throw std::runtime_error("the file " + path +
                             " exists and may be a real database; it was left as it is (give "
                             "--force to replace it)");
  }
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  // Throws or ends the process when the build fails or is interrupted, so the lines after it are
  // printed for a finished database only.
  BuildDemoDatabase(s, path, options);
  s.out() << "demo database written to " << path << " (" << options.employees << " employees)\n";
  s.out() << "use it with: --dsn '"
          << MaskDsn(orv::demo::SqliteDsn(path, words.get("lang").value_or("CHS"))) << "'\n";
  return kExitOk;
}

// "1,234,567".
std::string Grouped(int64_t n) {
  // Expects n not to be negative, as a minus sign would count as a digit. A comma goes in wherever
  // a multiple of three digits is left: for 1234567 that is before i = 1 (6 left) and i = 4 (3
  // left).
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// "45 s", "3 min 07 s", "1 h 02 min".
std::string Duration(double seconds) {
  // Rounds before the unit is chosen, so 59.6 gives "1 min 00 s" and not "60 s". 3725 gives "1 h
  // 02 min"; the odd 5 seconds are dropped.
  const int64_t s = std::llround(seconds);
  char buf[32];
  if (s < 60) {
    std::snprintf(buf, sizeof buf, "%lld s", static_cast<long long>(s));
  } else if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%lld min %02lld s", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%lld h %02lld min", static_cast<long long>(s / 3600),
                  static_cast<long long>(s % 3600 / 60));
  }
  return buf;
}

}  // namespace

std::string DemoProgressLine(std::string_view table, int64_t table_rows, int64_t done,
                             int64_t total, double elapsed) {
  std::string line = "orvpains: demo database: " + std::string(table) + ", " + Grouped(table_rows) +
                     (table == "indexes" ? " built" : " rows");
  if (table == "indexes" || total <= 0) return line;
  // The total is an estimate, and the real count may pass it; taking the larger of the two keeps
  // the percentage at 100 or below and the time left from going negative.
  const int64_t shown_total = std::max(total, done);
  line += "; " + Grouped(done) + " of about " + Grouped(shown_total) + " rows (" +
          std::to_string(done * 100 / shown_total) + "%)";
  // The rate of the first seconds says little; after that, the rows left at the rate so far.
  if (elapsed >= 2.0 && done > 0) {
    // With 5,700 of 22,800 rows after 3 seconds, the line shows 25% and 17,100 * 3 / 5,700 = 9
    // seconds left.
    const double left =
        static_cast<double>(shown_total - done) * elapsed / static_cast<double>(done);
    line += ", about " + Duration(left) + " left";
  }
  return line;
}

void BuildDemoDatabase(Session& s, const std::string& path, const orv::demo::DemoOptions& options) {
  bool show = isatty(STDERR_FILENO) && s.show_progress();
  size_t shown = 0;  // width of the progress line on the terminal
  auto clear = [&] {
    // Overwrites the progress line with blanks and returns to column one, so that the next message
    // starts on an empty line. Does nothing when no progress was shown.
    if (shown) s.err() << '\r' << std::string(shown, ' ') << '\r' << std::flush;
    shown = 0;
  };
  const int64_t total = show ? orv::demo::EstimateDemoRows(options) : 0;
  const auto start = std::chrono::steady_clock::now();
  // Rows written so far, by table (the rows of several tables may come interleaved).
  std::map<std::string, int64_t, std::less<>> written;
  int signal_number = 0;
  {
    // The guard lives in this inner block so that the earlier handlers are back before the signal
    // is raised again below.
    InterruptGuard guard;
    try {
      orv::demo::CreateDemoDatabase(path, options, [&](std::string_view table, int64_t rows) {
        // Tested before the progress check, so that a build without a progress line can be
        // interrupted too.
        if (g_signal) throw Interrupted();
        if (!show) return;
        int64_t done = 0;
        if (table != "indexes") {
          // The count replaces the table's earlier one instead of adding to it. After A 100, B 40,
          // A 120 the sum is 160, not 260.
          written[std::string(table)] = rows;
          for (const auto& [name, n] : written) done += n;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string line = DemoProgressLine(table, rows, done, total, elapsed);
        // Blanks cover the tail of a longer line written before.
        s.err() << '\r' << line << std::string(shown > line.size() ? shown - line.size() : 0, ' ')
                << std::flush;
        // Holds the widest line so far, which is what clear has to blank out.
        shown = std::max(shown, line.size());
      });
    } catch (const Interrupted&) {
      signal_number = g_signal;
    } catch (...) {
      // The line is removed before the exception travels on, so that the error text does not run
      // into it.
      clear();
      throw;
    }
    clear();
  }
  if (signal_number) {
    // Flushed here because the default action of the signal ends the process without flushing any
    // stream.
    s.err() << "orvpains: interrupted; the demo database was not written\n" << std::flush;
    // End as the signal would have ended the process, now that nothing is left behind.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    // Reached only if the raised signal did not end the process, for example because it is
    // blocked; the caller must still not take the build for a finished one.
    throw std::runtime_error("interrupted");
  }
}

Verb DemoDbVerb() {
  return {"demo-db",
          nullptr,
          "build the embedded demo database",
          kDemoHelp,
          {{"employees", true, 0, false, "N"},
           {"seed", true, 0, false, "N"},
           {"path", true, 0, false, "FILE"},
           {"force", false}},
          &RunDemoDb};
}

}  // namespace orvhost
