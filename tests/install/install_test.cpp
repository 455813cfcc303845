// The installed tree, the Debian package and the library's consumers: `cmake --install`
// into a temporary prefix, run away from the build folder; a consumer built with the CMake
// package and with pkg-config; the .deb's files and Depends; two copies of the host side
// by side, each with its own libraries.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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
  for (const char* f :
       {"bin/orvpains", "lib/libOrvpaIns.so.1.0.0", "lib/liborvsuite.so.1.0.0",
        "lib/liborvplatform.so.1.0.0", "lib/liborvnet.so.1.0.0", "lib/liborvsqlite.so",
        "lib/librwappsvr.so", "share/orvpains/qor.EN.res", "share/orvpains/qor.CHT.res",
        "share/orvpains/schemas/sqlite/schema.sql", "share/orvpains/schemas/sqlserver/schema.sql",
        "include/orvpains/platform/runtime/class_registry.h",
        "include/orvpains/platform/data/ado.h", "share/man/man1/orvpains.1",
        "share/bash-completion/completions/orvpains", "lib/cmake/OrvpaIns/OrvpaInsConfig.cmake",
        "lib/pkgconfig/orvpains.pc"}) {
    EXPECT_TRUE(fs::exists(fs::path(prefix) / f)) << f;
  }
  // Each library is reached through two links: liborvnet.so leads to liborvnet.so.1, and that to
  // liborvnet.so.1.0.0. The first name is used for linking, the second by the loader.
  for (const char* link : {"libOrvpaIns", "liborvsuite", "liborvplatform", "liborvnet"}) {
    fs::path so = fs::path(prefix) / "lib" / (std::string(link) + ".so");
    // read_symlink returns the target as it is stored. A bare file name is required, because an
    // absolute path would break once the tree is moved.
    EXPECT_EQ(fs::read_symlink(so).string(), std::string(link) + ".so.1");
    EXPECT_EQ(fs::read_symlink(so.string() + ".1").string(), std::string(link) + ".so.1.0.0");
    // A program linked against the library records this name and asks the loader for it, so it
    // must match the middle link.
    Result soname = Sh("readelf -d " + Quote(so.string() + ".1.0.0") + " | grep SONAME");
    EXPECT_NE(soname.out.find("[" + std::string(link) + ".so.1]"), std::string::npos) << soname.out;
  }
  // Search paths relative to $ORIGIN only: nothing points into the build tree, and no
  // empty entry makes the loader search the current directory.
  for (const char* f :
       {"bin/orvpains", "lib/libOrvpaIns.so.1.0.0", "lib/liborvsuite.so.1.0.0",
        "lib/liborvplatform.so.1.0.0", "lib/liborvnet.so.1.0.0", "lib/liborvsqlite.so"}) {
    // A file without a search path gives no output here, and the checks below accept that.
    Result d = Sh("readelf -d " + Quote(prefix + "/" + f) + " | grep -E 'RPATH|RUNPATH'");
    EXPECT_EQ(d.out.find(kBuild), std::string::npos) << f << ": " << d.out;
    // Matches the older RPATH entry but not RUNPATH, where an N stands before PATH. The older kind
    // takes precedence over LD_LIBRARY_PATH, so a user could not override it.
    EXPECT_EQ(d.out.find("RPATH)"), std::string::npos) << f << ": " << d.out;
    // readelf prints the paths in square brackets; the part from the bracket on is kept, so the
    // checks can look at the first entry and at the closing end.
    size_t open = d.out.find('[');
    std::string paths = open == std::string::npos ? "" : d.out.substr(open);
    EXPECT_TRUE(paths.empty() || paths.starts_with("[$ORIGIN")) << f << ": " << d.out;
    // An empty entry shows as a colon before the closing bracket or, on the next line, as two
    // colons in a row.
    EXPECT_EQ(paths.find(":]"), std::string::npos) << f << ": " << d.out;
    EXPECT_EQ(paths.find("::"), std::string::npos) << f << ": " << d.out;
  }
  Result man = Sh("man -l " + Quote(prefix + "/share/man/man1/orvpains.1") + " 2>/dev/null | cat");
  // The status is that of cat, so a system without man shows itself by empty output, and the
  // sections are then not checked.
  if (man.rc == 0 && !man.out.empty()) {
    for (const char* section : {"VERBS", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"})
      EXPECT_NE(man.out.find(section), std::string::npos) << section;
  }
  // The example configuration of the network host is one it accepts (it stops at the
  // certificate that is not there).
  Result serve = Sh(FreshUser(dir) + Quote(prefix + "/bin/orvpains") + " serve --config " +
                    Quote(prefix + "/share/orvpains/examples/server.json"));
  EXPECT_NE(serve.out.find("cannot use the certificate /etc/orvpains/server.crt"),
            std::string::npos)
      << serve.out;
  // The command "complete -p" fails if no completion is registered for the name. It needs bash,
  // since popen runs its command with sh.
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

TEST(DebianPackage, ListsItsFilesAndNamesTheDebianPackagesItNeeds) {
  orvtest::TempDir dir("orv-deb");
  // Packs from the build tree's own configuration but writes into the temporary folder, so the
  // build tree receives no package.
  Result pack = Sh("cpack -G DEB --config " + Quote(kBuild + "/CPackConfig.cmake") + " -B " +
                   Quote(dir.path()));
  ASSERT_EQ(pack.rc, 0) << pack.out;
  std::string deb = dir.File("orvpains_1.0.0_amd64.deb");
  // The expected name is that of an amd64 machine. On another architecture the file is called
  // differently, so any .deb found in the folder is taken.
  if (!fs::exists(deb)) {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().extension() == ".deb") deb = e.path().string();
  }
  ASSERT_TRUE(fs::exists(deb)) << pack.out;
  // The listing shows a link as "name -> target", which is why some entries below end in an arrow:
  // they must be links, not copies.
  Result files = Sh("dpkg-deb -c " + Quote(deb));
  ASSERT_EQ(files.rc, 0) << files.out;
  for (const char* f :
       {"./usr/bin/orvpains", "./usr/lib/libOrvpaIns.so.1.0.0", "./usr/lib/libOrvpaIns.so.1 ->",
        "./usr/lib/liborvsuite.so.1.0.0", "./usr/lib/liborvplatform.so.1.0.0",
        "./usr/lib/liborvnet.so.1.0.0", "./usr/lib/liborvnet.so.1 ->", "./usr/lib/liborvsqlite.so",
        "./usr/share/orvpains/qor.EN.res", "./usr/share/orvpains/schemas/sqlite/schema.sql",
        "./usr/share/man/man1/orvpains.1", "./usr/share/bash-completion/completions/orvpains",
        "./usr/include/orvpains/platform/runtime/variant.h", "./usr/lib/pkgconfig/orvpains.pc",
        "./usr/lib/cmake/OrvpaIns/OrvpaInsConfig.cmake",
        "./usr/lib/systemd/system/orvpains.service", "./usr/share/orvpains/examples/server.json"}) {
    EXPECT_NE(files.out.find(f), std::string::npos) << f;
  }
  EXPECT_EQ(files.out.find(kBuild), std::string::npos);
  // Prints the one control field. The names are searched as parts of the text, so version limits
  // after them do not matter.
  Result depends = Sh("dpkg-deb -f " + Quote(deb) + " Depends");
  for (const char* d : {"unixodbc", "odbcinst", "libsqliteodbc", "tdsodbc", "adduser", "libc6"}) {
    EXPECT_NE(depends.out.find(d), std::string::npos) << d << " in " << depends.out;
  }
  Result scripts = Sh("dpkg-deb -I " + Quote(deb));
  for (const char* s : {"postinst", "prerm", "postrm"}) {
    EXPECT_NE(scripts.out.find(s), std::string::npos) << s;
  }
  // The package's scripts are not among its installed files: this writes the control archive to
  // the pipe, and tar prints the one script without unpacking anything.
  Result postinst = Sh("dpkg-deb --ctrl-tarfile " + Quote(deb) + " | tar -xO ./postinst");
  EXPECT_NE(postinst.out.find("odbcinst -i -d"), std::string::npos) << postinst.out;
  EXPECT_NE(postinst.out.find("/var/lib/orvpains"), std::string::npos) << postinst.out;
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
