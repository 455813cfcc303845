// A fresh SQLite database file in a temporary directory, reached through the real
// SQLite ODBC driver.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/data/ado.h"
#include "platform/runtime/error.h"

namespace orv::ado::testing {

class TempDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvdata-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "test.db").string();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string ConnectString() const { return "Driver=SQLite3;Database=" + path_; }

  std::shared_ptr<Connection> OpenConnection() const {
    auto cn = std::make_shared<Connection>();
    cn->Open(ConnectString());
    cn->SetCursorLocation(adUseClient);
    cn->SetCommandTimeout(0);
    return cn;
  }

  std::filesystem::path dir_;
  std::string path_;
};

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
