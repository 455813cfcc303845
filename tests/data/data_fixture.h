// A fresh SQLite database file in a temporary directory, reached through the real
// SQLite ODBC driver.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "support/scoped_env.h"
#include "support/temp_database.h"

namespace orv::ado::testing {

// A fixture with an empty database file in a fresh temporary directory, which goes with
// the fixture.
class TempDatabase : public ::testing::Test {
 protected:
  std::string ConnectString() const { return orvtest::SqliteConnectString(path_); }

  // A new connection to the database with a client-side cursor and no command timeout;
  // the caller owns it.
  std::shared_ptr<Connection> OpenConnection() const {
    auto cn = orvtest::OpenSqlite(path_);
    cn->SetCursorLocation(adUseClient);
    cn->SetCommandTimeout(0);
    return cn;
  }

  orvtest::TempDir dir_{"orvdata"};
  std::string path_ = orvtest::NewDatabaseFile(dir_.File("test.db"));
};

// The rows of results come row by row while the object lives (`row_by_row` true), or in
// blocks where the driver allows (false): the data layer's ORVPAINS_FETCH_ROW_BY_ROW.
class FetchPath {
 public:
  explicit FetchPath(bool row_by_row)
      : env_("ORVPAINS_FETCH_ROW_BY_ROW", row_by_row ? "1" : nullptr) {}

 private:
  orvtest::ScopedEnv env_;
};

inline const char* PathName(bool row_by_row) { return row_by_row ? "row by row" : "in blocks"; }

// Runs `body`, expecting a ComError; returns it (a failed expectation when none came).
template <class F>
ComError Raised(F&& body) {
  try {
    body();
  } catch (const ComError& e) {
    return e;
  }
  ADD_FAILURE() << "no error was raised";
  return ComError(0, "", "");
}

}  // namespace orv::ado::testing
