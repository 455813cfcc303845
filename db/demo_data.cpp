// The demo database: applying the SQLite schema and building the database file.
#include "db/demo_data.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "db/demo_build.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"

namespace orv::demo {
namespace {

constexpr const char* kSource = "orv.DemoDatabase";

[[noreturn]] void Fail(std::string description) {
  Raise(err::kInvalidCall, kSource, std::move(description));
}

// Writes the generated rows through prepared, parameterised inserts on one connection.
class AdoSink : public detail::RowSink {
 public:
  AdoSink(std::shared_ptr<ado::Connection> cn, const detail::BuildHooks& hooks)
      : cn_(std::move(cn)), hooks_(hooks) {}

  int DefineTable(std::string_view table, const std::vector<detail::Column>& columns) override {
    Table t;
    t.name = std::string(table);
    std::string sql = "INSERT INTO " + t.name + " (";
    std::string marks;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) {
        sql += ", ";
        marks += ", ";
      }
      sql += columns[i].name;
      marks += "?";
    }
    sql += ") VALUES (" + marks + ")";
    t.cmd = std::make_shared<ado::Command>();
    t.cmd->SetActiveConnection(cn_);
    t.cmd->SetCommandType(ado::adCmdText);
    t.cmd->SetCommandText(sql);
    for (const detail::Column& c : columns) {
      int32_t type = ado::adVarChar;
      int32_t size = 0;
      switch (c.kind) {
        case detail::ColumnKind::kInteger:
          type = ado::adInteger;
          break;
        case detail::ColumnKind::kMoney:
        case detail::ColumnKind::kReal:
          type = ado::adDouble;
          break;
        case detail::ColumnKind::kText:
          size = 4000;
          break;
        case detail::ColumnKind::kDate:
          size = 19;
          break;
        case detail::ColumnKind::kGuid:
          size = 38;
          break;
      }
      auto p = t.cmd->CreateParameter("", type, ado::adParamInput, size, Variant::Null());
      t.cmd->GetParameters().Append(p);
      t.params.push_back(std::move(p));
    }
    tables_.push_back(std::move(t));
    return static_cast<int>(tables_.size()) - 1;
  }

  void Insert(int table, const std::vector<Variant>& values) override {
    Table& t = tables_.at(static_cast<size_t>(table));
    if (values.size() != t.params.size()) {
      Fail("row of " + t.name + " has " + std::to_string(values.size()) + " values for " +
           std::to_string(t.params.size()) + " columns");
    }
    for (size_t i = 0; i < values.size(); ++i) t.params[i]->SetValue(values[i]);
    t.cmd->Execute();
  }

  void EndTable(int table) override {
    if (hooks_.after_table) hooks_.after_table(tables_.at(static_cast<size_t>(table)).name);
  }

 private:
  struct Table {
    std::string name;
    std::shared_ptr<ado::Command> cmd;
    std::vector<std::shared_ptr<ado::Parameter>> params;
  };
  std::shared_ptr<ado::Connection> cn_;
  const detail::BuildHooks& hooks_;
  std::vector<Table> tables_;
};

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void RemoveBuildFiles(const std::string& temp) {
  RemoveQuietly(temp);
  RemoveQuietly(temp + "-journal");
  RemoveQuietly(temp + "-wal");
  RemoveQuietly(temp + "-shm");
}

}  // namespace

void ApplySqliteSchema(ado::Connection& cn) {
  for (const std::string& statement : detail::SplitSqlStatements(SqliteSchemaScript())) {
    cn.Execute(statement, ado::adCmdText);
  }
}

void CreateDemoDatabase(const std::string& path, const DemoOptions& options) {
  detail::BuildDemoDatabase(path, options, {});
}

namespace detail {

std::string TemporaryBuildPath(const std::string& path) {
  return path + ".building-" + std::to_string(static_cast<long>(getpid()));
}

void BuildDemoDatabase(const std::string& path, const DemoOptions& options,
                       const BuildHooks& hooks) {
  const std::string temp = TemporaryBuildPath(path);
  const std::string odbc = SqliteOdbcString(temp);
  CheckDemoOptions(options);  // refuse bad options before anything touches the disk
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  RemoveBuildFiles(temp);

  auto cn = std::make_shared<ado::Connection>();
  try {
    cn->Open(odbc);
    cn->Execute("BEGIN TRANSACTION", ado::adCmdText);
    ApplySqliteSchema(*cn);
    AdoSink sink(cn, hooks);
    GenerateDemoRows(options, sink);
    cn->Execute("COMMIT TRANSACTION", ado::adCmdText);
    cn->Close();
    std::filesystem::rename(temp, path);
  } catch (const std::filesystem::filesystem_error& e) {
    if (cn->State() == ado::adStateOpen) cn->Close();
    RemoveBuildFiles(temp);
    Fail(std::string("cannot put the demo database in place: ") + e.code().message());
  } catch (...) {
    try {
      if (cn->State() == ado::adStateOpen) cn->Close();
    } catch (...) {
      // The build has failed already; closing is best effort before the file goes.
    }
    RemoveBuildFiles(temp);
    throw;
  }
}

}  // namespace detail
}  // namespace orv::demo
