/*
 * Implements a three-level store: a manager finds or creates groups in one process-wide table, a
 * group finds or creates properties in its two maps, and a property holds a single value. Managers
 * carry no state, so separately created ones reach the same groups. The table, each group and each
 * property have their own mutex, held just for the one lookup or value access. The member tables
 * at the end of each class expose the same C++ methods to late-bound callers, converting the
 * arguments and writing the existed-flag back.
 */
#include "platform/services/shared_property.h"

#include <unordered_map>

#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv {

namespace {

constexpr const char* kManagerClassId = "{5B7E2C14-9A3D-4F06-8E1B-2C4D6F8A0B31}";

// Each class has its own member table, so the manager's ids 1 and 2 do not clash with the group's.
constexpr DispId kCreatePropertyGroup = 1;
constexpr DispId kGroup = 2;
constexpr DispId kCreateProperty = 1;
constexpr DispId kCreatePropertyByPosition = 2;
constexpr DispId kProperty = 3;
constexpr DispId kPropertyByPosition = 4;

// The process-wide table of groups. Groups released at process end are held strongly; the
// others only weakly, so they go away with their last reference. The table itself is never
// destroyed: objects stored in the groups may outlive every static of the process.
struct GroupTable {
  // An entry stays in the map after its group has died; the expired weak pointer then counts as
  // "no group" and the entry is filled again by the next creation under that name.
  struct Entry {
    std::shared_ptr<SharedPropertyGroup> kept;  // release mode Process
    std::weak_ptr<SharedPropertyGroup> group;
  };
  // Guards the map and its entries, not the contents of the groups, which lock themselves.
  std::mutex mu;
  std::unordered_map<std::string, Entry> groups;  // key: the name exactly as given
};

GroupTable& Groups() {
  // The language makes this initialization run once even when several threads arrive together.
  static GroupTable* table = new GroupTable;
  return *table;
}

void CheckMode(int32_t mode, const char* what) {
  if (mode == 0 || mode == 1) return;
  Raise(err::kInvalidCall, "SharedPropertyGroupManager",
        std::string(StandardDescription(err::kInvalidCall)) + ": " + what + " " +
            std::to_string(mode) + " is not 0 or 1");
}

[[noreturn]] void RaiseNoProperty(const std::string& what) {
  Raise(err::kInvalidCall, "SharedPropertyGroup",
        std::string(StandardDescription(err::kInvalidCall)) + ": there is no property " + what +
            " in the group");
}

// Writes the out flag back into the caller's argument slot.
void SetFlag(std::vector<Variant>& args, size_t slot, bool value) { args[slot] = Variant(value); }

// The variable exists for its initializer, which registers the class during static initialization.
// Each creation yields a fresh manager.
[[maybe_unused]] const bool kManagerRegistered = [] {
  RegisterClass(kSharedPropertyManagerProgId, kManagerClassId,
                [] { return ObjectRef(std::make_shared<SharedPropertyGroupManager>()); });
  return true;
}();

}  // namespace

// ---------------------------------------------------------------------------------------
// SharedProperty

Variant SharedProperty::Value() const {
  // The returned copy is made before the guard unlocks, so a concurrent SetValue cannot tear it.
  std::lock_guard lock(mu_);
  return value_;
}

void SharedProperty::SetValue(Variant value) {
  // Declared ahead of the inner block so that it outlives the guard. A destructor that came back
  // to this property while the mutex was held would deadlock, because std::mutex is not recursive.
  Variant old;
  {
    std::lock_guard lock(mu_);
    old = std::move(value_);
    value_ = std::move(value);
  }
  // `old` is released here, outside the lock: releasing an object may run its destructor.
}

const MemberTable* SharedProperty::members() const {
  // Both entries carry the same dispatch id and name and differ in their InvokeKind, which
  // separates reading from writing.
  static const MemberTable table{
      {kDispIdValue,
       "Value",
       InvokeKind::PropertyGet,
       {},
       [](Object& self, std::vector<Variant>&) {
         return static_cast<SharedProperty&>(self).Value();
       }},
      {kDispIdValue,
       "Value",
       InvokeKind::PropertyPut,
       {},
       [](Object& self, std::vector<Variant>& a) {
         static_cast<SharedProperty&>(self).SetValue(a[0]);
         return Variant();
       }},
  };
  return &table;
}

// ---------------------------------------------------------------------------------------
// SharedPropertyGroup

std::shared_ptr<SharedProperty> SharedPropertyGroup::CreateProperty(std::string_view name,
                                                                    bool& existed) {
  std::lock_guard lock(mu_);
  // A new key first maps to a null pointer, which the next line fills under the same lock, so
  // other threads never see it. Creating "Total" and then "TOTAL" gives one property, with existed
  // true the second time.
  auto [it, inserted] = by_name_.try_emplace(UCase(name));
  if (inserted) it->second = std::make_shared<SharedProperty>();
  existed = !inserted;
  return it->second;
}

std::shared_ptr<SharedProperty> SharedPropertyGroup::CreatePropertyByPosition(int32_t position,
                                                                              bool& existed) {
  std::lock_guard lock(mu_);
  // The position is a plain map key, not an array index: creating 7 does not create 0 to 6, and
  // negative numbers are accepted.
  auto [it, inserted] = by_position_.try_emplace(position);
  if (inserted) it->second = std::make_shared<SharedProperty>();
  existed = !inserted;
  return it->second;
}

