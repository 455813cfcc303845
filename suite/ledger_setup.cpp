// "ORVBase.LedgerSetup": stand-in for the suite's ledger-setup service, which keeps the
// users' saved page formats (the payroll import dialog's filter schemes among them) by
// scheme type and name.
//
// The schemes live in the table t_LedgerPageFormat of the database that the caller's
// "ConnectString" names (see ledger_store.h), so they survive restarts and every client of
// that database sees the same schemes.
//
// Members (positional arguments, late-bound):
//   GetSettingNameList(sDsn, type)          -> an object whose default member, given the key
//                                               "SettingNameList", yields the names of the
//                                               type's schemes joined by "||" (ordered by
//                                               name), or Null when there is none
//   GetPageFormat(sDsn, type, name)         -> a Dictionary with "FBlob" (the scheme's data
//                                               as text), or Nothing when there is no such
//                                               scheme
//   SavePageFormat(sDsn, name, type, caption, VarData)
//                                            -> True; saves VarData as the scheme `name` of
//                                               `type`, replacing an existing one. The
//                                               caption (the component passes the name
//                                               again) is accepted and not stored.
//   DelPageFormat(sDsn, type, name)         -> True when the scheme was deleted, False when
//                                               there was none
//
// What VarData becomes (it comes back under "FBlob" as text):
//   a text            exactly that text, the characters 0 and 1 included
//   a byte array      its bytes, taken as the bytes of a text
//   Empty or Null     the empty text
//   a number, date or Boolean   its text by the platform's conversion ("2.5", "True")
//   an object         its default member's value as text (no default member raises 13)
//
// Types and names compare without regard to case (as on SQL Server's default collation): a
// save under another spelling of a stored name replaces that scheme, whose name keeps its
// first spelling.
// SavePageFormat refuses (error 5) a name that the name list could not give back whole:
// an empty or all-blank one (the list would begin with "||"), one that contains "||" or
// the characters 0 or 1 (the reader cuts texts there), begins or ends with a space (the
// reader trims the list), or begins or ends with "|" (it would run into the separator
// next to it). Such a scheme
// would make every listing by import type fail. Schemes stored under such names before
// can still be read and deleted.
#include <string>

#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "suite/ledger_store.h"
#include "suite/suite_module.h"

namespace orvsuite {

namespace {

constexpr const char* kSource = "ORVBase.LedgerSetup";
constexpr const char* kNameListKey = "SettingNameList";

std::string SchemeDataText(const orv::Variant& data) {
  if (data.is_empty() || data.is_null() || data.is_missing()) return std::string();
  if (const auto* bytes = data.get_if<orv::Variant::Bytes>()) {
    return std::string(bytes->begin(), bytes->end());
  }
  return data.to_string();
}

// The answer of GetSettingNameList: the name list behind the default member.
class SettingNameList : public orv::Object {
 public:
  explicit SettingNameList(orv::Variant names) : names_(std::move(names)) {}
  std::string type_name() const override { return "SettingNameList"; }
  const orv::MemberTable* members() const override {
    static const orv::MemberTable table{
        {orv::kDispIdValue,
         "Value",
         orv::InvokeKind::PropertyGet,
         {{"Key", false, orv::Variant::Missing()}},
         [](orv::Object& self, std::vector<orv::Variant>& args) {
           const std::string key = args[0].to_string();
           if (!orv::EqualsNoCase(key, kNameListKey)) {
             orv::Raise(orv::err::kInvalidCall, kSource, "Unknown setting \"" + key + "\"");
           }
           return static_cast<SettingNameList&>(self).names_;
         }},
    };
    return &table;
  }

 private:
  orv::Variant names_;  // the "||"-joined names, or Null
};

class LedgerSetup : public orv::Object {
 public:
  std::string type_name() const override { return "LedgerSetup"; }
  const orv::MemberTable* members() const override;

