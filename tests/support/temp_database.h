// Temporary directories and SQLite database files for tests, reached through the real
// SQLite ODBC driver, and the connection texts that point at them.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/data/ado.h"

namespace orvtest {

// A fresh, empty directory under the system's temporary directory, named `prefix` plus a
// unique suffix. The constructor throws std::runtime_error when the directory cannot be
// made; the destructor removes it with everything in it and ignores failures to do so.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "orvtest") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary directory " + pattern);
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path.
  const std::string& path() const { return path_; }
  // The path of `name` inside the directory; nothing is created.
  std::string File(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
  }

 private:
  std::string path_;
};

// Makes an empty file at `path` (SQLite takes it for an empty database: no connection
// ever creates one) and returns the path. Throws std::runtime_error when it cannot.
inline std::string NewDatabaseFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  std::fclose(f);
  return path;
}

// The ODBC connection string of a SQLite database file for the SQLite ODBC driver.
inline std::string SqliteConnectString(const std::string& db_path) {
  return "Driver=SQLite3;Database=" + db_path;
}

// The caller's connection property string (sDsn) for a SQLite database file, with every
// property a call context reads, as the payroll client sends it. It ends without ";", so
// tests may append ";Key=value".
inline std::string DsnFor(const std::string& db_path, const std::string& language = "CHS") {
  return "ConnectString={" + SqliteConnectString(db_path) +
         "};DBMS Name=SQLite;DBMS Version=3.40;Language=" + language +
         ";UserName=tester;UserID=1;IP=127.0.0.1;MachineName=testhost";
}

// Opens a new connection to the database file, creating the file when it does not exist;
// the caller owns the connection. Raises what Connection::Open raises.
inline std::shared_ptr<orv::ado::Connection> OpenSqlite(const std::string& db_path) {
  auto cn = std::make_shared<orv::ado::Connection>();
  cn->Open(SqliteConnectString(db_path) + ";NoCreat=0");
  return cn;
}

// Runs the statements in order on a new connection to the database file and closes it;
// the first failing statement raises and the rest are not run.
inline void RunStatements(const std::string& db_path, const std::vector<std::string>& sql) {
  auto cn = OpenSqlite(db_path);
  for (const auto& s : sql) cn->Execute(s);
  cn->Close();
}

}  // namespace orvtest
