// The expanded table layout (-x) and the pager: the pager is tried on a real terminal (a
// pseudo-terminal of a child process) with PAGER set to a command that keeps what it reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "db/demo_data.h"
#include "host/host.h"
#include "host/output.h"
#include "platform/data/ado.h"

namespace {

using orv::Variant;

std::shared_ptr<orv::ado::Recordset> Table() {
  auto rs = std::make_shared<orv::ado::Recordset>();
  rs->Load({{"empID", orv::ado::adInteger},
            {"InsName", orv::ado::adVarWChar},
            {"fIncome", orv::ado::adDouble}},
           {{Variant(int32_t{1002}), Variant(std::string("养老保险")), Variant(4475.01)},
            {Variant(int32_t{7}), Variant::Null(), Variant(0.5)}});
  return rs;
}

TEST(ExpandedTable, OneLinePerColumnUnderARecordRule) {
  std::ostringstream out;
  orvhost::WriteRecordset(out, *Table(), orvhost::OutputFormat::Table, nullptr, {true});
  // Names padded to the widest (7), the rule as wide as the widest line of its record
  // (CJK characters count two columns).
  EXPECT_EQ(out.str(),
            "-[ RECORD 1 ]-----\n"
            "empID   | 1002\n"
            "InsName | 养老保险\n"
            "fIncome | 4475.01\n"
            "-[ RECORD 2 ]-\n"
            "empID   | 7\n"
            "InsName | NULL\n"
            "fIncome | 0.5\n"
            "(2 rows)\n");
}

TEST(ExpandedTable, EmptyResultAndOtherFormatsUnchanged) {
  auto empty = std::make_shared<orv::ado::Recordset>();
  empty->Load({{"a", orv::ado::adInteger}}, {});
  std::ostringstream out;
  orvhost::WriteRecordset(out, *empty, orvhost::OutputFormat::Table, nullptr, {true});
  EXPECT_EQ(out.str(), "(0 rows)\n");
  // CSV and JSON do not know the expanded layout.
  for (auto format : {orvhost::OutputFormat::Csv, orvhost::OutputFormat::Json}) {
    std::ostringstream plain, expanded;
    orvhost::WriteRecordset(plain, *Table(), format);
    orvhost::WriteRecordset(expanded, *Table(), format, nullptr, {true});
    EXPECT_EQ(plain.str(), expanded.str());
  }
}

TEST(ExpandedTable, TheHostsOptionReachesEveryTable) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orv-expanded-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string db = (dir / "demo.db").string();
  orv::demo::DemoOptions options;
  options.employees = 3;
  orv::demo::CreateDemoDatabase(db, options);
  orvhost::HostOptions host{ORV_BINARY_DIR "/lib"};
  for (const char* flag : {"-x", "--expanded"}) {
    std::ostringstream out, err;
    ASSERT_EQ(
        orvhost::Run({"--dsn", orv::demo::SqliteDsn(db), flag, "lists", "years"}, out, err, host),
        0)
        << err.str();
    EXPECT_EQ(out.str(),
              "-[ RECORD 1 ]\nFYear | 2024\n-[ RECORD 2 ]\nFYear | 2025\n"
              "-[ RECORD 3 ]\nFYear | 2026\n(3 rows)\n");
  }
  std::filesystem::remove_all(dir);
}

TEST(Pager, NeededForLongOrWideTexts) {
  struct Case {
    std::string text;
    int rows, columns;
    bool needed;
  } cases[] = {
      {"a\nb\nc\n", 24, 80, false},
      {std::string(80, 'x') + "\n", 24, 80, false},
      {std::string(81, 'x') + "\n", 24, 80, true},
      // 40 CJK characters are 80 columns: they fit; 41 do not.
      {[] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "养";
         return s + "\n";
       }(),
       24, 80, false},
      {[] {
         std::string s;
         for (int i = 0; i < 41; ++i) s += "养";
         return s + "\n";
       }(),
       24, 80, true},
      // One line is kept for the prompt.
      {[] {
         std::string s;
         for (int i = 0; i < 23; ++i) s += "l\n";
         return s;
       }(),
       24, 80, false},
      {[] {
         std::string s;
         for (int i = 0; i < 24; ++i) s += "l\n";
         return s;
       }(),
       24, 80, true},
      {"", 24, 80, false},
      {std::string(200, 'x'), 0, 0, false},  // no window size known
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orvhost::NeedsPager(c.text, c.rows, c.columns), c.needed)
        << c.text.size() << " bytes on " << c.rows << "x" << c.columns;
  }
}

