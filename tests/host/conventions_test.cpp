// The host behaves like other command-line database tools: versions, option and number
// checks with exit 2, quiet and verbose modes, passwords from files, and failed writes to
// standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/demo_data.h"
#include "host/host.h"
#include "host/password.h"
#include "support/host_run.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

using Outcome = orvtest::HostOutcome;

Outcome RunHost(const std::vector<std::string>& args) { return orvtest::RunHostInProcess(args); }

// The tests in this suite share one home directory and one demo database, so a test that changes
// files there, such as the registry or the per-user password file, must set them up or clean them
// away itself.
class HostConventions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { orvtest::MakeHostHome("orvhost-conv", 3, true, dir_, db_); }
  static void TearDownTestSuite() { orvtest::RemoveHostHome(dir_, db_); }
  static std::string Dsn() { return orv::demo::SqliteDsn(*db_, "CHS"); }
  // The temporary stream is closed at the end of its statement, so the text is on file before the
  // mode changes. The explicit chmod gives exactly `mode`, which creation alone would not, since
  // the umask filters it and an existing file keeps its old bits.
  static fs::path WriteFile(const std::string& name, const std::string& text, mode_t mode) {
    fs::path p = *dir_ / name;
    std::ofstream(p, std::ios::trunc) << text;
    chmod(p.c_str(), mode);
    return p;
  }

  // Null until SetUpTestSuite has run, so Dsn() and WriteFile() may be called from test bodies but
  // not from static initialisers.
  static fs::path* dir_;
  static std::string* db_;
};

fs::path* HostConventions::dir_ = nullptr;
std::string* HostConventions::db_ = nullptr;

struct OptionCase {
  std::vector<std::string> args;
  int rc;
  const char* message;  // expected in stdout (rc 0) or stderr (otherwise)
};

TEST_F(HostConventions, OptionChecksGiveUsageErrorsNamingTheOption) {
  const std::string dsn = Dsn();
  const OptionCase cases[] = {
      {{"--version"}, 0, "orvpains 1."},
      {{"-V"}, 0, "libOrvpaIns "},
      {{"import", "-V"}, 0, "orvpains 1."},
      {{"-Y"}, 2, "unknown option -Y"},
      {{"lists", "-Z", "years"}, 2, "unknown option -Z"},
      {{"import", "--colour"}, 2, "unknown option --colour"},
      {{"import", "--type", "1", "--year", "abc", "--period", "1"}, 2, "--year must be a whole"},
      {{"import", "--type", "1", "--year", "2026", "--period", "0"}, 2, "--period must be"},
      {{"import", "--type", "1", "--year", "2026", "--period", "1x"}, 2, "not \"1x\""},
      {{"import", "--type", "9", "--year", "2026", "--period", "1"}, 2, "--type must be 1, 2"},
      {{"import", "--type", "1", "--year", "99999", "--period", "1"}, 2, "from 1 to 9999"},
      {{"demo-db", "--employees", "0"}, 2, "--employees must be"},
      {{"demo-db", "--employees", "many"}, 2, "--employees must be"},
      {{"schemes", "list", "--import-type", "two"}, 2, "--import-type"},
      {{"lists", "years", "-q", "--verbose"}, 2, "--quiet or --verbose"},
      {{"lists", "years", "-q", "--quiet"}, 2, "given twice"},
      {{"lists", "years", "--dsn", dsn, "--password-file", "/nonexistent"}, 2, "names no user"},
      {{"call", "ORVPAIns.clsPaInfo", "GetYearList", "--", "-x"}, 1, ""},  // -x is a text
  };
  for (const auto& c : cases) {
    Outcome o = RunHost(c.args);
    // The length check matters for rows such as {"--version"}, which have no second argument to
    // read.
    std::string label = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(o.rc, c.rc) << label << "\n" << o.err;
    const std::string& text = c.rc == 0 ? o.out : o.err;
    // An empty message is found at position 0 of any text, so the row that gives "" tests its exit
    // code alone.
    EXPECT_NE(text.find(c.message), std::string::npos) << label << "\n" << text;
    if (c.rc == 2) {
      EXPECT_NE(o.err.find("Try 'orvpains"), std::string::npos) << label;
    }
  }
}

