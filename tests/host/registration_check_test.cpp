// The registration check the host runs before its first call, against a store of its own:
// which entries name this host's library (whatever path leads to the same file), which
// name another one or a file that is gone, and what the host then says and writes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "host/registration.h"
#include "host/session.h"
#include "platform/runtime/registration_store.h"
#include "support/scoped_env.h"

namespace orvhost {
namespace {

namespace fs = std::filesystem;

class RegistrationCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/orvhost-registration-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    store_.emplace("ORVPAINS_REGISTRY", (dir_ / "registry").string());
    library_dir_ = DefaultLibraryDir();
    std::ostringstream note, warn;
    ASSERT_EQ(EnsureRegistered(library_dir_, note, warn), 2) << warn.str();
  }
  void TearDown() override {
    store_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Every entry of the component's program ids made to name `path`.
  static void PointComponentAt(const std::string& path) {
    orv::RegistrationStore store = orv::RegistrationStore::Default();
    for (const char* prog_id : {kInfoProgId, kUpdateProgId}) {
      auto reg = store.FindByProgId(prog_id);
      ASSERT_TRUE(reg.has_value()) << prog_id;
      reg->library_path = path;
      store.Register(*reg);
    }
  }
  static std::string StoredPath() {
    auto reg = orv::RegistrationStore::Default().FindByProgId(kInfoProgId);
    return reg ? reg->library_path : std::string();
  }

  fs::path dir_;
  std::optional<orvtest::ScopedEnv> store_;
  std::string library_dir_;
};

TEST_F(RegistrationCheckTest, APathToThisHostsOwnLibraryFileNeedsNoRegistering) {
  const std::string own = (fs::path(library_dir_) / "libOrvpaIns.so").string();
  const std::string real = fs::canonical(own).string();
  fs::create_symlink(own, dir_ / "link.so");
  struct Case {
    const char* what;
    std::string path;
  };
  std::vector<Case> cases = {{"the file itself", real},
                             {"the name beside the host", own},
                             {"a symbolic link elsewhere", (dir_ / "link.so").string()}};
  // A second name of the same file (where the file system allows one) is the same library.
  if (::link(real.c_str(), (dir_ / "hard.so").c_str()) == 0) {
    cases.push_back({"a hard link", (dir_ / "hard.so").string()});
  }
  for (const auto& c : cases) {
    PointComponentAt(c.path);
    std::ostringstream note, warn;
    StoreEntries read;
    EXPECT_EQ(EnsureRegistered(library_dir_, note, warn, &read), 0) << c.what;
    EXPECT_EQ(note.str() + warn.str(), "") << c.what;
    EXPECT_EQ(StoredPath(), c.path) << c.what << ": the store is left as it was";
    // The entries handed back are the store's, so that the call after needs no new read.
    ASSERT_TRUE(read.valid) << c.what;
    const auto found = std::find_if(read.entries.begin(), read.entries.end(),
                                    [](auto& e) { return e.prog_id == kInfoProgId; });
    ASSERT_NE(found, read.entries.end()) << c.what;
    EXPECT_EQ(found->library_path, c.path) << c.what;
    EXPECT_EQ(found->transaction, "Supported") << c.what;
  }
}

TEST_F(RegistrationCheckTest, AnotherLibraryOrAGoneFileIsReplacedByThisHostsOwn) {
  const std::string real = fs::canonical(fs::path(library_dir_) / "libOrvpaIns.so").string();
  // Another build's library: any other file will do, since only the path is compared.
  const std::string other = (dir_ / "other" / "libOrvpaIns.so.1.0.0").string();
  fs::create_directories(dir_ / "other");
  std::ofstream(other) << "another build";
  struct Case {
    const char* what;
    std::string path;
    std::string note, warn;  // what stderr shows, "" for nothing
  };
  const std::string registered = "orvpains: registered " +
                                 (fs::path(library_dir_) / "libOrvpaIns.so").string() + " in " +
                                 (dir_ / "registry").string() + "\n";
  const Case cases[] = {
      {"another library", other, registered,
       "orvpains: warning: " + (dir_ / "registry").string() + " registers " +
           std::string(kInfoProgId) + " with " + other + ", not with this host's " + real +
           "; registering this host's libraries\n"},
      {"a file that is gone", (dir_ / "gone.so").string(), registered, ""},
  };
  for (const auto& c : cases) {
    PointComponentAt(c.path);
    std::ostringstream note, warn;
    StoreEntries read;
    EXPECT_EQ(EnsureRegistered(library_dir_, note, warn, &read), 1) << c.what;
    EXPECT_EQ(note.str(), c.note) << c.what;
    EXPECT_EQ(warn.str(), c.warn) << c.what;
    EXPECT_EQ(StoredPath(), real) << c.what;
    EXPECT_FALSE(read.valid) << c.what << ": the store was written after it was read";
  }
}

TEST(HostLibraryDir, IsTheLibDirectoryBesideTheExecutablesBin) {
  // As the executable's own path, read through /proc, gives it: "<prefix>/bin/x" has its
  // libraries in "<prefix>/lib".
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const fs::path expected = (exe.parent_path().parent_path() / "lib").lexically_normal();
  EXPECT_EQ(DefaultLibraryDir(), expected.string());
}

TEST(HostVerbTable, EveryVerbIsFoundByItsExactNameAsTheHelpListsIt) {
  for (const auto& v : Verbs()) {
    const Verb* found = FindVerb(v.name);
    ASSERT_NE(found, nullptr) << v.name;
    EXPECT_STREQ(found->name, v.name);
    EXPECT_STREQ(found->summary, v.summary);
    EXPECT_STREQ(found->help, v.help);
    EXPECT_EQ(found->run, v.run) << v.name;
    ASSERT_EQ(found->options.size(), v.options.size()) << v.name;
    for (size_t i = 0; i < v.options.size(); ++i)
      EXPECT_EQ(found->options[i].name, v.options[i].name) << v.name;
    EXPECT_EQ(FindVerb(v.name), found) << v.name << ": built once";
  }
  for (const char* name : {"", "IMPORT", "imp", "import ", "nonesuch"})
    EXPECT_EQ(FindVerb(name), nullptr) << '"' << name << '"';
}

}  // namespace
}  // namespace orvhost
