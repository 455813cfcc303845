// A scripted double of the ledger-setup service, registered under its program id, for the
// answers the real service never gives (Null lists, no answer, malformed data, odd types).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "filters/readable_blob.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "support/temp_database.h"

namespace filters_test {

struct LedgerCall {
  std::string method;
  std::vector<orv::Variant> args;
};

// What the double answers; reset by Install().
struct LedgerScript {
  // GetSettingNameList: when `list_is_object`, an object whose default member yields
  // `name_list`; otherwise `raw_list_answer` itself (Nothing, Empty, a text ...).
  bool list_is_object = true;
  orv::Variant name_list = orv::Variant::Null();
  orv::Variant raw_list_answer;
  // GetPageFormat: the "FBlob" of each known name; other names answer Nothing, names in
  // `without_blob` answer a Dictionary without "FBlob".
  std::map<std::string, orv::Variant> blobs;
  std::vector<std::string> without_blob;
  // SavePageFormat / DelPageFormat answers.
  orv::Variant save_answer = true;
  orv::Variant del_answer = true;
  // When not 0, every member raises this error number.
  int32_t fail_with = 0;
  std::string fail_source = "ORVBase.LedgerSetup";

  std::vector<LedgerCall> calls;
  std::vector<std::string> default_member_keys;
};

inline LedgerScript& Script() {
  static LedgerScript script;
  return script;
}

class FakeNameList : public orv::Object {
 public:
  std::string type_name() const override { return "FakeNameList"; }
  const orv::MemberTable* members() const override {
    static const orv::MemberTable table{{orv::kDispIdValue,
                                         "Item",
                                         orv::InvokeKind::PropertyGet,
                                         {{"Key", false, {}}},
                                         [](orv::Object&, std::vector<orv::Variant>& args) {
                                           Script().default_member_keys.push_back(
                                               args[0].to_string());
                                           return Script().name_list;
                                         }}};
    return &table;
  }
};

class FakeLedger : public orv::Object {
 public:
  std::string type_name() const override { return "FakeLedger"; }
  const orv::MemberTable* members() const override {
    static const orv::MemberTable table{
        {1,
         "GetSettingNameList",
         orv::InvokeKind::Method,
         {{"a", false, {}}, {"b", false, {}}},
         [](orv::Object&, std::vector<orv::Variant>& args) {
           Record("GetSettingNameList", args);
           if (!Script().list_is_object) return Script().raw_list_answer;
           return orv::Variant(orv::ObjectRef(std::make_shared<FakeNameList>()));
         }},
        {2,
         "GetPageFormat",
         orv::InvokeKind::Method,
         {{"a", false, {}}, {"b", false, {}}, {"c", false, {}}},
         [](orv::Object&, std::vector<orv::Variant>& args) {
           Record("GetPageFormat", args);
           const std::string name = args[2].to_string();
           for (const std::string& bare : Script().without_blob) {
             if (bare == name)
               return orv::Variant(orv::ObjectRef(std::make_shared<orv::Dictionary>()));
           }
           auto it = Script().blobs.find(name);
           if (it == Script().blobs.end()) return orv::Variant(orv::ObjectRef());
           auto dict = std::make_shared<orv::Dictionary>();
           dict->SetValue("FBlob", it->second);
           return orv::Variant(orv::ObjectRef(dict));
         }},
        {3,
         "SavePageFormat",
         orv::InvokeKind::Method,
         {{"a", false, {}}, {"b", false, {}}, {"c", false, {}}, {"d", false, {}}, {"e", false, {}}},
         [](orv::Object&, std::vector<orv::Variant>& args) {
           Record("SavePageFormat", args);
           return Script().save_answer;
         }},
        {4,
         "DelPageFormat",
         orv::InvokeKind::Method,
         {{"a", false, {}}, {"b", false, {}}, {"c", false, {}}},
         [](orv::Object&, std::vector<orv::Variant>& args) {
           Record("DelPageFormat", args);
           return Script().del_answer;
         }},
    };
    return &table;
  }

 private:
  static void Record(const char* method, const std::vector<orv::Variant>& args) {
    Script().calls.push_back({method, args});
    if (Script().fail_with != 0) {
      orv::Raise(Script().fail_with, Script().fail_source, "scripted failure");
    }
  }
};

// Puts the double in place of the ledger-setup service with a fresh script.
inline LedgerScript& Install() {
  Script() = LedgerScript{};
  orv::RegisterClass("ORVBase.LedgerSetup", "",
                     [] { return orv::ObjectRef(std::make_shared<FakeLedger>()); });
  return Script();
}

// A property string with everything a call context needs; the database is never opened
// by the scheme methods.
inline std::string TestDsn(const std::string& database = "/nonexistent/schemes.db") {
  return orvtest::DsnFor(database);
}

}  // namespace filters_test