TEST_F(HostConventions, QuietDropsTheNotesButNotTheResult) {
  // Without a registry the run has to register again, which is what produces the notes; with one
  // left in place, an empty stderr would say nothing about -q.
  fs::remove(*dir_ / "registry");
  Outcome quiet = RunHost({"-q", "lists", "years", "--dsn", Dsn()});
  EXPECT_EQ(quiet.rc, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_NE(quiet.out.find("2026"), std::string::npos) << quiet.out;
  // Removed again because the quiet run may have put it back, and then the loud run would have
  // nothing to report.
  fs::remove(*dir_ / "registry");
  Outcome loud = RunHost({"lists", "years", "--dsn", Dsn()});
  EXPECT_NE(loud.err.find("registered"), std::string::npos) << loud.err;
}

TEST_F(HostConventions, VerboseShowsEachStatementAndItsTimeWithPasswordsMasked) {
  // The first "};" ends the braced ConnectString value, so replacing it keeps the new entry inside
  // the braces: "{...x.db};" becomes "{...x.db;PWD=Sesame-4711};".
  std::string dsn = Dsn();
  // The SQLite driver ignores a password; the host must still never show it.
  dsn.replace(dsn.find("};"), 2, ";PWD=Sesame-4711};");
  Outcome o = RunHost({"lists", "years", "--dsn", dsn, "--verbose"});
  EXPECT_EQ(o.rc, 0) << o.err;
  EXPECT_NE(o.err.find("orvpains: calling ORVPAIns.clsPaInfo.GetYearList"), std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find(" ms): "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("hr_ins_period"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("GetYearList took "), std::string::npos) << o.err;
  // The mask must be present as well as the password absent: if the connect string were not
  // printed at all, the two checks below would pass without testing any masking.
  EXPECT_NE(o.err.find("PWD=***"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("Sesame"), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find("Sesame"), std::string::npos) << o.out;
}

TEST_F(HostConventions, PasswordGoesIntoTheConnectStringThatNamesAUserAndLacksOne) {
  struct Case {
    const char* dsn;
    bool needs;
    const char* with_secret;  // the property string after WithPassword(dsn, "p;w\"x")
  };
  const Case cases[] = {
      {"ConnectString={Driver=FreeTDS;Server=h;UID=u};Language=CHS;", true, nullptr},
      {"ConnectString={Provider=SQLOLEDB;Data Source=h;User ID=u};UserName=a;", true,
       "ConnectString={Provider=SQLOLEDB;Data Source=h;User ID=u;Password=\"p;w\"\"x\"};"
       "UserName=a;"},
      {"ConnectString={Driver=FreeTDS;UID=u;PWD=old};", false, nullptr},
      {"ConnectString={Provider=SQLOLEDB;User ID=u;Password=\"\"};", false, nullptr},
      {"ConnectString={Driver=SQLite3;Database=/tmp/x.db};", false, nullptr},
      {"Language=CHS;", false, nullptr},
  };
  for (const auto& c : cases) {
    // A password key counts as present whatever its value, so both PWD=old and Password="" give
    // false; the last two rows give false because they name no user.
    EXPECT_EQ(NeedsPassword(c.dsn), c.needs) << c.dsn;
    if (c.with_secret) {
      // The Provider form quotes the value and doubles a quote inside it, so p;w"x is written as
      // "p;w""x" and its semicolon does not end the entry.
      EXPECT_EQ(WithPassword(c.dsn, "p;w\"x"), c.with_secret) << c.dsn;
    }
  }
  // The Driver form writes the password bare, so a quote in the middle passes through unchanged.
  // The table leaves this row's result null because its shared password holds a semicolon, which
  // this form refuses.
  EXPECT_EQ(WithPassword(cases[0].dsn, "Sesame-4711\"x"),
            "ConnectString={Driver=FreeTDS;Server=h;UID=u;PWD=Sesame-4711\"x};Language=CHS;");
  // Unquoted, these characters would end or reshape the entry, so they are refused, as are a
  // leading space, a line break and an empty password.
  for (const char* bad : {"a}b", "a;b", "a{b", " ab", "a\nb", ""}) {
    EXPECT_THROW(WithPassword(cases[0].dsn, bad), std::runtime_error) << bad;
  }
}

TEST_F(HostConventions, PasswordFilesMustBePrivate) {
  fs::path open_file = WriteFile("open-password", "Sesame-4711\n", 0644);
  // Only the first line counts, and its CR LF ending is stripped, so a file saved with Windows
  // line endings yields the same password.
  fs::path private_file = WriteFile("private-password", "Sesame-4711\r\nsecond line\n", 0600);
  EXPECT_EQ(ReadPasswordFile(private_file.string()), "Sesame-4711");
  // Caught by hand rather than with EXPECT_THROW because the message is checked too: it must name
  // the mode, 0644, and must not repeat the file's content.
  try {
    ReadPasswordFile(open_file.string());
    ADD_FAILURE() << "a password file others can read was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("0644"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("Sesame"), std::string::npos) << e.what();
  }
  // The per-user file: used when private, ignored with a warning when not.
  const std::string dsn = "ConnectString={Driver=FreeTDS;Server=h;UID=u};";
  fs::create_directories(*dir_ / "config" / "orvpains");
  fs::path user_file = *dir_ / "config" / "orvpains" / "password";
  fs::copy_file(private_file, user_file, fs::copy_options::overwrite_existing);
  chmod(user_file.c_str(), 0600);
  std::ostringstream note;
  // With nullopt no password file is named, so the per-user file supplies the password.
  PasswordChoice chosen = SupplyPassword(dsn, std::nullopt, note);
  EXPECT_EQ(chosen.password, "Sesame-4711");
  EXPECT_NE(chosen.dsn.find("PWD=Sesame-4711}"), std::string::npos) << chosen.dsn;
  // Group read alone is enough to rule the file out. Unlike the direct read above, this does not
  // throw: the property string comes back unchanged with an empty password.
  chmod(user_file.c_str(), 0640);
  chosen = SupplyPassword(dsn, std::nullopt, note);
  EXPECT_EQ(chosen.password, "");
  EXPECT_EQ(chosen.dsn, dsn);
  EXPECT_NE(note.str().find("warning: ignoring the password file"), std::string::npos);
  fs::remove(user_file);
}

// Runs the real host binary with standard output on `out_fd`; returns the exit status
// and what it wrote to stderr.
std::pair<int, std::string> RunChild(const std::vector<std::string>& args, int out_fd) {
  int err_pipe[2];
  if (pipe(err_pipe) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(err_pipe[0]);
    std::vector<char*> argv;
    std::string exe = ORV_BINARY_DIR "/bin/orvpains";
    argv.push_back(exe.data());
    // execv takes pointers to non-const char but does not modify the strings, so the cast is
    // sound.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process, and keeps the child from running on through the tests.
    _exit(127);
  }
  // While the parent holds a write end, read never reports end of file and the loop below would
  // not finish.
  close(err_pipe[1]);
  std::string err;
  char buf[4096];
  // Drained before waitpid: a child that fills the pipe blocks until someone reads, and waiting
  // for it first would deadlock.
  for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) err.append(buf, n);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is reported the way shells do, so SIGPIPE (13) would show as 141 and not be
  // mistaken for a normal exit.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), err};
}

TEST(HostOutput, AFullDiskIsAnErrorWithAMessage) {
  // On Linux this device opens normally but fails each write with ENOSPC, which gives a full disk
  // without filling one.
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  auto [rc, err] = RunChild({"--help"}, full);
  close(full);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(err.find("cannot write to standard output: No space left on device"), std::string::npos)
      << err;
}

TEST(HostOutput, AClosedPipeEndsQuietly) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);  // the reader is gone before the host writes
  // The read end was closed before the fork, so the child inherits no copy of it and its writes
  // find a pipe without a reader.
  auto [rc, err] = RunChild({"--help"}, p[1]);
  close(p[1]);
  EXPECT_EQ(rc, 0);  // the reader has what it wanted: no failure to report
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace orvhost
