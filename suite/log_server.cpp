// "ORVBase.LogServer": stand-in for the suite's operation-log service.
//
// Each entry becomes one row of the table t_Log in the database that the caller's
// property string names ("ConnectString"); the table is created when it is missing:
//   FLogID       number of the entry, assigned by the database
//   FTime        when the entry was written (this server's local time, whole seconds)
//   FUserID      the "UserID" of the property string, Null when it has none or no number
//   FClientName  the client computer's name, as the caller passes it
//   FClientIP    the client's address, as the caller passes it
//   FKind        the entry's kind (the caller's number)
//   FText        the entry's text
//   FDetail      the entry's second text
//
// No password is ever stored: the property string itself is not stored at all, and every
// stored text has each password the property string carries (the values of its password
// properties and of its connection string's password keys, see connstr::Secrets) replaced
// by "***", and so has the value of every "Password=" / "PWD=" style entry that stands in
// the texts themselves (up to the next ";", "}" or line end).
//
// Members (positional arguments, late-bound):
//   WriteLog(sDsn, sText, nKind, sDetail, sClientName, sClientIP) -> True once the row is
//       written; errors of the database (and a property string without "ConnectString",
//       5) reach the caller.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "platform/data/ado.h"
#include "platform/data/connect_string.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "suite/caller_database.h"
#include "suite/suite_module.h"