// Runs `body` in a child whose standard output is a terminal of 24 rows and 80 columns (or
// a pipe), and returns what reached that output.
std::string InChild(bool terminal, const std::function<void()>& body) {
  int master = -1, pipe_fds[2] = {-1, -1};
  std::string slave_name;
  if (terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    slave_name = ::ptsname(master);
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    EXPECT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);
  } else {
    EXPECT_EQ(::pipe(pipe_fds), 0);
  }
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid == 0) {
    int out_fd;
    if (terminal) {
      ::setsid();
      out_fd = ::open(slave_name.c_str(), O_RDWR);
      struct termios t {};
      ::tcgetattr(out_fd, &t);
      t.c_oflag &= ~OPOST;  // the bytes as written, no CR added
      ::tcsetattr(out_fd, TCSANOW, &t);
    } else {
      ::close(pipe_fds[0]);
      out_fd = pipe_fds[1];
    }
    ::dup2(out_fd, STDOUT_FILENO);
    body();
    std::cout.flush();
    ::_exit(0);
  }
  int read_fd = terminal ? master : pipe_fds[0];
  if (!terminal) ::close(pipe_fds[1]);
  std::string got;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(read_fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // end of the pipe, or EIO once the terminal's last writer has closed it
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(read_fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return got;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

TEST(Pager, OnATerminalOnlyWhenTheTextDoesNotFit) {
  const std::string kept =
      (std::filesystem::temp_directory_path() / ("orv-pager-" + std::to_string(::getpid())))
          .string();
  const std::string wide = std::string(100, 'w') + "\n";
  const std::string small = "a\nb\n";
  std::string long_text;  // 30 short lines
  for (int i = 0; i < 30; ++i) long_text += "line " + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    bool terminal;
    const char* pager;  // nullptr: PAGER unset
    std::string text;
    bool paged;
  } cases[] = {
      {"wide on a terminal", true, "cat > KEPT", wide, true},
      {"long on a terminal", true, "cat > KEPT", long_text, true},
      {"fits the window", true, "cat > KEPT", small, false},
      {"PAGER empty", true, "", wide, false},
      {"not a terminal", false, "cat > KEPT", wide, false},
      {"no such pager", true, "/nonexistent/pager", wide, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(kept);
    std::string pager = c.pager ? c.pager : "";
    if (auto at = pager.find("KEPT"); at != std::string::npos) pager.replace(at, 4, kept);
    const std::string shown = InChild(c.terminal, [&] {
      if (c.pager) {
        ::setenv("PAGER", pager.c_str(), 1);
      } else {
        ::unsetenv("PAGER");
      }
      orvhost::Pager p(std::cout, true);
      p.stream() << c.text;
      p.Finish();
    });
    if (c.paged) {
      EXPECT_EQ(ReadFile(kept), c.text);
      EXPECT_EQ(shown, "");
    } else {
      EXPECT_FALSE(std::filesystem::exists(kept));
      EXPECT_EQ(shown, c.text);
    }
  }
  // A result that is not a table (may_page false) is never paged.
  std::filesystem::remove(kept);
  const std::string shown = InChild(true, [&] {
    ::setenv("PAGER", ("cat > " + kept).c_str(), 1);
    orvhost::Pager p(std::cout, false);
    p.stream() << wide;
    p.Finish();
  });
  EXPECT_EQ(shown, wide);
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