  orv::ObjectRef GetSettingNameList(const std::string& sDsn, const std::string& type) {
    ledger::SchemeStore store(sDsn);
    const std::vector<std::string> names = store.Names(type);
    if (names.empty()) return std::make_shared<SettingNameList>(orv::Variant::Null());
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) joined += "||";
      joined += names[i];
    }
    return std::make_shared<SettingNameList>(orv::Variant(joined));
  }

  orv::ObjectRef GetPageFormat(const std::string& sDsn, const std::string& type,
                               const std::string& name) {
    ledger::SchemeStore store(sDsn);
    const std::optional<std::string> data = store.Load(type, name);
    if (!data) return nullptr;
    auto format = std::make_shared<orv::Dictionary>();
    format->SetValue("FBlob", orv::Variant(*data));
    return format;
  }

  bool SavePageFormat(const std::string& sDsn, const std::string& name, const std::string& type,
                      const orv::Variant& data) {
    if (name.find_first_not_of(' ') == std::string::npos) {
      orv::Raise(orv::err::kInvalidCall, kSource, "A scheme name cannot be empty or all blanks");
    }
    if (orv::InStr(name, "||") != 0) {
      orv::Raise(orv::err::kInvalidCall, kSource, "A scheme name cannot contain \"||\"");
    }
    if (name.find('\0') != std::string::npos || name.find('\x01') != std::string::npos) {
      orv::Raise(orv::err::kInvalidCall, kSource,
                 "A scheme name cannot contain the characters 0 or 1 (the separators of the "
                 "scheme data)");
    }
    if (!name.empty() &&
        (name.front() == ' ' || name.back() == ' ' || name.front() == '|' || name.back() == '|')) {
      orv::Raise(orv::err::kInvalidCall, kSource,
                 "A scheme name cannot begin or end with a space or \"|\"");
    }
    const std::string text = SchemeDataText(data);
    ledger::SchemeStore store(sDsn);
    store.Save(type, name, text);
    return true;
  }

  bool DelPageFormat(const std::string& sDsn, const std::string& type, const std::string& name) {
    ledger::SchemeStore store(sDsn);
    return store.Delete(type, name);
  }
};

orv::ParamInfo Required(const char* name) { return {name, false, orv::Variant::Missing()}; }

const orv::MemberTable* LedgerSetup::members() const {
  static const orv::MemberTable table{
      {1,
       "GetSettingNameList",
       orv::InvokeKind::Method,
       {Required("sDsn"), Required("strType")},
       [](orv::Object& self, std::vector<orv::Variant>& args) {
         return orv::Variant(static_cast<LedgerSetup&>(self).GetSettingNameList(
             args[0].to_string(), args[1].to_string()));
       }},
      {2,
       "GetPageFormat",
       orv::InvokeKind::Method,
       {Required("sDsn"), Required("strType"), Required("strName")},
       [](orv::Object& self, std::vector<orv::Variant>& args) {
         return orv::Variant(static_cast<LedgerSetup&>(self).GetPageFormat(
             args[0].to_string(), args[1].to_string(), args[2].to_string()));
       }},
      {3,
       "SavePageFormat",
       orv::InvokeKind::Method,
       {Required("sDsn"), Required("strName"), Required("strType"), Required("strCaption"),
        Required("VarData")},
       [](orv::Object& self, std::vector<orv::Variant>& args) {
         return orv::Variant(static_cast<LedgerSetup&>(self).SavePageFormat(
             args[0].to_string(), args[1].to_string(), args[2].to_string(), args[4]));
       }},
      {4,
       "DelPageFormat",
       orv::InvokeKind::Method,
       {Required("sDsn"), Required("strType"), Required("strName")},
       [](orv::Object& self, std::vector<orv::Variant>& args) {
         return orv::Variant(static_cast<LedgerSetup&>(self).DelPageFormat(
             args[0].to_string(), args[1].to_string(), args[2].to_string()));
       }},
  };
  return &table;
}

}  // namespace

ORV_SUITE_CLASS(LedgerSetup, "ORVBase.LedgerSetup", "{3F6A2C1E-8B47-4D5A-9E20-71C4B8D95A36}");

}  // namespace orvsuite
