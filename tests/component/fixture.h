// Shared helpers of the component tests: a temporary SQLite database reached through the
// SQLite ODBC driver, the property string that points at it, and error capture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/ado.h"
#include "platform/runtime/error.h"

namespace orvtest {

// Number of the error a call raises, 0 when it raises none.
inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const orv::ComError& e) {
    return e.number();
  }
  return 0;
}

// A fresh directory removed again when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvpains-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string OdbcString(const std::string& db_path) {
  return "Driver=SQLite3;Database=" + db_path;
}

// The caller's property string for a database file, as the payroll client sends it.
inline std::string DsnFor(const std::string& db_path, const std::string& language = "CHS") {
  return "ConnectString={" + OdbcString(db_path) +
         "};DBMS Name=SQLite;DBMS Version=3.39.3;Language=" + language +
         ";UserName=admin;UserID=1;IP=127.0.0.1;MachineName=TEST-PC";
}

// Runs statements one at a time on a new connection to the database.
inline void RunStatements(const std::string& db_path, const std::vector<std::string>& sql) {
  auto cn = std::make_shared<orv::ado::Connection>();
  cn->Open(OdbcString(db_path));
  for (const auto& s : sql) cn->Execute(s);
  cn->Close();
}

}  // namespace orvtest
