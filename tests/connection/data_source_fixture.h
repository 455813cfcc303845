// Data sources over small SQLite databases made by the tests, each with a DBMS version of
// its own, so that the process-wide groups a test fills are that test's alone (also when
// the tests repeat in one process).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "platform/services/shared_property.h"
#include "support/temp_database.h"

namespace orvtest {

// A DBMS version text that no other call of this process gets.
inline std::string UniqueVersion(const std::string& what) {
  static std::atomic<int> counter{0};
  return what + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// The property string of a SQLite database file with the given DBMS name and version.
inline std::string DsnWith(const std::string& db_path, const std::string& dbms_name,
                           const std::string& dbms_version) {
  return "ConnectString={" + SqliteConnectString(db_path) + "};DBMS Name=" + dbms_name +
         ";DBMS Version=" + dbms_version + ";Language=CHS;UserName=tester;UserID=1";
}

// A new data source holding a parser of `dsn`.
inline std::shared_ptr<ORVPAIns::CDataSource> DataSourceOf(const std::string& dsn) {
  auto parser = std::make_shared<ORVPAIns::CParse>();
  parser->ParseString(dsn);
  auto ds = std::make_shared<ORVPAIns::CDataSource>();
  ds->SetParseObject(parser);
  return ds;
}

// Opens (creating when absent) the process-wide group of that name.
inline std::shared_ptr<orv::SharedPropertyGroup> GroupNamed(const std::string& name) {
  orv::SharedPropertyGroupManager manager;
  bool existed = false;
  return manager.CreatePropertyGroup(name, orv::kLockSetGet, orv::kReleaseProcess, existed);
}

// The statements that make t_SupportedProc with the given names.
inline std::vector<std::string> SupportedProcTable(const std::vector<std::string>& names) {
  std::vector<std::string> sql = {"CREATE TABLE t_SupportedProc (FProcName VARCHAR(128) NOT NULL)"};
  for (const auto& n : names) sql.push_back("INSERT INTO t_SupportedProc VALUES ('" + n + "')");
  return sql;
}

// t_DataTypeInfo as the schema declares it, with the given value lists
// "(FDataType, FTypeName, FMaxPrecision, FMinScale, FMaxScale, FActualType, FActualSize,
// FBindType)".
inline std::vector<std::string> DataTypeTable(const std::vector<std::string>& rows) {
  std::vector<std::string> sql = {
      "CREATE TABLE t_DataTypeInfo (FDataType INTEGER NULL, FTypeName VARCHAR(128) NOT NULL, "
      "FMaxPrecision INTEGER NULL, FMinScale INTEGER NULL, FMaxScale INTEGER NULL, "
      "FActualType INTEGER NOT NULL, FActualSize INTEGER NULL, FBindType INTEGER NOT NULL)"};
  for (const auto& r : rows) sql.push_back("INSERT INTO t_DataTypeInfo VALUES " + r);
  return sql;
}

// A fixture with a temporary directory, a database path in it and a DBMS version of the
// test's own.
class DataSourceTest : public ::testing::Test {
 protected:
  std::string Dsn(const std::string& path) const { return DsnWith(path, "SQLite", version_); }
  std::string ProfileGroupName() const { return "SQLite" + version_ + "DataSource"; }
  std::string TypeGroupName() const { return "SQLite" + version_ + "DataTypeInfo"; }

  TempDir dir_{"orvds"};
  std::string path_ = dir_.File("facts.db");
  std::string version_ = UniqueVersion("t");
};

}  // namespace orvtest
