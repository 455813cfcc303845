// ORVPAIns.clsPaUpdate: saves and deletes import filter schemes. The work is handed to the
// suite's ledger-setup service, reached by program id and called late-bound; the class
// votes nothing, parses nothing and opens no database connection.
#include "service/clsPaUpdate.h"

#include <exception>
#include <new>

#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"

namespace ORVPAIns {

namespace {

constexpr const char* kSource = "ORVPAIns.clsPaUpdate";
constexpr const char* kLedgerSetupProgId = "ORVBase.LedgerSetup";
constexpr const char* kDefaultFilterType = "PaDataInsImportLdg";
constexpr int32_t kOutOfMemory = 7;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);

// Runs a member body at the interface boundary, as clsPaInfo does: errors keep their
// number, source and description; an error without a source gets the class's program id,
// and a C++ exception that is no automation error becomes one.
template <class F>
orv::Variant AtBoundary(F&& body) {
  try {
    return body();
  } catch (const orv::ComError& e) {
    if (!e.source().empty()) throw;
    orv::ErrorInfo info = e.info();
    info.source = kSource;
    throw orv::ComError(std::move(info));
  } catch (const std::bad_alloc&) {
    throw orv::ComError(kOutOfMemory, kSource, "Out of memory");
  } catch (const std::exception& e) {
    throw orv::ComError(kFail, kSource, e.what());
  }
}

std::vector<orv::ParamInfo> SchemeParams() {
  return {
      {"sDsn", false, orv::Variant::Missing()},
      {"strFilterName", false, orv::Variant::Missing()},
      {"VarData", false, orv::Variant::Missing()},
      {"strFliterType", true, orv::Variant(kDefaultFilterType)},
  };
}

}  // namespace

const orv::MemberTable* clsPaUpdate::members() const {
  static const orv::MemberTable table{
      {0x60030002, "SaveInsImpFilterData", orv::InvokeKind::Method, SchemeParams(),
       [](orv::Object& self, std::vector<orv::Variant>& args) {
         return AtBoundary([&] {
           return orv::Variant(static_cast<clsPaUpdate&>(self).SaveInsImpFilterData(
               args[0].to_string(), args[1].to_string(), args[2], args[3].to_string()));
         });
       }},
      {0x60030003, "DelInsImpFilterData", orv::InvokeKind::Method, SchemeParams(),
       [](orv::Object& self, std::vector<orv::Variant>& args) {
         return AtBoundary([&] {
           return orv::Variant(static_cast<clsPaUpdate&>(self).DelInsImpFilterData(
               args[0].to_string(), args[1].to_string(), args[2], args[3].to_string()));
         });
       }},
  };
  return &table;
}

bool clsPaUpdate::SaveInsImpFilterData(const std::string& sDsn, const std::string& strFilterName,
                                       const orv::Variant& VarData,
                                       const std::string& strFliterType) {
  orv::ObjectRef ledger = orv::CreateObject(kLedgerSetupProgId);
  // The name goes twice, in the second and the fourth position.
  const orv::Variant answer =
      ledger->call("SavePageFormat", {sDsn, strFilterName, strFliterType, strFilterName, VarData});
  return answer.to_bool();
}

bool clsPaUpdate::DelInsImpFilterData(const std::string& sDsn, const std::string& strFilterName,
                                      const orv::Variant& /*VarData*/,
                                      const std::string& strFliterType) {
  orv::ObjectRef ledger = orv::CreateObject(kLedgerSetupProgId);
  const orv::Variant answer = ledger->call("DelPageFormat", {sDsn, strFliterType, strFilterName});
  return answer.to_bool();
}

}  // namespace ORVPAIns
