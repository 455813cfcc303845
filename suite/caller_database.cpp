// The caller's database for the stand-in services.
#include "suite/caller_database.h"

#include <algorithm>

#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "suite/ledger_properties.h"

namespace orvsuite {

// Opens one database connection per object from a caller's property string and runs parameterized
// SQL over it. The constructor gets the connection string through the property lookup, which
// relies on the ledger parser, and opens the connection that later statements share until the
// destructor closes it. HasRow goes through Run, so both bind values by the same type mapping.
std::optional<std::string> CallerProperty(std::string_view props, std::string_view key,
                                          std::string_view source) {
  std::vector<std::pair<std::string, std::string>> entries;
  try {
    entries = ledger::ParseProperties(props);
  } catch (const orv::ComError& e) {
    // The parser raises under its own fixed source name, so the error is raised again with the
    // same number and text under the caller's source.
    orv::Raise(e.number(), std::string(source), e.description());
  }
  for (const auto& [k, v] : entries) {
    if (orv::EqualsNoCase(k, key)) return v;
  }
  return std::nullopt;
}

CallerDatabase::CallerDatabase(std::string_view props, std::string_view source) {
  const std::optional<std::string> connect_string = CallerProperty(props, "ConnectString", source);
  if (!connect_string) {
    orv::Raise(orv::err::kInvalidCall, std::string(source),
               "The property string has no ConnectString");
  }
  cn_ = std::make_shared<orv::ado::Connection>();
  cn_->Open(*connect_string);
}

CallerDatabase::~CallerDatabase() {
  try {
    if (cn_ && cn_->State() == orv::ado::adStateOpen) cn_->Close();
  } catch (const orv::ComError&) {
    // Closing is best effort; the connection is released either way.
  }
}

bool CallerDatabase::IsSqlite() const { return orv::EqualsNoCase(cn_->DbmsName(), "SQLite"); }

std::shared_ptr<orv::ado::Recordset> CallerDatabase::Run(
    std::string_view sql, std::initializer_list<orv::Variant> values) {
  orv::ado::Command cmd;
  cmd.SetActiveConnection(cn_);
  cmd.SetCommandType(orv::ado::adCmdText);
  // In ADO, zero means waiting for the statement without a time limit.
  cmd.SetCommandTimeout(0);
  cmd.SetCommandText(std::string(sql));
  for (const orv::Variant& v : values) {
    int32_t type = orv::ado::adVarChar;
    int32_t size = 0;
    switch (v.type()) {
      case orv::VarType::I2:
      case orv::VarType::I4:
      case orv::VarType::UI1:
      case orv::VarType::Bool:
        type = orv::ado::adInteger;
        break;
      case orv::VarType::Date:
        type = orv::ado::adDBTimeStamp;
        break;
      case orv::VarType::String:
        // ADO needs a nonzero size for a variable-length parameter: an empty text gets size 1, a
        // five-byte text 5.
        size = static_cast<int32_t>(std::max<size_t>(v.get_if<std::string>()->size(), 1));
        break;
      default:
        break;
    }
    cmd.GetParameters().Append(cmd.CreateParameter("", type, orv::ado::adParamInput, size, v));
  }
  return cmd.Execute();
}

bool CallerDatabase::HasRow(std::string_view sql, std::initializer_list<orv::Variant> values) {
  const auto rs = Run(sql, values);
  // The order matters: Run may return nullptr, and ADO raises an error when Eof is read on a
  // closed recordset.
  return rs && rs->State() == orv::ado::adStateOpen && !rs->Eof();
}

}  // namespace orvsuite
