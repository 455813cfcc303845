// "DODezerUvizod.CheckADOError": tells real errors of a data-access operation from the
// warnings and messages the driver reports beside them.
#include <string>

#include "platform/runtime/dispatch.h"
#include "platform/runtime/error.h"
#include "suite/suite_module.h"

namespace orvsuite {

namespace {

constexpr orv::DispId kIsError = 1;

// Native numbers of informational messages a server sends on success: the database
// context and the language setting changed.
constexpr int32_t kChangedDatabaseContext = 5701;
constexpr int32_t kChangedLanguage = 5703;

// Late-bound members: IsError(Error). `Error` is any object with the data-access error's
// members SQLState and NativeError (read late-bound).
class CheckADOError : public orv::Object {
 public:
  std::string type_name() const override { return "CheckADOError"; }
  const orv::MemberTable* members() const override;

  // False for a warning (SQLSTATE class 01), a success state (class 00) and the
  // informational messages above; True for everything else, an empty SQLSTATE included.
  // Raises 91 for Nothing, 13 for a value that is no object, and what reading the
  // error's members raises (438 when it has none).
  static bool IsError(const orv::Variant& error) {
    const std::string state = orv::GetProperty(error, "SQLState").to_string();
    if (state.rfind("01", 0) == 0 || state.rfind("00", 0) == 0) return false;
    const int32_t native = orv::GetProperty(error, "NativeError").to_i4();
    return native != kChangedDatabaseContext && native != kChangedLanguage;
  }
};

const orv::MemberTable* CheckADOError::members() const {
  static const orv::MemberTable table{
      {kIsError,
       "IsError",
       orv::InvokeKind::Method,
       {"Error"},
       [](orv::Object&, std::vector<orv::Variant>& a) { return orv::Variant(IsError(a[0])); }},
  };
  return &table;
}

}  // namespace

ORV_SUITE_CLASS(CheckADOError, "DODezerUvizod.CheckADOError",
                "{9CC8999C-2DD3-41EC-BE27-BB88F899A54A}");

}  // namespace orvsuite