namespace orvsuite {

namespace {

constexpr const char* kSource = "ORVBase.LogServer";
constexpr const char* kMask = "***";

constexpr const char* kCreateTableSqlite =
    "CREATE TABLE t_Log (FLogID INTEGER PRIMARY KEY AUTOINCREMENT, FTime DATETIME NOT NULL, "
    "FUserID INTEGER NULL, FClientName VARCHAR(255) COLLATE NOCASE NULL, "
    "FClientIP VARCHAR(64) COLLATE NOCASE NULL, FKind INTEGER NOT NULL DEFAULT 0, "
    "FText TEXT COLLATE NOCASE NULL, FDetail TEXT COLLATE NOCASE NULL)";
constexpr const char* kTableExistsSqlite =
    "select name from sqlite_master where type = 'table' and name = 't_Log'";
constexpr const char* kCreateTableSqlServer =
    "IF OBJECT_ID('t_Log') IS NULL CREATE TABLE t_Log (FLogID int IDENTITY(1, 1) NOT NULL "
    "PRIMARY KEY, FTime datetime NOT NULL, FUserID int NULL, FClientName nvarchar(255) NULL, "
    "FClientIP nvarchar(64) NULL, FKind int NOT NULL DEFAULT 0, FText nvarchar(max) NULL, "
    "FDetail nvarchar(max) NULL)";
constexpr const char* kInsertEntry =
    "INSERT INTO t_Log (FTime, FUserID, FClientName, FClientIP, FKind, FText, FDetail) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

// Every password the property string carries.
std::vector<std::string> SecretsOf(std::string_view props) {
  std::vector<std::string> secrets;
  for (const auto& p : orv::ado::connstr::ReadPropertyString(props)) {
    if (orv::ado::connstr::IsPasswordKey(p.key) && !p.value.empty()) secrets.push_back(p.value);
    if (orv::EqualsNoCase(p.key, "ConnectString")) {
      for (auto& s : orv::ado::connstr::Secrets(p.value)) secrets.push_back(std::move(s));
    }
  }
  for (auto& s : orv::ado::connstr::Secrets(props)) secrets.push_back(std::move(s));
  return secrets;
}

void ReplaceAll(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  size_t at = 0;
  while ((at = text.find(secret, at)) != std::string::npos) {
    text.replace(at, secret.size(), kMask);
    at += std::char_traits<char>::length(kMask);
  }
}

// Masks the value of every password entry written in a text ("...PWD=x;...").
void MaskPasswordEntries(std::string& text) {
  const std::string lower = orv::LCase(text);
  std::string out;
  size_t copied = 0;
  size_t i = 0;
  while (i < lower.size()) {
    size_t key_len = 0;
    for (const char* key : {"password", "passwd", "pwd"}) {
      const size_t n = std::char_traits<char>::length(key);
      if (lower.compare(i, n, key) == 0) {
        key_len = n;
        break;
      }
    }
    if (key_len == 0) {
      ++i;
      continue;
    }
    size_t j = i + key_len;
    while (j < lower.size() && lower[j] == ' ') ++j;
    if (j >= lower.size() || lower[j] != '=') {
      i += key_len;
      continue;
    }
    ++j;  // past "="
    size_t end = j;
    while (end < text.size() && text[end] != ';' && text[end] != '}' && text[end] != '\n' &&
           text[end] != '\r') {
      ++end;
    }
    out.append(text, copied, j - copied);
    if (end > j) out += kMask;
    copied = end;
    i = end;
  }
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

std::string Clean(std::string text, const std::vector<std::string>& secrets) {
  // Longer secrets first, so that a secret holding a shorter one is masked whole.
  std::vector<const std::string*> ordered;
  for (const auto& s : secrets) ordered.push_back(&s);
  std::sort(ordered.begin(), ordered.end(),
            [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  for (const std::string* s : ordered) ReplaceAll(text, *s);
  MaskPasswordEntries(text);
  return text;
}

orv::Date Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return orv::Date::FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec);
}

void CreateTableWhenMissing(CallerDatabase& db) {
  if (!db.IsSqlite()) {
    db.Run(kCreateTableSqlServer);
    return;
  }
  if (db.HasRow(kTableExistsSqlite)) return;
  try {
    db.Run(kCreateTableSqlite);
  } catch (const orv::ComError&) {
    if (!db.HasRow(kTableExistsSqlite)) throw;  // another writer may have made it meanwhile
  }
}

class LogServer : public orv::Object {
 public:
  std::string type_name() const override { return "LogServer"; }
  const orv::MemberTable* members() const override;

  static bool WriteLog(const std::string& sDsn, const std::string& text, int32_t kind,
                       const std::string& detail, const std::string& client_name,
                       const std::string& client_ip) {
    const std::vector<std::string> secrets = SecretsOf(sDsn);
    orv::Variant user_id = orv::Variant::Null();
    if (const auto id = CallerProperty(sDsn, "UserID", kSource)) {
      try {
        user_id = orv::Variant(orv::Variant(*id).to_i4());
      } catch (const orv::ComError&) {
        user_id = orv::Variant::Null();
      }
    }
    CallerDatabase db(sDsn, kSource);
    CreateTableWhenMissing(db);
    db.Run(kInsertEntry,
           {orv::Variant(Now()), user_id, orv::Variant(Clean(client_name, secrets)),
            orv::Variant(Clean(client_ip, secrets)), orv::Variant(kind),
            orv::Variant(Clean(text, secrets)), orv::Variant(Clean(detail, secrets))});
    return true;
  }
};

orv::ParamInfo Required(const char* name) { return {name, false, orv::Variant::Missing()}; }

const orv::MemberTable* LogServer::members() const {
  static const orv::MemberTable table{
      {1,
       "WriteLog",
       orv::InvokeKind::Method,
       {Required("sDsn"), Required("sText"), Required("nKind"), Required("sDetail"),
        Required("sClientName"), Required("sClientIP")},
       [](orv::Object&, std::vector<orv::Variant>& args) {
         return orv::Variant(WriteLog(args[0].to_string(), args[1].to_string(), args[2].to_i4(),
                                      args[3].to_string(), args[4].to_string(),
                                      args[5].to_string()));
       }},
  };
  return &table;
}

}  // namespace

ORV_SUITE_CLASS(LogServer, "ORVBase.LogServer", "{6A4F1D27-9E3C-4B85-8D60-1F2A3B4C5D78}");

}  // namespace orvsuite
