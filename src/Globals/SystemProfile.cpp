// System profile values and the process-wide profile cache.
#include "Globals/SystemProfile.h"

#include <mutex>
#include <string>

#include "connection/CDataSource.h"
#include "platform/data/ado.h"
#include "platform/data/scoped_connection.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/services/shared_property.h"

namespace Globals {

namespace {

// Reads settings from the profile table and, separately, stores values in a process-wide cache.
// Both public readers just choose a connection and hand over to one shared query routine. They go
// to the table on each call and do not consult the cache, so storing a value there does not change
// what they return.
constexpr const char* kSelectProfile =
    "Select FValue From t_SystemProfile Where FCategory = ? And FKey = ?";
constexpr int32_t kNameSize = 30;

orv::Variant ReadProfile(const std::shared_ptr<orv::ado::Connection>& cn, std::string_view key,
                         std::string_view category, const orv::Variant& vDefault) {
  orv::ado::Command cmd;
  cmd.SetActiveConnection(cn);
  cmd.SetCommandType(orv::ado::adCmdText);
  cmd.SetCommandTimeout(0);
  cmd.SetCommandText(kSelectProfile);
  // The question marks are filled in order of appending, so the category must come before the key,
  // the reverse of this function's own argument order. Swapping the two would simply find no row.
  cmd.GetParameters().Append(cmd.CreateParameter("", orv::ado::adVarChar, orv::ado::adParamInput,
                                                 kNameSize, orv::Variant(category)));
  cmd.GetParameters().Append(cmd.CreateParameter("", orv::ado::adVarChar, orv::ado::adParamInput,
                                                 kNameSize, orv::Variant(key)));
  const std::shared_ptr<orv::ado::Recordset> rs = cmd.Execute();
  if (rs && rs->State() == orv::ado::adStateOpen && !rs->Eof()) {
    return rs->GetFields().Item("FValue")->Value();
  }
  // Reached only when there is no row; a row holding Null has already been returned as Null. A
  // default of Null also counts as passed and comes back as it is.
  if (!vDefault.is_missing()) return vDefault;
  return orv::Variant(std::string());
}

}  // namespace

orv::Variant GetSystemProfile(const orv::ObjectRef& source, std::string_view key,
                              std::string_view category, const orv::Variant& vDefault,
                              const std::shared_ptr<orv::ado::Connection>& cn) {
  if (source && source->type_name() == "CDataSource") {
    orv::ado::ScopedConnection own;
    // An object may report the type name without being this process's own class. The cast then
    // gives nothing, and the connection is fetched through the property by name instead. Either
    // way the holder keeps it until the value has been read.
    if (const auto ds = orv::As<ORVPAIns::CDataSource>(source)) {
      own.Reset(ds->Connection());
    } else {
      own.Reset(orv::As<orv::ado::Connection>(source->get("Connection").to_object()));
    }
    return ReadProfile(own.get(), key, category, vDefault);
  }
  return ReadProfile(cn, key, category, vDefault);
}

orv::Variant GetSystemProfile(const ORVPAIns::CDataSource& ds, std::string_view key,
                              std::string_view category, const orv::Variant& vDefault) {
  orv::ado::ScopedConnection own{ds.Connection()};
  return ReadProfile(own.get(), key, category, vDefault);
}

void CacheProfileValue(std::string_view category, std::string_view key, const orv::Variant& value) {
  const std::string category_name = orv::LCase(category);
  const std::string key_name = orv::LCase(key);

  const auto manager = orv::As<orv::SharedPropertyGroupManager>(
      orv::CreateObject(orv::kSharedPropertyManagerProgId));
  bool group_existed = false;
  // Asking for a group that already exists yields that same group, so first and later callers take
  // one path and the existed flag needs no test.
  const auto group = manager->CreatePropertyGroup(kCachedProfilesGroup, orv::kLockSetGet,
                                                  orv::kReleaseProcess, group_existed);

  std::shared_ptr<orv::Dictionary> entries;
  {
    // The group makes each single read and write atomic, not the look for a category's
    // Dictionary together with storing a new one: without this lock two threads could
    // each store a Dictionary of their own and one thread's value would be lost.
    static std::mutex creation;
    std::lock_guard lock(creation);
    bool property_existed = false;
    const auto property = group->CreateProperty(category_name, property_existed);
    // A property created just now holds no Dictionary yet, so entries stays empty and the next
    // step stores one. The pointer is declared outside the block so that the value can be written
    // after the lock is released.
    if (property_existed) entries = orv::As<orv::Dictionary>(property->Value().to_object());
    if (!entries) {
      entries = std::make_shared<orv::Dictionary>();
      property->SetValue(orv::Variant(entries));
    }
  }
  // Category "GL" with key "CurrentYear" ends up in property "gl" under "currentyear".
  entries->SetValue(key_name, value);  // the Dictionary guards its own entries
}

}  // namespace Globals
