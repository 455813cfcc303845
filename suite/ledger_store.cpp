// The scheme store of the ledger-setup stand-in.
#include "suite/ledger_store.h"

#include <algorithm>

#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"
#include "suite/ledger_properties.h"

namespace orvsuite::ledger {

namespace {

// Statements are written in SQL Server's dialect; the data layer rewrites them for SQLite
// (where text columns compare without regard to case, as on SQL Server).
constexpr const char* kCreateTable =
    "CREATE TABLE t_LedgerPageFormat (FSettingType nvarchar(255) NOT NULL, "
    "FSettingName nvarchar(255) NOT NULL, FBlob nvarchar(max) NOT NULL, "
    "PRIMARY KEY (FSettingType, FSettingName))";
constexpr const char* kIfTableMissingSqlServer = "IF OBJECT_ID('t_LedgerPageFormat') IS NULL ";
constexpr const char* kTableExistsSqlServer = "SELECT OBJECT_ID('t_LedgerPageFormat') AS FID";
constexpr const char* kTableExistsSqlite =
    "select name from sqlite_master where type = 'table' and name = 't_LedgerPageFormat'";
constexpr const char* kSelectNames =
    "SELECT FSettingName FROM t_LedgerPageFormat WHERE FSettingType = ? "
    "ORDER BY FSettingName";
constexpr const char* kSelectBlob =
    "SELECT FBlob FROM t_LedgerPageFormat WHERE FSettingType = ? AND FSettingName = ?";
constexpr const char* kSelectExists =
    "SELECT FSettingName FROM t_LedgerPageFormat WHERE FSettingType = ? AND FSettingName = ?";
constexpr const char* kUpdateBlob =
    "UPDATE t_LedgerPageFormat SET FBlob = ? WHERE FSettingType = ? AND FSettingName = ?";
constexpr const char* kInsertScheme =
    "INSERT INTO t_LedgerPageFormat (FSettingType, FSettingName, FBlob) VALUES (?, ?, ?)";
constexpr const char* kDeleteScheme =
    "DELETE FROM t_LedgerPageFormat WHERE FSettingType = ? AND FSettingName = ?";
// Work inside the caller's transaction: it begins with a write that touches no row, so
// that the database's write lock is taken before anything is read (two savers of one name
// then run one after the other instead of both inserting), and ends as the call's
// transaction ends.
constexpr const char* kBeginTransaction = "BEGIN TRANSACTION";
constexpr const char* kTakeWriteLock = "UPDATE t_LedgerPageFormat SET FBlob = FBlob WHERE 1 = 0";
constexpr const char* kCommitTransaction = "COMMIT TRANSACTION";
constexpr const char* kRollbackTransaction = "ROLLBACK TRANSACTION";

bool IsSqlite(const orv::ado::Connection& cn) { return orv::EqualsNoCase(cn.DbmsName(), "SQLite"); }

// Runs a text command with its "?" placeholders bound, in order, to the texts given.
std::shared_ptr<orv::ado::Recordset> Run(const std::shared_ptr<orv::ado::Connection>& cn,
                                         const char* sql,
                                         std::initializer_list<std::string_view> texts) {
  orv::ado::Command cmd;
  cmd.SetActiveConnection(cn);
  cmd.SetCommandType(orv::ado::adCmdText);
  cmd.SetCommandText(sql);
  for (std::string_view text : texts) {
    const int32_t size = static_cast<int32_t>(std::max<size_t>(text.size(), 1));
    cmd.GetParameters().Append(cmd.CreateParameter("", orv::ado::adVarChar, orv::ado::adParamInput,
                                                   size, orv::Variant(std::string(text))));
  }
  return cmd.Execute();
}

bool HasRows(const std::shared_ptr<orv::ado::Recordset>& rs) { return rs && !rs->Eof(); }

}  // namespace

std::string EncodeBlob(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\x01':
        out += "\\1";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string DecodeBlob(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    if (c == '\\' && i + 1 < stored.size()) {
      const char next = stored[i + 1];
      if (next == '\\' || next == '0' || next == '1') {
        out += next == '\\' ? '\\' : (next == '0' ? '\0' : '\x01');
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

SchemeStore::SchemeStore(std::string_view sDsn) {
  const std::string connect_string = PropertyValue(sDsn, "ConnectString");
  cn_ = std::make_shared<orv::ado::Connection>();
  cn_->Open(connect_string);
}

bool SchemeStore::TableExists() {
  if (!IsSqlite(*cn_)) {
    auto rs = cn_->Execute(kTableExistsSqlServer);
    return HasRows(rs) && !rs->ValueAt(0).is_null();
  }
  return HasRows(cn_->Execute(kTableExistsSqlite));
}

void SchemeStore::CreateTableWhenMissing() {
  if (!IsSqlite(*cn_)) {
    cn_->Execute(std::string(kIfTableMissingSqlServer) + kCreateTable);
    return;
  }
  // SQLite runs no conditional batch: look the table up, and create it when absent.
  if (HasRows(cn_->Execute(kTableExistsSqlite))) return;
  try {
    cn_->Execute(kCreateTable);
  } catch (const orv::ComError&) {
    // Another client may have created it in between.
    if (!HasRows(cn_->Execute(kTableExistsSqlite))) throw;
  }
}

SchemeStore::~SchemeStore() {
  if (enlisted_) return;  // the transaction's end closes the connection
  try {
    if (cn_ && cn_->State() == orv::ado::adStateOpen) cn_->Close();
  } catch (const orv::ComError&) {
    // Closing is best effort; the connection is released either way.
  }
}

void SchemeStore::JoinTransaction() {
  orv::ObjectContext* ctx = orv::CurrentObjectContext();
  if (enlisted_ || ctx == nullptr || ctx->transaction_root() == nullptr) return;
  cn_->Execute(kBeginTransaction);
  std::shared_ptr<orv::ado::Connection> cn = cn_;
  ctx->Enlist([cn](bool commit) {
    auto close = [&cn] {
      try {
        cn->Close();
      } catch (const orv::ComError&) {
      }
    };
    try {
      cn->Execute(commit ? kCommitTransaction : kRollbackTransaction);
    } catch (...) {
      if (commit) {
        try {
          cn->Execute(kRollbackTransaction);
        } catch (const orv::ComError&) {
        }
      }
      close();
      throw;
    }
    close();
  });
  enlisted_ = true;
  cn_->Execute(kTakeWriteLock);
}

std::vector<std::string> SchemeStore::Names(std::string_view type) {
  std::vector<std::string> names;
  if (!TableExists()) return names;  // nothing saved yet; reading creates nothing
  auto rs = Run(cn_, kSelectNames, {type});
  while (HasRows(rs)) {
    names.push_back(rs->ValueAt(0).to_string());
    rs->MoveNext();
  }
  return names;
}

std::optional<std::string> SchemeStore::Load(std::string_view type, std::string_view name) {
  if (!TableExists()) return std::nullopt;
  auto rs = Run(cn_, kSelectBlob, {type, name});
  if (!HasRows(rs)) return std::nullopt;
  const orv::Variant& stored = rs->ValueAt(0);
  return DecodeBlob(stored.is_null() ? std::string() : stored.to_string());
}

void SchemeStore::Save(std::string_view type, std::string_view name, std::string_view data) {
  const std::string stored = EncodeBlob(data);
  CreateTableWhenMissing();
  JoinTransaction();
  if (HasRows(Run(cn_, kSelectExists, {type, name}))) {
    Run(cn_, kUpdateBlob, {stored, type, name});
    return;
  }
  try {
    Run(cn_, kInsertScheme, {type, name, stored});
  } catch (const orv::ComError&) {
    // Another client may have saved the same name in between: then replace its data.
    if (!HasRows(Run(cn_, kSelectExists, {type, name}))) throw;
    Run(cn_, kUpdateBlob, {stored, type, name});
  }
}

bool SchemeStore::Delete(std::string_view type, std::string_view name) {
  if (!TableExists()) return false;
  JoinTransaction();
  if (!HasRows(Run(cn_, kSelectExists, {type, name}))) return false;
  Run(cn_, kDeleteScheme, {type, name});
  return true;
}

}  // namespace orvsuite::ledger
