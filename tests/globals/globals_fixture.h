// A SQLite database with the full schema, made fresh for each test, and a data source of
// a call that points at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "db/demo_data.h"
#include "platform/data/ado.h"
#include "suite/suite_module.h"
#include "support/temp_database.h"

namespace globals_test {

// The data source of a call made with the property string `dsn`.
inline std::shared_ptr<ORVPAIns::CDataSource> DataSourceFor(const std::string& dsn) {
  auto parser = std::make_shared<ORVPAIns::CParse>();
  parser->ParseString(dsn);
  auto ds = std::make_shared<ORVPAIns::CDataSource>();
  ds->SetParseObject(parser);
  return ds;
}

class SchemaDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    orvsuite::RegisterLinkedClasses();
    auto cn = orvtest::OpenSqlite(db_path_);
    orv::demo::ApplySqliteSchema(*cn);
    cn->Close();
  }

  // Runs statements in order on a connection of their own.
  void Run(const std::vector<std::string>& sql) { orvtest::RunStatements(db_path_, sql); }

  // The first column of the first row of a query, Empty when there is no row.
  orv::Variant Scalar(const std::string& sql) {
    auto cn = orvtest::OpenSqlite(db_path_);
    auto rs = cn->Execute(sql);
    orv::Variant v;
    if (rs && rs->State() == orv::ado::adStateOpen && !rs->Eof()) v = rs->ValueAt(0);
    cn->Close();
    return v;
  }

  // The property string of the test database for the user `user_id` (the text after
  // "UserID="), with `extra` entries appended; an empty user id leaves "UserID" out.
  std::string DsnForUser(const std::string& user_id, const std::string& extra = "") const {
    std::string dsn = "ConnectString={" + orvtest::SqliteConnectString(db_path_) +
                      "};DBMS Name=SQLite;DBMS Version=3.40;Language=CHS;UserName=tester;";
    if (!user_id.empty()) dsn += "UserID=" + user_id + ";";
    dsn += "IP=127.0.0.1;MachineName=testhost";
    return dsn + (extra.empty() ? "" : ";" + extra);
  }

  // The property string of the test database, with `extra` entries appended.
  std::string Dsn(const std::string& extra = "") const {
    return orvtest::DsnFor(db_path_) + (extra.empty() ? "" : ";" + extra);
  }

  orvtest::TempDir dir_{"orv-globals"};
  std::string db_path_ = orvtest::NewDatabaseFile(dir_.File("globals.db"));
  std::shared_ptr<ORVPAIns::CDataSource> ds_ = DataSourceFor(orvtest::DsnFor(db_path_));
};

}  // namespace globals_test
