// `orvpains demo-db` as a person runs it: a progress line only on a terminal, and an
// interrupted build that leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "db/demo_build.h"
#include "db/demo_data.h"
#include "host/session.h"
#include "support/temp_database.h"

namespace {

namespace fs = std::filesystem;

const std::string kHost = ORV_BINARY_DIR "/bin/orvpains";

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Starts the host with stderr into `err_path`; returns its process id.
pid_t Start(const std::vector<std::string>& args, const orvtest::TempDir& home,
            const std::string& err_path) {
  pid_t pid = fork();
  if (pid == 0) {
    int out = open("/dev/null", O_WRONLY);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    setenv("HOME", home.path().c_str(), 1);
    setenv("ORVPAINS_REGISTRY", home.File("registry").c_str(), 1);
    signal(SIGINT, SIG_DFL);
    std::vector<char*> argv{const_cast<char*>(kHost.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kHost.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

std::string ReadAll(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// Interrupts a large build once its temporary file exists; returns the wait status.
int InterruptBuild(const orvtest::TempDir& dir, const std::string& db, int sig) {
  pid_t pid =
      Start({"demo-db", "--employees", "100000", "--path", db, "--force"}, dir, dir.File("err"));
  // Waits (without a time limit on the build itself) until the build has begun writing.
  bool started = false;
  for (int i = 0; i < 6000 && !started; ++i) {
    for (const auto& name : Entries(dir.path()))
      started = started || name.find(".building-") != std::string::npos;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(started);
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(DemoDbBuild, AnInterruptedBuildLeavesNoFileAndKeepsTheEarlierDatabase) {
  for (int sig : {SIGINT, SIGTERM}) {
    orvtest::TempDir dir("orv-demo-interrupt");
    const std::string db = dir.File("demo.db");
    int status = InterruptBuild(dir, db, sig);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_NE(ReadAll(dir.File("err")).find("interrupted"), std::string::npos);
    fs::remove(dir.File("err"));
    EXPECT_TRUE(Entries(dir.path()).empty()) << Entries(dir.path()).front();

    // With a database already in place, an interrupted rebuild leaves it as it was.
    pid_t small = Start({"demo-db", "--employees", "2", "--path", db}, dir, dir.File("err"));
    int small_status = 0;
    waitpid(small, &small_status, 0);
    ASSERT_TRUE(WIFEXITED(small_status) && WEXITSTATUS(small_status) == 0);
    const auto size = fs::file_size(db);
    const auto time = fs::last_write_time(db);
    InterruptBuild(dir, db, sig);
    fs::remove(dir.File("err"));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"demo.db"});
    EXPECT_EQ(fs::file_size(db), size);
    EXPECT_EQ(fs::last_write_time(db), time);
  }
}

TEST(DemoDbBuild, ShowsProgressOnATerminalOnly) {
  orvtest::TempDir dir("orv-demo-progress");
  // Piped: no progress line.
  pid_t pid =
      Start({"demo-db", "--employees", "20", "--path", dir.File("a.db")}, dir, dir.File("err"));
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string piped = ReadAll(dir.File("err"));
  EXPECT_EQ(piped.find('\r'), std::string::npos) << piped;
  EXPECT_EQ(piped.find("demo database: "), std::string::npos) << piped;
  // On a terminal (script gives the host one): a line rewritten in place.
  if (system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  std::string command = "HOME='" + dir.path() + "' ORVPAINS_REGISTRY='" + dir.File("registry") +
                        "' script -q -e -c \"'" + kHost + "' demo-db --employees 20 --path '" +
                        dir.File("b.db") + "'\" /dev/null > '" + dir.File("tty") + "' 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << ReadAll(dir.File("tty"));
  std::string tty = ReadAll(dir.File("tty"));
  EXPECT_NE(tty.find("\rorvpains: demo database: HR_INS_ItemMonthRec, "), std::string::npos) << tty;
  EXPECT_NE(tty.find("demo database written to"), std::string::npos) << tty;
  // Enough employees that the rows of two tables come interleaved: the rows counted up
  // never pass the total (exact for so few employees), and reach it.
  command = "HOME='" + dir.path() + "' ORVPAINS_REGISTRY='" + dir.File("registry") +
            "' script -q -e -c \"'" + kHost + "' demo-db --employees 100 --path '" +
            dir.File("d.db") + "'\" /dev/null > '" + dir.File("tty") + "' 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << ReadAll(dir.File("tty"));
  tty = ReadAll(dir.File("tty"));
  // (A count past the estimate would show as a total that grows.)
  int64_t most = 0, total = 0, first_total = -1;
  size_t lines = 0;
  for (size_t at = tty.find(" of about "); at != std::string::npos;
       at = tty.find(" of about ", at + 1)) {
    const size_t begin = tty.rfind("; ", at) + 2;
    auto number = [](std::string text) {
      std::erase(text, ',');
      return std::stoll(text);
    };
    const int64_t done = number(tty.substr(begin, at - begin));
    const size_t after = at + 10;
    total = number(tty.substr(after, tty.find(' ', after) - after));
    if (first_total < 0) first_total = total;
    EXPECT_EQ(total, first_total) << tty.substr(begin, 80);
    EXPECT_LE(done, total) << tty.substr(begin, 80);
    most = std::max(most, done);
    ++lines;
  }
  EXPECT_GT(lines, 3u) << tty;
  EXPECT_EQ(most, total);
  // Quiet: no progress even on a terminal.
  command = "HOME='" + dir.path() + "' ORVPAINS_REGISTRY='" + dir.File("registry") +
            "' script -q -e -c \"'" + kHost + "' -q demo-db --employees 20 --path '" +
            dir.File("c.db") + "'\" /dev/null > '" + dir.File("tty") + "' 2>&1";
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(ReadAll(dir.File("tty")).find("demo database: "), std::string::npos);
}

TEST(DemoDbBuild, ClearsWhatKilledBuildsLeftAndKeepsWhatARunningOneWrites) {
  orvtest::TempDir dir("orv-demo-leftovers");
  const std::string db = dir.File("demo.db");
  // A process that has ended: its id names files nobody writes any more.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = db + ".building-" + std::to_string(gone);
  const std::string running = db + ".building-" + std::to_string(getppid());
  for (const std::string& f : {dead, dead + "-journal", running, dir.File("other.db.building-1")}) {
    std::ofstream(f) << "left";
  }
  pid_t pid = Start({"demo-db", "--employees", "1", "--path", db, "--force"}, dir, dir.File("err"));
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(dir.File("err"));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(dead + "-journal"));
  EXPECT_TRUE(fs::exists(running));                          // the test's own parent is alive
  EXPECT_TRUE(fs::exists(dir.File("other.db.building-1")));  // another database's
  EXPECT_TRUE(fs::exists(db));
}

TEST(DemoDbBuild, TheProgressLineGivesTheTotalAndTheTimeLeft) {
  struct Case {
    const char* table;
    int64_t table_rows, done, total;
    double elapsed;
    const char* line;
  };
  const Case cases[] = {
      {"t_PA_Item", 5000, 5000, 0, 0.5, "orvpains: demo database: t_PA_Item, 5,000 rows"},
      {"t_PA_Item", 5000, 5000, 200000, 0.5,
       "orvpains: demo database: t_PA_Item, 5,000 rows; 5,000 of about 200,000 rows (2%)"},
      {"HR_INS_ItemMonthRec", 1250000, 2500000, 10000000, 60.0,
       "orvpains: demo database: HR_INS_ItemMonthRec, 1,250,000 rows; 2,500,000 of about "
       "10,000,000 rows (25%), about 3 min 00 s left"},
      {"t_PA_TaxData", 10, 990, 1000, 99.0,
       "orvpains: demo database: t_PA_TaxData, 10 rows; 990 of about 1,000 rows (99%), about 1 s "
       "left"},
      {"t_PA_TaxData", 10, 1200, 1000, 4.0,  // past the estimate: never a negative time
       "orvpains: demo database: t_PA_TaxData, 10 rows; 1,200 of about 1,200 rows (100%), about "
       "0 s left"},
      {"t_x", 1, 1, 100, 7200.0,
       "orvpains: demo database: t_x, 1 rows; 1 of about 100 rows (1%), about 198 h 00 min left"},
      {"indexes", 3, 900, 1000, 10.0, "orvpains: demo database: indexes, 3 built"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(orvhost::DemoProgressLine(c.table, c.table_rows, c.done, c.total, c.elapsed), c.line);
  }
}

// Counts the rows the generator makes, without writing them anywhere.
class RowCounter : public orv::demo::detail::RowSink {
 public:
  int DefineTable(std::string_view, const std::vector<orv::demo::detail::Column>&) override {
    return 0;
  }
  void Insert(int, const std::vector<orv::Variant>&) override { ++rows; }
  void EndTable(int) override {}
  int64_t rows = 0;
};

TEST(DemoDbBuild, TheRowEstimateIsExactForFewEmployeesAndCloseForMany) {
  // A real build: the rows its progress reports add up to the estimate.
  orvtest::TempDir dir("orv-demo-estimate");
  orv::demo::DemoOptions options;
  options.employees = 25;
  std::map<std::string, int64_t> rows;
  orv::demo::CreateDemoDatabase(dir.File("e.db"), options, [&](std::string_view table, int64_t n) {
    if (table != "indexes") rows[std::string(table)] = n;
  });
  int64_t written = 0;
  for (const auto& [table, n] : rows) written += n;
  EXPECT_EQ(orv::demo::EstimateDemoRows(options), written);
  // Beyond the sample the estimate is scaled: close to what the generator makes.
  for (int employees : {0, 301, 900}) {
    SCOPED_TRACE(employees);
    options.employees = employees;
    RowCounter counter;
    orv::demo::detail::GenerateDemoRows(options, counter);
    const int64_t estimate = orv::demo::EstimateDemoRows(options);
    if (employees <= 300) {
      EXPECT_EQ(estimate, counter.rows);
    } else {
      EXPECT_NEAR(static_cast<double>(estimate), static_cast<double>(counter.rows),
                  static_cast<double>(counter.rows) * 0.03);
    }
  }
}

}  // namespace
