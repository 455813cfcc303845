// Faults of real database files, each made for real: every one ends in a clear error with
// number, source and description (never a crash, never a secret), and leaves the files as
// they were: a scheme save that meets a full disk has saved the scheme whole or not at
// all, and the next save once there is room works.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"
#include "service/clsPaUpdate.h"
#include "suite/ledger_store.h"
#include "suite/suite_module.h"
#include "support/temp_database.h"

namespace orv::ado::testing {
namespace {

namespace fs = std::filesystem;

// A fault's temporary directory, and what must be undone before it is removed (a file
// system mounted in it), undone last first.
class FaultPlace : public orvtest::TempDir {
 public:
  FaultPlace() : TempDir("orv-fault") {}
  ~FaultPlace() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  }
  void OnEnd(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

 private:
  std::vector<std::function<void()>> undo_;
};

struct Fault {
  const char* what;
  const char* how;
  // Makes the fault in the place and runs the failing work; returns nothing when it raises.
  std::function<void(FaultPlace& place)> run;
  const char* expected;    // a part of the error's description
  bool needs_permissions;  // a fault that file permissions make (not for the superuser)
  // Checks what the fault left behind, beyond "no stray file was made" (none: nothing).
  std::function<void(FaultPlace& place)> state_after = nullptr;
  // Why the fault cannot be made on this machine; empty when it can (none: it always can).
  std::function<std::string()> unavailable = nullptr;
};

// The password of the connection strings of the scheme saves: it must show nowhere.
constexpr const char* kSecret = "FullDiskPw7731";

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// --- A scheme save that does not fit on the disk ---------------------------------------

constexpr const char* kSchemeType = "PaDataInsImportLdg";

// Scheme data as the import dialog writes it: key\0value records joined by \1.
std::string SchemeText(const std::string& note) {
  return std::string("importType") + '\0' + "2" + '\x01' + "note" + '\0' + note;
}
const std::string& SmallScheme() {
  static const std::string text = SchemeText("small");
  return text;
}
const std::string& MidScheme() {
  static const std::string text = SchemeText(std::string(40000, 'm'));
  return text;
}
// Far more than the room left on the small file system or under the file-size limit.
const std::string& BigScheme() {
  static const std::string text = SchemeText(std::string(400000, 'B'));
  return text;
}

std::string SchemeDsn(const std::string& db) {
  return "ConnectString={Driver=SQLite3;Database=" + db + ";PWD=" + kSecret +
         "};DBMS Name=SQLite;DBMS Version=3.40;Language=CHS;UserName=tester;UserID=1;"
         "IP=127.0.0.1;MachineName=testhost";
}

// Saves a scheme as a client call does: clsPaUpdate in the transaction it requires.
void SaveScheme(const std::string& db, const std::string& name, const std::string& text) {
  orvsuite::RegisterLinkedClasses();
  orv::ObjectContextScope scope(orv::TransactionAttribute::Required);
  EXPECT_TRUE(std::make_shared<ORVPAIns::clsPaUpdate>()->SaveInsImpFilterData(
      SchemeDsn(db), name, orv::Variant(text), kSchemeType));
  scope.Complete();
}

// A database holding the schemes "Small" and "Mid", saved before the fault.
void SaveEarlierSchemes(const std::string& db) {
  orvtest::RunStatements(db, {"CREATE TABLE t_Unused (FID integer)"});
  SaveScheme(db, "Small", SmallScheme());
  SaveScheme(db, "Mid", MidScheme());
}

std::optional<std::string> LoadScheme(const std::string& db, const std::string& name) {
  orvsuite::ledger::SchemeStore store(SchemeDsn(db));
  return store.Load(kSchemeType, name);
}

std::string IntegrityCheck(const std::string& db) {
  auto cn = orvtest::OpenSqlite(db);
  auto rs = cn->Execute("PRAGMA integrity_check");
  std::string answer = rs && !rs->Eof() ? rs->ValueAt(0).to_string() : "(no answer)";
  cn->Close();
  return answer;
}

// What a failed save of `name` (a new scheme, or "Mid" replaced) must leave: a sound
// database, the earlier schemes as they were, the scheme whole or absent (or, replaced,
// the old data whole); and once `make_room` has made room, the same save works.
void CheckSchemesAfterFailedSave(const std::string& db, const std::string& name,
                                 const std::function<void()>& make_room) {
  EXPECT_EQ(IntegrityCheck(db), "ok");
  EXPECT_EQ(LoadScheme(db, "Small"), SmallScheme());
  const std::optional<std::string> saved = LoadScheme(db, name);
  if (name == "Mid") {
    EXPECT_TRUE(saved == MidScheme() || saved == BigScheme()) << "a mixed scheme was stored";
  } else {
    EXPECT_EQ(LoadScheme(db, "Mid"), MidScheme());
    EXPECT_TRUE(!saved || *saved == BigScheme()) << "a part of the scheme was stored";
  }
  make_room();
  SaveScheme(db, name, BigScheme());
  EXPECT_EQ(LoadScheme(db, name), BigScheme());
  EXPECT_EQ(IntegrityCheck(db), "ok");
}

// A small file system (tmpfs of 1 MiB) can be mounted here: the superuser, and mounting
// allowed.
std::string TmpfsUnavailable() {
  if (geteuid() != 0) return "mounting a small file system needs the superuser";
  orvtest::TempDir probe("orv-fault-mount");
  if (mount("tmpfs", probe.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    return std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
  }
  umount2(probe.path().c_str(), MNT_DETACH);
  return "";
}

std::string LimitUnavailable() {
  if (access("/bin/bash", X_OK) != 0) return "no /bin/bash to run the host under ulimit -f";
  if (access(ORV_BINARY_DIR "/bin/orvpains", X_OK) != 0) return "the host is not built";
  return "";
}

// A nearly full tmpfs in the place, holding the database with the earlier schemes; the
// file "filler" takes all but a few pages. Returns the database's path.
std::string NearlyFullDisk(FaultPlace& place) {
  const std::string dir = place.File("small");
  fs::create_directory(dir);
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
    throw std::runtime_error(std::string("mount: ") + std::strerror(errno));
  }
  place.OnEnd([dir] { umount2(dir.c_str(), MNT_DETACH); });
  const std::string db = dir + "/ledger.db";
  SaveEarlierSchemes(db);
  struct statvfs room {};
  statvfs(dir.c_str(), &room);
  const uint64_t free_bytes = static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
  const uint64_t leave = 48 * 1024;
  WriteFile(dir + "/filler", std::string(free_bytes > leave ? free_bytes - leave : 0, 'f'));
  return db;
}

// Saves `name` with the big scheme through the host (clsPaUpdate by program id) in a child
// process whose file-size limit leaves a few pages beyond the database's size, with
// SIGXFSZ ignored so that writes past it fail with EFBIG. Raises the error the host
// reports, as a ComError; returns when the host reports success.
void SaveThroughHostUnderFileSizeLimit(FaultPlace& place, const std::string& db,
                                       const std::string& name) {
  WriteFile(place.File("big.blob"), BigScheme());
  const uintmax_t limit_kib = fs::file_size(db) / 1024 + 16;
  const std::string script = "export HOME='" + place.path() + "' ORVPAINS_REGISTRY='" +
                             place.File("registry") + "'\ntrap '' XFSZ\nulimit -f " +
                             std::to_string(limit_kib) +
                             "\nexec '" ORV_BINARY_DIR "/bin/orvpains' -q schemes save '" + name +
                             "' --file '" + place.File("big.blob") + "' --dsn '" + SchemeDsn(db) +
                             "' >'" + place.File("out") + "' 2>'" + place.File("err") + "'\n";
  WriteFile(place.File("save.sh"), script);
  const int status = std::system(("/bin/bash '" + place.File("save.sh") + "'").c_str());
  const std::string err = ReadFile(place.File("err"));
  EXPECT_EQ(err.find(kSecret), std::string::npos) << err;
  EXPECT_EQ(ReadFile(place.File("out")).find(kSecret), std::string::npos);
  if (status == 0) return;
  std::smatch m;
  static const std::regex reported(R"(Error 0x([0-9A-Fa-f]{8}) \(([^)]*)\): ([^\n]*))");
  if (!std::regex_search(err, m, reported)) {
    throw ComError(0, "", "the host failed without a clear error: " + err);
  }
  throw ComError(static_cast<int32_t>(std::stoul(m[1].str(), nullptr, 16)), m[2].str(), m[3].str());
}

std::string Database(const orvtest::TempDir& dir) {
  const std::string path = dir.File("pay.db");
  orvtest::RunStatements(path, {"CREATE TABLE t_x (FID integer, FName varchar(20))",
                                "INSERT INTO t_x VALUES (1, 'one')"});
  return path;
}

TEST(DatabaseFileFaults, EachEndsInAClearErrorAndLeavesTheFileAsItWas) {
  const Fault faults[] = {
      {"the directory is missing", "a path under a directory that does not exist",
       [](const orvtest::TempDir& dir) { orvtest::OpenSqlite(dir.File("none/pay.db")); },
       "connect failed (the directory of", false},
      {"the file is missing and may not be made", "NoCreat=1 on a path that does not exist",
       [](const orvtest::TempDir& dir) {
         Connection cn;
         cn.Open("Driver=SQLite3;Database=" + dir.File("none.db") + ";NoCreat=1");
       },
       "does not exist", false},
      {"the ODBC driver is not in the driver list", "Driver=OrvNoSuchDriver",
       [](const orvtest::TempDir& dir) {
         Connection cn;
         cn.Open("Driver=OrvNoSuchDriver;Database=" + dir.File("pay.db"));
       },
       "\"OrvNoSuchDriver\" is not installed", false},
      {"a SQLite driver that is not installed", "Driver=SQLite9Orv",
       [](const orvtest::TempDir& dir) {
         Connection cn;
         cn.Open("Driver=SQLite9Orv;Database=" + Database(dir));
       },
       "libsqliteodbc", false},
      {"the file is not a database", "a text file where the database should be",
       [](const orvtest::TempDir& dir) {
         WriteFile(dir.File("pay.db"), std::string(4096, 'x'));
         orvtest::OpenSqlite(dir.File("pay.db"))->Execute("SELECT FID FROM t_x");
       },
       "not a database", false},
      {"the file is read-only", "mode 0444, then an insert",
       [](const orvtest::TempDir& dir) {
         const std::string db = Database(dir);
         chmod(db.c_str(), 0444);
         orvtest::OpenSqlite(db)->Execute("INSERT INTO t_x VALUES (2, 'two')");
       },
       "readonly", true},
      {"the file is unreadable", "mode 0000, then a query",
       [](const orvtest::TempDir& dir) {
         const std::string db = Database(dir);
         chmod(db.c_str(), 0);
         orvtest::OpenSqlite(db)->Execute("SELECT FID FROM t_x");
       },
       "cannot be read: Permission denied", true},
      {"another writer holds the lock past the busy time",
       "an open transaction with a write on another connection; Timeout=50 ms here",
       [](const orvtest::TempDir& dir) {
         const std::string db = Database(dir);
         auto holder = orvtest::OpenSqlite(db);
         holder->Execute("BEGIN TRANSACTION");
         holder->Execute("INSERT INTO t_x VALUES (3, 'held')");
         Connection waiting;
         waiting.Open("Driver=SQLite3;Database=" + db + ";Timeout=50");
         waiting.Execute("INSERT INTO t_x VALUES (4, 'late')");
       },
       "locked", false},
      {"the disk fills during the save of a new scheme",
       "a 1 MiB tmpfs with 48 KiB left; clsPaUpdate saves 400 KB as \"Big\"",
       [](FaultPlace& place) { SaveScheme(NearlyFullDisk(place), "Big", BigScheme()); }, "full",
       false,
       [](FaultPlace& place) {
         CheckSchemesAfterFailedSave(place.File("small/ledger.db"), "Big",
                                     [&] { fs::remove(place.File("small/filler")); });
       },
       TmpfsUnavailable},
      {"the disk fills while a scheme is replaced",
       "a 1 MiB tmpfs with 48 KiB left; clsPaUpdate saves 400 KB over the 40 KB \"Mid\"",
       [](FaultPlace& place) { SaveScheme(NearlyFullDisk(place), "Mid", BigScheme()); }, "full",
       false,
       [](FaultPlace& place) {
         CheckSchemesAfterFailedSave(place.File("small/ledger.db"), "Mid",
                                     [&] { fs::remove(place.File("small/filler")); });
       },
       TmpfsUnavailable},
      {"the file reaches the file-size limit during the save of a new scheme",
       "the host under ulimit -f (16 KiB beyond the file), SIGXFSZ ignored, saves 400 KB",
       [](FaultPlace& place) {
         SaveEarlierSchemes(place.File("ledger.db"));
         SaveThroughHostUnderFileSizeLimit(place, place.File("ledger.db"), "Big");
       },
       "full", false,
       [](FaultPlace& place) {
         CheckSchemesAfterFailedSave(place.File("ledger.db"), "Big", [] {});
       },
       LimitUnavailable},
      {"the file reaches the file-size limit while a scheme is replaced",
       "the host under ulimit -f (16 KiB beyond the file), SIGXFSZ ignored, saves over \"Mid\"",
       [](FaultPlace& place) {
         SaveEarlierSchemes(place.File("ledger.db"));
         SaveThroughHostUnderFileSizeLimit(place, place.File("ledger.db"), "Mid");
       },
       "full", false,
       [](FaultPlace& place) {
         CheckSchemesAfterFailedSave(place.File("ledger.db"), "Mid", [] {});
       },
       LimitUnavailable},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(std::string(f.what) + " (" + f.how + ")");
    if (f.needs_permissions && geteuid() == 0) continue;  // the superuser passes them
    if (f.unavailable) {
      const std::string why = f.unavailable();
      if (!why.empty()) {
        std::cout << "[ SKIPPED  ] " << f.what << ": " << why << "\n";
        continue;
      }
    }
    FaultPlace place;
    ComError e = Raised([&] { f.run(place); });
    EXPECT_NE(e.number(), 0);
    EXPECT_FALSE(e.source().empty());
    EXPECT_FALSE(e.description().empty());
    EXPECT_NE(e.description().find(f.expected), std::string::npos) << e.description();
    EXPECT_EQ(e.description().find(kSecret), std::string::npos) << e.description();
    EXPECT_FALSE(fs::exists(place.File("none.db")));
    EXPECT_FALSE(fs::exists(place.File("none")));
    if (f.state_after) f.state_after(place);
  }
}

TEST(DatabaseFileFaults, ARecordsetKeepsItsRowsWhenTheFileIsDeletedUnderIt) {
  orvtest::TempDir dir("orv-fault");
  const std::string db = Database(dir);
  auto cn = orvtest::OpenSqlite(db);
  cn->SetCursorLocation(adUseClient);
  auto rs = cn->Execute("SELECT FID, FName FROM t_x");
  fs::remove(db);
  cn->Close();
  ASSERT_TRUE(rs && !rs->Eof());
  EXPECT_EQ(rs->ValueAt(1).to_string(), "one");
  EXPECT_EQ(rs->RecordCount(), 1);
  rs->MoveNext();
  EXPECT_TRUE(rs->Eof());
}

}  // namespace
}  // namespace orv::ado::testing
