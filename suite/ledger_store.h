// The scheme store of the ledger-setup stand-in: one table in the caller's database that
// holds the saved page formats (filter schemes) by scheme type and name.
//
// Table t_LedgerPageFormat (created by the first save; reading never writes, so that a
// read-only database can be read):
//   FSettingType  the scheme type ("PaDataInsImportLdg" for the import dialog)
//   FSettingName  the scheme name; unique within its type
//   FBlob         the scheme's data in its stored form (see EncodeBlob)
// Names and types compare as the database compares texts: without regard to case on
// SQL Server's default collation and on SQLite (the data layer gives text columns NOCASE).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::ado {
class Connection;
}

namespace orvsuite::ledger {

// Stored form of a scheme's data. The data travels as text holding the characters 0 and 1
// (the blob's separators); so that no driver or tool on the way can cut the text at a
// character 0, the store writes "\" as "\\", the character 0 as "\0" and the character 1
// as "\1", and turns them back on reading. Every other byte is stored as it is.
std::string EncodeBlob(std::string_view data);
// The inverse of EncodeBlob. A "\" before any other character (never written by
// EncodeBlob) is kept as it stands.
std::string DecodeBlob(std::string_view stored);

class SchemeStore {
 public:
  // Opens a connection with the "ConnectString" of the caller's property string `sDsn`.
  // Raises 5 when `sDsn` has no "ConnectString",
  // 457 for a duplicated key, and the data layer's error when the database cannot be
  // opened.
  explicit SchemeStore(std::string_view sDsn);
  ~SchemeStore();

  // Names of the schemes of a type, ordered by name; empty when there are none.
  std::vector<std::string> Names(std::string_view type);
  // The decoded data of a scheme; nullopt when there is no such scheme.
  std::optional<std::string> Load(std::string_view type, std::string_view name);
  // Saves a scheme, replacing the data of an existing one of that type and name. An
  // existing scheme is changed by one UPDATE, never deleted first, so a failure leaves
  // either the old or the new data. Inside a call that runs in a transaction (the object
  // context's), the save and Delete join it: they take the database's write lock first and
  // are committed or rolled back when the call's transaction ends.
  void Save(std::string_view type, std::string_view name, std::string_view data);
  // Deletes a scheme; false when there was none.
  bool Delete(std::string_view type, std::string_view name);

 private:
  bool TableExists();
  void CreateTableWhenMissing();
  void JoinTransaction();

  std::shared_ptr<orv::ado::Connection> cn_;
  bool enlisted_ = false;  // the connection belongs to the call's transaction
};

}  // namespace orvsuite::ledger
