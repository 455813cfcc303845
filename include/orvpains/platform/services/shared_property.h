// The process-wide shared property manager, created by the program id
// "MTxSpm.SharedPropertyGroupManager.1" (any case). Groups are found by name; every
// object of the process that opens a group of the same name sees the same properties.
//
// Names: group names compare exactly as given ("ab" and "AB" are two groups); property
// names within a group compare without regard to case. Properties created by name and by
// position are separate sets.
//
// Lifetime: a group of release mode Process stays until the process ends; a group of
// release mode Standard goes away with the last reference to it (a later
// CreatePropertyGroup then makes a new, empty one).
//
// Threads: every routine here may be called from any thread; each single read or write of
// a property's value is atomic. Nothing locks across several calls.
//
// Late-bound members (for callers that hold the objects as plain automation objects):
//  manager: CreatePropertyGroup(Name, LockMode, ReleaseMode, [Exists]) -> group, writing
//           the Boolean existed-flag back into the Exists argument; Group(Name) (get).
//  group:   CreateProperty(Name, [Exists]), CreatePropertyByPosition(Index, [Exists]) (the
//           flag written back likewise), Property(Name) and PropertyByPosition(Index) (get).
//  property: Value (the default member, get and put; objects are stored as references).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/runtime/dispatch.h"

namespace orv {

inline constexpr int32_t kLockSetGet = 0;  // each single get or set is atomic
inline constexpr int32_t kLockMethod = 1;  // (accepted; treated as LockSetGet)
inline constexpr int32_t kReleaseStandard = 0;
inline constexpr int32_t kReleaseProcess = 1;  // kept until the process ends

inline constexpr const char* kSharedPropertyManagerProgId = "MTxSpm.SharedPropertyGroupManager.1";

class SharedProperty : public Object {
 public:
  std::string type_name() const override { return "SharedProperty"; }
  const MemberTable* members() const override;
  Variant Value() const;         // atomic read
  void SetValue(Variant value);  // atomic write

 private:
  mutable std::mutex mu_;
  Variant value_;
};

class SharedPropertyGroup : public Object {
 public:
  SharedPropertyGroup(int32_t lock_mode, int32_t release_mode)
      : lock_mode_(lock_mode), release_mode_(release_mode) {}
  std::string type_name() const override { return "SharedPropertyGroup"; }
  const MemberTable* members() const override;

  // The property, created empty when absent; `existed` tells whether it was there.
  std::shared_ptr<SharedProperty> CreateProperty(std::string_view name, bool& existed);
  std::shared_ptr<SharedProperty> CreatePropertyByPosition(int32_t position, bool& existed);
  // An existing property; raises 5 (with the name) when there is none.
  std::shared_ptr<SharedProperty> Property(std::string_view name) const;
  std::shared_ptr<SharedProperty> PropertyByPosition(int32_t position) const;
  int32_t lock_mode() const { return lock_mode_; }
  int32_t release_mode() const { return release_mode_; }

 private:
  mutable std::mutex mu_;
  int32_t lock_mode_;
  int32_t release_mode_;
  std::map<std::string, std::shared_ptr<SharedProperty>> by_name_;  // key: upper-cased name
  std::map<int32_t, std::shared_ptr<SharedProperty>> by_position_;
};

class SharedPropertyGroupManager : public Object {
 public:
  std::string type_name() const override { return "SharedPropertyGroupManager"; }
  const MemberTable* members() const override;

  // The group, created when absent with the given modes; an existing group keeps the
  // modes it was created with. `existed` tells whether it was there. Modes other than 0
  // and 1 raise 5. The group is shared: the caller holds one reference among others.
  std::shared_ptr<SharedPropertyGroup> CreatePropertyGroup(std::string_view name, int32_t lock_mode,
                                                           int32_t release_mode, bool& existed);
  // An existing group; raises 5 when there is none.
  std::shared_ptr<SharedPropertyGroup> Group(std::string_view name) const;
};

}  // namespace orv
