// The installed tree, the Debian package and the library's consumers: `cmake --install`
// into a temporary prefix, run away from the build folder; a consumer built with the CMake
// package and with pkg-config; the .deb's files and Depends; two copies of the host side
// by side, each with its own libraries.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_database.h"

namespace {

namespace fs = std::filesystem;

// rc stays -1 if the command could not be started, and is also -1 if a signal ended it, so a
// comparison with 0 catches both.
struct Result {
  int rc = -1;
  std::string out;  // stdout and stderr together
};

// Runs a shell command line; its stderr joins its stdout.
Result Sh(const std::string& command) {
  // The parentheses make the redirection cover the whole line, also when it joins several commands
  // with "&&" or a pipe.
  Result r;
  FILE* p = popen(("(" + command + ") 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  // Reads until the command closes its output; closing earlier could end a command that is still
  // writing.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int status = pclose(p);
  // For a pipe this is the status of its last command, for example grep and not readelf.
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Single quotes keep the shell from touching blanks and dollar signs. The text must not contain a
// single quote itself.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The build folder, fixed when the test is compiled. The tests install from it and also search
// outputs for it, since an installed tree must not refer to it.
const std::string kBuild = ORV_BINARY_DIR;
// The sanitizer flags the libraries were built with (empty in an ordinary build): a program
// linked against them must be compiled and linked with the same runtime.
const std::string kSanitizeFlags = ORV_SANITIZE_FLAGS;

// `cmake --install` of the build tree into `prefix`.
void Install(const std::string& prefix) {
  Result r = Sh("cmake --install " + Quote(kBuild) + " --prefix " + Quote(prefix));
  ASSERT_EQ(r.rc, 0) << r.out;
}

// Environment of a run as a fresh user: a home, a registry and no inherited settings.
std::string FreshUser(const orvtest::TempDir& dir) {
  // The result is the start of a command line and ends with a blank, so the program follows
  // directly. Home and registry lie in the test's own folder, which keeps the user's real settings
  // out of the run and unchanged.
  return "env -u ORVPAINS_DSN -u ORVPAINS_RESOURCES -u ORVPAINS_SQLITE_EXT -u XDG_DATA_HOME -u "
         "XDG_CONFIG_HOME HOME=" +
         Quote(dir.File("home")) + " ORVPAINS_REGISTRY=" + Quote(dir.File("home/registry")) + " ";
}

TEST(InstalledTree, HoldsVersionedLibrariesRelativeSearchPathsAndItsResources) {
  orvtest::TempDir dir("orv-install");
  std::string prefix = dir.File("usr");
  Install(prefix);
  for (const char* f : {"bin/orvpains",
                        "lib/libOrvpaIns.so.1.0.0",
                        "lib/liborvsuite.so.1.0.0",
                        "lib/liborvplatform.so.1.0.0",
                        "lib/liborvnet.so.1.0.0",
                        "lib/orvpains/liborvsqlite.so",
                        "lib/orvpains/librwappsvr.so",
                        "share/orvpains/qor.EN.res",
                        "share/orvpains/qor.CHT.res",
                        "share/orvpains/schemas/sqlite/schema.sql",
                        "share/orvpains/schemas/sqlserver/schema.sql",
                        "include/orvpains/platform/runtime/class_registry.h",
                        "include/orvpains/platform/data/ado.h",
                        "include/orvpains/orvpains.h",
                        "share/doc/orvpains/examples/import/main.cpp",
                        "share/man/man1/orvpains.1.gz",
                        "share/doc/orvpains/copyright",
                        "share/doc/orvpains/changelog.gz",
                        "share/bash-completion/completions/orvpains",
                        "lib/cmake/OrvpaIns/OrvpaInsConfig.cmake",
                        "lib/pkgconfig/orvpains.pc"}) {
    EXPECT_TRUE(fs::exists(fs::path(prefix) / f)) << f;
  }
  for (const char* link : {"libOrvpaIns", "liborvsuite", "liborvplatform", "liborvnet"}) {
    fs::path so = fs::path(prefix) / "lib" / (std::string(link) + ".so");
    EXPECT_EQ(fs::read_symlink(so).string(), std::string(link) + ".so.1");
    EXPECT_EQ(fs::read_symlink(so.string() + ".1").string(), std::string(link) + ".so.1.0.0");
    Result soname = Sh("readelf -d " + Quote(so.string() + ".1.0.0") + " | grep SONAME");
    EXPECT_NE(soname.out.find("[" + std::string(link) + ".so.1]"), std::string::npos) << soname.out;
  }
  // Search paths relative to $ORIGIN only: nothing points into the build tree, and no
  // empty entry makes the loader search the current directory.
  for (const char* f :
       {"bin/orvpains", "lib/libOrvpaIns.so.1.0.0", "lib/liborvsuite.so.1.0.0",
        "lib/liborvplatform.so.1.0.0", "lib/liborvnet.so.1.0.0", "lib/orvpains/liborvsqlite.so"}) {
    Result d = Sh("readelf -d " + Quote(prefix + "/" + f) + " | grep -E 'RPATH|RUNPATH'");
    EXPECT_EQ(d.out.find(kBuild), std::string::npos) << f << ": " << d.out;
    EXPECT_EQ(d.out.find("RPATH)"), std::string::npos) << f << ": " << d.out;
    size_t open = d.out.find('[');
    std::string paths = open == std::string::npos ? "" : d.out.substr(open);
    EXPECT_TRUE(paths.empty() || paths.starts_with("[$ORIGIN")) << f << ": " << d.out;
    EXPECT_EQ(paths.find(":]"), std::string::npos) << f << ": " << d.out;
    EXPECT_EQ(paths.find("::"), std::string::npos) << f << ": " << d.out;
  }
  // The man page renders without a troff warning in the POSIX locale and in a UTF-8 one,
  // and the example's Chinese argument survives both: as it is where the terminal can
  // show it, as the bytes of a $'...' word (which the shell turns back into it) where not.
  const std::string page = Quote(prefix + "/share/man/man1/orvpains.1.gz");
  struct ManCase {
    const char* locale;
    const char* argument;
  };
  const char* bytes = R"(lists items $'\xe5\x85\xbb\xe8\x80\x81\xe4\xbf\x9d\xe9\x99\xa9')";
  for (const ManCase& c :
       {ManCase{"C", bytes}, ManCase{"POSIX", bytes}, ManCase{"C.UTF-8", "lists items 养老保险"}}) {
    Result man = Sh(std::string("env -u LANGUAGE -u LANG LC_ALL=") + c.locale +
                    " MANWIDTH=100 MANPAGER=cat man -l " + page);
    ASSERT_EQ(man.rc, 0) << c.locale << ": " << man.out;
    EXPECT_EQ(man.out.find("warning"), std::string::npos) << c.locale << ": " << man.out;
    EXPECT_NE(man.out.find(c.argument), std::string::npos) << c.locale << ": " << man.out;
    for (const char* section : {"VERBS", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"})
      EXPECT_NE(man.out.find(section), std::string::npos) << c.locale << ": " << section;
  }
  // The example configuration of the network host is one it accepts (it stops at the
  // certificate that is not there).
  Result serve = Sh(FreshUser(dir) + Quote(prefix + "/bin/orvpains") + " serve --config " +
                    Quote(prefix + "/share/orvpains/examples/server.json"));
  EXPECT_NE(serve.out.find("cannot read the certificate /etc/orvpains/server.crt"),
            std::string::npos)
      << serve.out;
  Result completion = Sh("bash -c " + Quote("source " + prefix +
                                            "/share/bash-completion/completions/orvpains && "
                                            "complete -p orvpains"));
  EXPECT_EQ(completion.rc, 0) << completion.out;
}

TEST(InstalledTree, RunsAnImportMovedAwayAndWithTheBuildFolderOutOfReach) {
  orvtest::TempDir dir("orv-install");
  Install(dir.File("first"));
  // Moving the installed tree as a whole must not break it.
  fs::rename(dir.File("first"), dir.File("moved"));
  std::string host = dir.File("moved/bin/orvpains");
  // Built only after the move, so each run below starts the host from its new place.
  std::string run = FreshUser(dir) + Quote(host) + " ";
  // Where the system allows it, the build folder is hidden behind an empty directory for
  // the run, so that nothing can be found there.
  fs::create_directories(dir.File("empty"));
  // Stays empty where mounting is not permitted. The runs then go ahead with the build folder in
  // view, and the searches for its path in the output still apply.
  std::string hide;
  if (Sh("unshare -m true").rc == 0) {
    // The mount exists only in the namespace of this one command and ends with it. The words that
    // follow the script become $0 and its arguments, so "$0" "$@" runs the rest of the line, which
    // begins with env, unchanged.
    hide = "unshare -m sh -c " +
           Quote("mount --bind " + dir.File("empty") + " " + kBuild + " && \"$0\" \"$@\"") + " ";
  }
  Result version = Sh(hide + run + "--version");
  EXPECT_EQ(version.rc, 0) << version.out;
  // The version output names the folder its library was loaded from, which must be the one after
  // the move.
  EXPECT_NE(version.out.find("libOrvpaIns 1.0.0 (" + dir.File("moved/lib")), std::string::npos)
      << version.out;
  // No --dsn is given and FreshUser removes ORVPAINS_DSN, so the import must succeed for a user
  // who has set up nothing.
  Result import = Sh(hide + run + "import --type 1 --year 2026 --period 11 --format csv");
  ASSERT_EQ(import.rc, 0) << import.out;
  EXPECT_NE(import.out.find("empID,EM_ID,FYear,FPeriod,fIncome,fOutcome,fInOut"), std::string::npos)
      << import.out;
  // The same first run also registers the component, with the path of the moved library.
  EXPECT_NE(import.out.find("registered " + dir.File("moved/lib/libOrvpaIns.so")),
            std::string::npos)
      << import.out;
  // A message in English comes from the installed resource files.
  Result english = Sh(hide + run + "import --type 1 --year 1990 --period 1 --lang EN");
  // Only the text is checked, not the exit code: whatever is reported for that year, no path of
  // the build folder may appear.
  EXPECT_EQ(english.out.find(kBuild), std::string::npos) << english.out;
  // Relies on the registration made by the import above; each entry must lead to a file that
  // exists at the new place.
  Result check = Sh(hide + run + "register --check --format csv");
  EXPECT_EQ(check.rc, 0) << check.out;
  EXPECT_EQ(check.out.find(kBuild), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("file gone"), std::string::npos) << check.out;
}

TEST(InstalledTree, AConsumerBuildsWithTheCMakePackageAndWithPkgConfig) {
  orvtest::TempDir dir("orv-consumer");
  std::string prefix = dir.File("usr");
  Install(prefix);
  fs::create_directories(dir.File("src"));
  // The program takes the connection text as its argument, creates the class by name and prints
  // the number of years. It returns 1 on a component error or if the result is no recordset, so
  // the exit code alone tells failure.
  std::ofstream(dir.File("src/consumer.cpp")) << R"(// Calls the component in-process.
#include <iostream>

#include "platform/data/ado.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"

int main(int argc, char** argv) {
  try {
    orv::ObjectRef info = orv::CreateObject("ORVPAIns.clsPaInfo");
    orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
    orv::CallArgs args{orv::Variant(std::string(argv[1]))};
    orv::Variant years = info->invoke("GetYearList", orv::InvokeKind::Method, args);
    auto rs = orv::As<orv::ado::Recordset>(years.to_object());
    std::cout << "years: " << (rs ? rs->Rows().size() : 0) << "\n";
    return argc == 2 && rs ? 0 : 1;
  } catch (const orv::ComError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
)";
  // Names just the one target, so the header folders and the libraries behind it must come from
  // the installed package.
  std::ofstream(dir.File("src/CMakeLists.txt")) << R"(cmake_minimum_required(VERSION 3.20)
project(consumer LANGUAGES CXX)
find_package(OrvpaIns 1 CONFIG REQUIRED)
add_executable(consumer consumer.cpp)
target_link_libraries(consumer PRIVATE OrvpaIns::OrvpaIns)
)";
  // CMAKE_PREFIX_PATH makes find_package search the temporary prefix. The sanitizer flags go to
  // both compiling and linking, as the libraries need the same runtime.
  Result cmake = Sh("cmake -S " + Quote(dir.File("src")) + " -B " + Quote(dir.File("b")) +
                    " -G Ninja -DCMAKE_PREFIX_PATH=" + Quote(prefix) + " -DCMAKE_CXX_FLAGS=" +
                    Quote(kSanitizeFlags) + " -DCMAKE_EXE_LINKER_FLAGS=" + Quote(kSanitizeFlags) +
                    " && cmake --build " + Quote(dir.File("b")));
  ASSERT_EQ(cmake.rc, 0) << cmake.out;
  // The single quotes leave $(pkg-config ...) to the inner shell, which has PKG_CONFIG_PATH set.
  // The rpath is added because the loader does not search the temporary prefix, so the program
  // would link but not start.
  Result pc =
      Sh("PKG_CONFIG_PATH=" + Quote(prefix + "/lib/pkgconfig") + " sh -c 'c++ -std=c++20 " +
         kSanitizeFlags + " -o " + dir.File("pc-consumer") + " " + dir.File("src/consumer.cpp") +
         " $(pkg-config --cflags --libs orvpains) " + "-Wl,-rpath," + prefix + "/lib'");
  ASSERT_EQ(pc.rc, 0) << pc.out;
  Result version = Sh("PKG_CONFIG_PATH=" + Quote(prefix + "/lib/pkgconfig") +
                      " pkg-config --modversion orvpains");
  EXPECT_EQ(version.out, "1.0.0\n");

  // Registered and given a demo database by the installed host, both consumers call it.
  std::string user = FreshUser(dir);
  std::string db = dir.File("demo.db");
  // The registration must come before the consumers run: they create the class by name and have no
  // path to its library. All commands share one user prefix and so one registry.
  Result demo = Sh(user + Quote(prefix + "/bin/orvpains") + " demo-db --employees 3 --path " +
                   Quote(db) + " && " + user + Quote(prefix + "/bin/orvpains") + " -q register");
  ASSERT_EQ(demo.rc, 0) << demo.out;
  std::string dsn = "ConnectString={Driver=SQLite3;Database=" + db +
                    "};DBMS Name=SQLite;DBMS Version=3;Language=CHS;UserName=demo;UserID=1;";
  for (const std::string& exe : {dir.File("b/consumer"), dir.File("pc-consumer")}) {
    Result run = Sh(user + Quote(exe) + " " + Quote(dsn));
    EXPECT_EQ(run.rc, 0) << exe << ": " << run.out;
    // Compared in full, so a sanitizer report or a warning on either stream fails the test, not
    // only a wrong number of years.
    EXPECT_EQ(run.out, "years: 3\n") << exe;
  }
}

// examples/import, built against an installed tree with the CMake package and with
// pkg-config under the compiler's default standard (no run path: the tests say where the
// libraries are), registered and given a demo database by the installed host.
class ExampleProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvtest::TempDir("orv-example");
    prefix_ = new std::string(dir_->File("usr"));
    built_ = new Result;
    Result install = Sh("cmake --install " + Quote(kBuild) + " --prefix " + Quote(*prefix_));
    if (install.rc != 0) {
      *built_ = install;
      return;
    }
    const std::string source = *prefix_ + "/share/doc/orvpains/examples/import";
    const std::string pc = "PKG_CONFIG_PATH=" + Quote(*prefix_ + "/lib/pkgconfig") + " ";
    *built_ =
        Sh("cmake -S " + Quote(source) + " -B " + Quote(dir_->File("b")) +
           " -G Ninja -DCMAKE_PREFIX_PATH=" + Quote(*prefix_) + " -DCMAKE_CXX_FLAGS=" +
           Quote(kSanitizeFlags) + " -DCMAKE_EXE_LINKER_FLAGS=" + Quote(kSanitizeFlags) +
           " -DCMAKE_BUILD_RPATH=" + Quote(*prefix_ + "/lib") + " && cmake --build " +
           Quote(dir_->File("b")) + " && " + pc + "sh -c " +
           Quote("g++ " + kSanitizeFlags + " -o " + dir_->File("pc-example") + " " + source +
                 "/main.cpp $(pkg-config --cflags --libs orvpains)") +
           // The same, linked to the component's library as well (as a program that
           // calls its routines would be), which the loader then loads at start.
           " && " + pc + "sh -c " +
           Quote("g++ " + kSanitizeFlags + " -o " + dir_->File("linked-example") + " " + source +
                 "/main.cpp -Wl,--no-as-needed $(pkg-config --cflags --libs orvpains)") +
           " && " + FreshUser(*dir_) + Quote(*prefix_ + "/bin/orvpains") +
           " demo-db --employees 3 --path " + Quote(dir_->File("demo.db")) + " && " +
           FreshUser(*dir_) + Quote(*prefix_ + "/bin/orvpains") + " -q register");
  }
  static void TearDownTestSuite() {
    delete built_;
    delete prefix_;
    delete dir_;
  }
  void SetUp() override { ASSERT_EQ(built_->rc, 0) << built_->out; }

  static std::string Dsn() {
    return "ConnectString={Driver=SQLite3;Database=" + dir_->File("demo.db") +
           "};DBMS Name=SQLite;DBMS Version=3;Language=CHS;UserName=demo;UserID=1;";
  }
  // Runs an example program as the fresh user, with `env` before it. (In the sanitizer
  // build, the address sanitizer's own check of two copies of one library is left out: the
  // libraries' check is the one under test.)
  static Result Run(const std::string& env, const std::string& exe, const std::string& args) {
    return Sh(FreshUser(*dir_) + "ASAN_OPTIONS=detect_odr_violation=0 " + env + " " + Quote(exe) +
              " " + Quote(Dsn()) + " " + args);
  }

  static orvtest::TempDir* dir_;
  static std::string* prefix_;
  static Result* built_;
};
orvtest::TempDir* ExampleProgram::dir_ = nullptr;
std::string* ExampleProgram::prefix_ = nullptr;
Result* ExampleProgram::built_ = nullptr;

TEST_F(ExampleProgram, BuildsEveryWayAndPrintsTheRowsTheHostPrints) {
  const std::string lib = "LD_LIBRARY_PATH=" + Quote(*prefix_ + "/lib");
  for (const char* type : {"1", "2", "3"}) {
    // The installed host's CSV of the same import, as tab-separated lines (no value of the
    // demo database holds a comma or a quote).
    Result host =
        Sh(FreshUser(*dir_) + Quote(*prefix_ + "/bin/orvpains") + " --dsn " + Quote(Dsn()) +
           " import --type " + type + " --year 2026 --period 11 --format csv");
    ASSERT_EQ(host.rc, 0) << host.out;
    std::string expected;
    for (char c : host.out) {
      if (c != '\r') expected += c == ',' ? '\t' : c;
    }
    ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 1) << expected;
    for (const std::string& exe : {dir_->File("b/orvpains-import-example"),
                                   dir_->File("pc-example"), dir_->File("linked-example")}) {
      SCOPED_TRACE(exe + " type " + type);
      Result run = Run(lib, exe, std::string(type) + " 2026 11");
      EXPECT_EQ(run.rc, 0) << run.out;
      EXPECT_EQ(run.out, expected);
    }
  }
  // What the component reports instead of rows goes to stderr, with exit status 1.
  Result bad = Run(lib, dir_->File("pc-example"), "4 2026 11");
  EXPECT_EQ(bad.rc, 1) << bad.out;
}

// The id of the build stamp in a library file, and the same file with that id replaced:
// the library as another build of the same version would have it.
std::string StampId(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const std::string marker = "ORVPAINS-BUILD:1.0.0+";
  size_t at = bytes.find(marker);
  return at == std::string::npos ? "" : bytes.substr(at + marker.size(), 16);
}
void ReplaceStampId(const std::string& file, const std::string& id, const std::string& other) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign((std::istreambuf_iterator<char>(in)), {});
  }
  // Every copy of the id (the compiler may keep the stamp's text more than once).
  for (size_t at = 0; (at = bytes.find(id, at)) != std::string::npos; at += other.size())
    bytes.replace(at, id.size(), other);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The libraries of two builds never run together: a program that loads the component of
// one installation with the platform library of another stops at once, naming both files,
// and a class whose registered library comes from another build than the loaded platform
// library cannot be created; the libraries of one build run together.
TEST_F(ExampleProgram, LibrariesOfTwoBuildsRefuseToRunTogether) {
  const std::string id = StampId(*prefix_ + "/lib/liborvplatform.so.1.0.0");
  ASSERT_EQ(id.size(), 16u);
  std::string other_id = id;
  for (char& c : other_id) c = c == 'f' ? '0' : 'f';
  // "other": a second installation of the same version from another build.
  const std::string other = dir_->File("other");
  fs::create_directories(other + "/bin");
  fs::copy(*prefix_ + "/lib", other + "/lib",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::copy(*prefix_ + "/share", other + "/share", fs::copy_options::recursive);
  fs::copy_file(*prefix_ + "/bin/orvpains", other + "/bin/orvpains");
  for (const char* lib : {"libOrvpaIns", "liborvsuite", "liborvplatform", "liborvnet"})
    ReplaceStampId(other + "/lib/" + lib + ".so.1.0.0", id, other_id);
  ASSERT_EQ(StampId(other + "/lib/libOrvpaIns.so.1.0.0"), other_id);
  // "component": the first installation's component alone, found ahead of the other's.
  const std::string component = dir_->File("component");
  fs::create_directories(component);
  fs::copy_file(*prefix_ + "/lib/libOrvpaIns.so.1.0.0", component + "/libOrvpaIns.so.1");
  const std::string exe = dir_->File("pc-example");

  // Linked to both, the program gets the component from the first and the platform
  // library from the other: it stops as it starts.
  Result mixed = Run("LD_LIBRARY_PATH=" + Quote(component + ":" + other + "/lib"),
                     dir_->File("linked-example"), "1 2026 11");
  EXPECT_EQ(mixed.rc, 127) << mixed.out;
  EXPECT_NE(mixed.out.find("orvpains: " + component + "/libOrvpaIns.so.1 (build 1.0.0+" + id +
                           ") and " + other + "/lib/liborvplatform.so.1 (build 1.0.0+" + other_id +
                           ") do not come from the same build"),
            std::string::npos)
      << mixed.out;

  EXPECT_EQ(mixed.out.find("empID"), std::string::npos) << mixed.out;

  // The store names the first installation's component; the program runs on the other's
  // platform library (the system package's, say, for a program without a run path).
  Result registered = Run("LD_LIBRARY_PATH=" + Quote(other + "/lib"), exe, "1 2026 11");
  EXPECT_EQ(registered.rc, 1) << registered.out;
  EXPECT_NE(registered.out.find("Error 429"), std::string::npos) << registered.out;
  EXPECT_NE(registered.out.find("library cannot be loaded: " + *prefix_ + "/lib/libOrvpaIns.so"),
            std::string::npos)
      << registered.out;
  EXPECT_NE(registered.out.find(" (build 1.0.0+" + id + ") and " + other +
                                "/lib/liborvplatform.so.1 (build 1.0.0+" + other_id +
                                ") do not come from the same build"),
            std::string::npos)
      << registered.out;

  // Registered by the other installation's own host, its libraries run together.
  const std::string store = "ORVPAINS_REGISTRY=" + Quote(dir_->File("other-registry"));
  Result reg = Sh(FreshUser(*dir_) + store + " " + Quote(other + "/bin/orvpains") + " -q register");
  ASSERT_EQ(reg.rc, 0) << reg.out;
  Result same = Run(store + " LD_LIBRARY_PATH=" + Quote(other + "/lib"), exe, "1 2026 11");
  EXPECT_EQ(same.rc, 0) << same.out;
  EXPECT_TRUE(same.out.starts_with("empID\tEM_ID\t")) << same.out;
}

// The .deb of this build, made once for the tests below.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvtest::TempDir("orv-deb");
    pack_ = new Result(Sh("cpack -G DEB --config " + Quote(kBuild + "/CPackConfig.cmake") + " -B " +
                          Quote(dir_->path())));
    deb_ = new std::string;
    for (const auto& e : fs::directory_iterator(dir_->path()))
      if (e.path().extension() == ".deb") *deb_ = e.path().string();
  }
  static void TearDownTestSuite() {
    delete deb_;
    delete pack_;
    delete dir_;
  }
  void SetUp() override { ASSERT_FALSE(deb_->empty()) << pack_->out; }

  static orvtest::TempDir* dir_;
  static Result* pack_;
  static std::string* deb_;
};
orvtest::TempDir* DebianPackage::dir_ = nullptr;
Result* DebianPackage::pack_ = nullptr;
std::string* DebianPackage::deb_ = nullptr;

TEST_F(DebianPackage, ListsItsFilesAndNamesTheDebianPackagesItNeeds) {
  const std::string& deb = *deb_;
  EXPECT_EQ(fs::path(deb).filename(), "orvpains_1.0.0_amd64.deb");
  Result files = Sh("dpkg-deb -c " + Quote(deb));
  ASSERT_EQ(files.rc, 0) << files.out;
  for (const char* f : {"./usr/bin/orvpains",
                        "./usr/lib/libOrvpaIns.so.1.0.0",
                        "./usr/lib/libOrvpaIns.so.1 ->",
                        "./usr/lib/liborvsuite.so.1.0.0",
                        "./usr/lib/liborvplatform.so.1.0.0",
                        "./usr/lib/liborvnet.so.1.0.0",
                        "./usr/lib/liborvnet.so.1 ->",
                        "./usr/lib/orvpains/liborvsqlite.so",
                        "./usr/lib/orvpains/librwappsvr.so",
                        "./usr/share/orvpains/qor.EN.res",
                        "./usr/share/orvpains/schemas/sqlite/schema.sql",
                        "./usr/share/man/man1/orvpains.1.gz",
                        "./usr/share/bash-completion/completions/orvpains",
                        "./usr/share/doc/orvpains/copyright",
                        "./usr/share/doc/orvpains/changelog.gz",
                        "./usr/include/orvpains/platform/runtime/variant.h",
                        "./usr/lib/pkgconfig/orvpains.pc",
                        "./usr/lib/cmake/OrvpaIns/OrvpaInsConfig.cmake",
                        "./usr/lib/systemd/system/orvpains.service",
                        "./usr/share/orvpains/examples/server.json",
                        "./usr/share/orvpains/console/index.html"}) {
    EXPECT_NE(files.out.find(f), std::string::npos) << f;
  }
  EXPECT_EQ(files.out.find(kBuild), std::string::npos);
  // Private libraries never lie in the public library folder.
  for (const char* f : {"./usr/lib/liborvsqlite.so", "./usr/lib/librwappsvr.so"})
    EXPECT_EQ(files.out.find(std::string(f) + "\n"), std::string::npos) << f;
  Result depends = Sh("dpkg-deb -f " + Quote(deb) + " Depends");
  for (const char* d : {"unixodbc", "odbcinst", "adduser", "libjs-chart.js", "libc6"}) {
    EXPECT_NE(depends.out.find(d), std::string::npos) << d << " in " << depends.out;
  }
  // SQLite is reached through its own library; only the tests use its ODBC driver.
  EXPECT_EQ(depends.out.find("libsqliteodbc"), std::string::npos) << depends.out;
  EXPECT_NE(depends.out.find("libsqlite3-0"), std::string::npos) << depends.out;
  // The ODBC drivers: needed, or at least named where the package suggests what it works with.
  Result named = Sh("dpkg-deb -f " + Quote(deb) + " Depends Recommends Suggests");
  for (const char* d : {"libsqliteodbc", "tdsodbc"}) {
    EXPECT_NE(named.out.find(d), std::string::npos) << d << " in " << named.out;
  }
  EXPECT_NE(Sh("dpkg-deb -f " + Quote(deb) + " Recommends").out.find("bash-completion"),
            std::string::npos);
  Result scripts = Sh("dpkg-deb -I " + Quote(deb));
  for (const char* s : {"postinst", "prerm", "postrm", "triggers", "shlibs"}) {
    EXPECT_NE(scripts.out.find(s), std::string::npos) << s;
  }
  Result postinst = Sh("dpkg-deb --ctrl-tarfile " + Quote(deb) + " | tar -xO ./postinst");
  EXPECT_NE(postinst.out.find("odbcinst -i -d"), std::string::npos) << postinst.out;
  EXPECT_NE(postinst.out.find("/var/lib/orvpains"), std::string::npos) << postinst.out;
  Result triggers = Sh("dpkg-deb --ctrl-tarfile " + Quote(deb) + " | tar -xO ./triggers");
  EXPECT_NE(triggers.out.find("\nactivate-noawait ldconfig\n"), std::string::npos) << triggers.out;
  Result shlibs = Sh("dpkg-deb --ctrl-tarfile " + Quote(deb) + " | tar -xO ./shlibs");
  for (const char* lib : {"libOrvpaIns 1 orvpains", "liborvplatform 1 orvpains"})
    EXPECT_NE(shlibs.out.find(lib), std::string::npos) << shlibs.out;
}

// lintian finds no error; the warnings it still gives are explained in packaging/lintian.md.
TEST_F(DebianPackage, HasNoLintianError) {
  Result lintian = Sh("lintian --tag-display-limit 0 " + Quote(*deb_));
  ASSERT_NE(lintian.out.find("orvpains"), std::string::npos)
      << "lintian did not run: " << lintian.out;
  std::string explained;
  std::ifstream in(ORV_SOURCE_DIR "/packaging/lintian.md");
  explained.assign(std::istreambuf_iterator<char>(in), {});
  size_t start = 0;
  for (size_t end; (end = lintian.out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = lintian.out.substr(start, end - start);
    EXPECT_FALSE(line.starts_with("E: ")) << line;
    if (line.starts_with("W: orvpains: ")) {
      std::string tag = line.substr(13, line.find(' ', 13) - 13);
      EXPECT_NE(explained.find("`" + tag + "`"), std::string::npos)
          << tag << " is not explained in packaging/lintian.md";
    }
  }
}

// Installed and purged for real, in a mount namespace whose /usr, /etc and /var are
// overlays that vanish with it: the import runs from the system store, and a purge leaves
// neither the system user nor its group behind.
TEST_F(DebianPackage, InstallsRunsAndIsPurgedWithItsUserAndGroup) {
  orvtest::TempDir dir("orv-dpkg");
  if (Sh("unshare -m true").rc != 0) GTEST_SKIP() << "no mount namespace here";
  std::string mounts;
  for (const char* d : {"usr", "etc", "var"}) {
    std::string up = dir.File(std::string(d) + "/up"), work = dir.File(std::string(d) + "/work");
    fs::create_directories(up);
    fs::create_directories(work);
    mounts += "mount -t overlay overlay -o lowerdir=/" + std::string(d) + ",upperdir=" + up +
              ",workdir=" + work + " /" + d + " || exit 90; ";
  }
  fs::create_directories(dir.File("home"));
  const std::string user =
      "env -u ORVPAINS_REGISTRY -u ORVPAINS_DSN -u XDG_CONFIG_HOME -u "
      "XDG_DATA_HOME HOME=" +
      dir.File("home") + " ";
  std::string script =
      mounts +
      // A program built with the sanitizers must not fail the maintainer scripts on a leak.
      "export ASAN_OPTIONS=detect_leaks=0; "
      "getent passwd orvpains >/dev/null && exit 91; "
      "dpkg -i " +
      *deb_ +
      " >/dev/null || exit 92; "
      "echo user=$(getent passwd orvpains | cut -d: -f6) group=$(getent group orvpains | cut -d: "
      "-f1); " +
      user + "orvpains import --type 1 --year 2026 --period 11 --format csv | head -n 2; " + user +
      "orvpains register --check --format csv; "
      "dpkg --purge orvpains >/dev/null || exit 93; "
      "echo after: user=$(getent passwd orvpains) group=$(getent group orvpains) "
      "state=$(ls -d /var/lib/orvpains /etc/orvpains 2>/dev/null)";
  Result r = Sh("unshare -m sh -c " + Quote(script));
  if (r.rc == 90) GTEST_SKIP() << "no overlay file system here: " << r.out;
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("user=/var/lib/orvpains group=orvpains\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("empID,EM_ID,FYear,FPeriod,fIncome,fOutcome,fInOut"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("/usr/lib/libOrvpaIns.so"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nafter: user= group= state=\n"), std::string::npos) << r.out;
}

TEST(TwoClones, EachHostUsesItsOwnLibrariesFromOneRegistrationStore) {
  orvtest::TempDir dir("orv-clones");
  // A second clone's build: the same host and libraries in another tree.
  std::string other = dir.File("other");
  // The folders must exist before the copies, since copy_file does not create the folder it writes
  // into.
  fs::create_directories(other);
  for (const char* sub : {"bin", "lib", "share"}) fs::create_directories(other + "/" + sub);
  fs::copy_file(kBuild + "/bin/orvpains", other + "/bin/orvpains");
  // Links are copied as links; otherwise each library would arrive as several separate files under
  // its different names.
  fs::copy(kBuild + "/lib", other + "/lib",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::copy(kBuild + "/share", other + "/share", fs::copy_options::recursive);
  // One prefix for both trees, so the two hosts share a single registration store, which is the
  // situation under test.
  std::string user = FreshUser(dir);
  std::string db = dir.File("demo.db");
  ASSERT_EQ(
      Sh(user + Quote(kBuild + "/bin/orvpains") + " demo-db --employees 3 --path " + Quote(db)).rc,
      0);
  std::string dsn = " --dsn " + Quote("ConnectString={Driver=SQLite3;Database=" + db +
                                      "};DBMS Name=SQLite;DBMS Version=3;Language=CHS;");
  // The loader writes its report to standard error, which Sh joins to the output. The variable
  // stands before env and is passed on to the host.
  auto run = [&](const std::string& tree, const std::string& verb) {
    // LD_DEBUG=files names every library the loader opens.
    return Sh("LD_DEBUG=files " + user + Quote(tree + "/bin/orvpains") + " " + verb + dsn);
  };
  // Looks for the loader's "file=" in front of the path. The path alone would not do, since the
  // host's warning also names the other tree's folder without loading from it.
  auto loaded = [](const Result& r, const std::string& tree) {
    return r.out.find("file=" + tree + "/lib/libOrvpaIns.so") != std::string::npos;
  };
  // The order of the runs matters: this one finds an empty store and registers the copy, so that
  // the next finds a store that names another tree.
  Result first = run(other, "lists years");
  ASSERT_EQ(first.rc, 0) << first.out;
  EXPECT_TRUE(loaded(first, other));
  Result second = run(kBuild, "lists years");
  ASSERT_EQ(second.rc, 0) << second.out;
  EXPECT_NE(second.out.find("warning: " + dir.File("home/registry") +
                            " registers ORVPAIns.clsPaInfo with " + other),
            std::string::npos)
      << second.out;
  // Despite the foreign entry the host loads its own library, and the next line makes sure that it
  // does not load the other one in addition.
  EXPECT_TRUE(loaded(second, kBuild)) << second.out;
  EXPECT_FALSE(loaded(second, other)) << second.out;
  // The other clone now sees the store naming this one's libraries.
  Result check = Sh(user + Quote(other + "/bin/orvpains") + " register --check --format csv");
  // A registration that leads to another tree's library is reported by exit code 1 and by a row
  // that names that library's path.
  EXPECT_EQ(check.rc, 1) << check.out;
  EXPECT_NE(check.out.find("ORVPAIns.clsPaInfo,other library," + kBuild), std::string::npos)
      << check.out;
  // Back to the copy, with the store now naming the build tree: the rule must hold in both
  // directions.
  Result third = run(other, "lists years");
  EXPECT_EQ(third.rc, 0) << third.out;
  EXPECT_TRUE(loaded(third, other)) << third.out;
  EXPECT_FALSE(loaded(third, kBuild)) << third.out;
}

}  // namespace