std::shared_ptr<SharedProperty> SharedPropertyGroup::Property(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = by_name_.find(UCase(name));
  // The message quotes the name as the caller spelled it, not the upper-cased key. The guard
  // releases the mutex as the exception leaves.
  if (it == by_name_.end()) RaiseNoProperty("\"" + std::string(name) + "\"");
  return it->second;
}

std::shared_ptr<SharedProperty> SharedPropertyGroup::PropertyByPosition(int32_t position) const {
  std::lock_guard lock(mu_);
  auto it = by_position_.find(position);
  if (it == by_position_.end()) RaiseNoProperty("at position " + std::to_string(position));
  return it->second;
}

const MemberTable* SharedPropertyGroup::members() const {
  static const MemberTable table{
      {kCreateProperty,
       "CreateProperty",
       InvokeKind::Method,
       {"Name", ParamInfo("Exists", true)},
       [](Object& self, std::vector<Variant>& a) {
         bool existed = false;
         auto p = static_cast<SharedPropertyGroup&>(self).CreateProperty(a[0].to_string(), existed);
         // Slot 1 is the Exists parameter. It is indexed without a check, so the argument vector
         // must have an entry there even when the caller omitted it. When creation raises, the
         // slot keeps its old content.
         SetFlag(a, 1, existed);
         return Variant(p);
       }},
      {kCreatePropertyByPosition,
       "CreatePropertyByPosition",
       InvokeKind::Method,
       {"Index", ParamInfo("Exists", true)},
       [](Object& self, std::vector<Variant>& a) {
         bool existed = false;
         // The index goes through the variant's conversion first, so 2.5 selects position 2 and
         // 3.5 position 4.
         auto p = static_cast<SharedPropertyGroup&>(self).CreatePropertyByPosition(a[0].to_i4(),
                                                                                   existed);
         SetFlag(a, 1, existed);
         return Variant(p);
       }},
      {kProperty,
       "Property",
       InvokeKind::PropertyGet,
       {"Name"},
       [](Object& self, std::vector<Variant>& a) {
         return Variant(static_cast<SharedPropertyGroup&>(self).Property(a[0].to_string()));
       }},
      {kPropertyByPosition,
       "PropertyByPosition",
       InvokeKind::PropertyGet,
       {"Index"},
       [](Object& self, std::vector<Variant>& a) {
         return Variant(static_cast<SharedPropertyGroup&>(self).PropertyByPosition(a[0].to_i4()));
       }},
  };
  return &table;
}

// ---------------------------------------------------------------------------------------
// SharedPropertyGroupManager

std::shared_ptr<SharedPropertyGroup> SharedPropertyGroupManager::CreatePropertyGroup(
    std::string_view name, int32_t lock_mode, int32_t release_mode, bool& existed) {
  // Both modes are checked before the table is touched, so a bad mode raises even for an existing
  // group and leaves no entry behind.
  CheckMode(lock_mode, "lock mode");
  CheckMode(release_mode, "release mode");
  GroupTable& table = Groups();
  // Held across lookup and creation; otherwise two threads opening the same new name could each
  // make a group.
  std::lock_guard lock(table.mu);
  GroupTable::Entry& entry = table.groups[std::string(name)];
  // Taking a strong reference in the same step as the test keeps a Standard group from dying in
  // between. The modes passed are ignored here: reopening a living Standard group with release
  // mode 1 does not pin it.
  if (auto group = entry.group.lock()) {
    existed = true;
    return group;
  }
  auto group = std::make_shared<SharedPropertyGroup>(lock_mode, release_mode);
  entry.group = group;
  if (release_mode == kReleaseProcess) entry.kept = group;
  existed = false;
  return group;
}

std::shared_ptr<SharedPropertyGroup> SharedPropertyGroupManager::Group(
    std::string_view name) const {
  GroupTable& table = Groups();
  std::lock_guard lock(table.mu);
  auto it = table.groups.find(std::string(name));
  std::shared_ptr<SharedPropertyGroup> group;
  // A group whose last reference is gone is still listed but locks to null, so it is reported like
  // a name never used.
  if (it != table.groups.end()) group = it->second.group.lock();
  if (!group) {
    Raise(err::kInvalidCall, type_name(),
          std::string(StandardDescription(err::kInvalidCall)) + ": there is no property group \"" +
              std::string(name) + "\"");
  }
  return group;
}

const MemberTable* SharedPropertyGroupManager::members() const {
  static const MemberTable table{
      {kCreatePropertyGroup,
       "CreatePropertyGroup",
       InvokeKind::Method,
       {"Name", "LockMode", "ReleaseMode", ParamInfo("Exists", true)},
       [](Object& self, std::vector<Variant>& a) {
         bool existed = false;
         auto g = static_cast<SharedPropertyGroupManager&>(self).CreatePropertyGroup(
             a[0].to_string(), a[1].to_i4(), a[2].to_i4(), existed);
         SetFlag(a, 3, existed);
         return Variant(g);
       }},
      {kGroup,
       "Group",
       InvokeKind::PropertyGet,
       {"Name"},
       [](Object& self, std::vector<Variant>& a) {
         return Variant(static_cast<SharedPropertyGroupManager&>(self).Group(a[0].to_string()));
       }},
  };
  return &table;
}

}  // namespace orv
