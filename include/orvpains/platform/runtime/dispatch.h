// Late-bound dispatch: objects expose members by name (case-insensitive) and by dispatch
// id, taking positional and named arguments. Omitted optional parameters take their
// declared defaults before the member's body runs.
//
// A class describes its members once in a static MemberTable; the dispatcher resolves
// names, maps named arguments to positions, fills defaults, and writes arguments that the
// body changed back to the caller's slots (arguments are by reference at this level; a
// member that takes a parameter by value simply does not change it).
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/variant.h"

namespace orv {

using DispId = int32_t;
inline constexpr DispId kDispIdValue = 0;  // the default member

enum class InvokeKind : uint8_t {
  Method = 1,
  PropertyGet = 2,
  PropertyPut = 4,
  PropertyPutRef = 8,
};

struct ParamInfo {
  std::string name;
  bool optional = false;
  Variant default_value;  // used when the optional argument is omitted; Missing if none

  ParamInfo(const char* n) : name(n) {}  // a required parameter
  ParamInfo(std::string n, bool opt = false, Variant def = Variant::Missing())
      : name(std::move(n)), optional(opt), default_value(std::move(def)) {}
};

class Object;
// Body of a member. `args` holds one slot per declared parameter (defaults filled in),
// followed, for a property put, by the assigned value.
using MemberFn = std::function<Variant(Object& self, std::vector<Variant>& args)>;

struct MemberInfo {
  DispId id = 0;
  std::string name;
  InvokeKind kind = InvokeKind::Method;  // Method members also answer PropertyGet
  std::vector<ParamInfo> params;
  MemberFn fn;
};

// The members of one class, in interface order.
class MemberTable {
 public:
  MemberTable() = default;
  MemberTable(std::initializer_list<MemberInfo> members) : members_(members) {}
  void add(MemberInfo m) { members_.push_back(std::move(m)); }
  const std::vector<MemberInfo>& members() const { return members_; }
  // Finds a member by name (case-insensitive) and kind; nullptr when there is none.
  const MemberInfo* find(std::string_view name, InvokeKind kind) const;
  const MemberInfo* find(DispId id, InvokeKind kind) const;
  std::optional<DispId> id_of_name(std::string_view name) const;

 private:
  std::vector<MemberInfo> members_;
};

// Arguments of one late-bound call: the positional arguments, then named ones.
struct CallArgs {
  std::vector<Variant> values;     // positional first, then the named ones
  std::vector<std::string> names;  // names of the last names.size() values

  CallArgs() = default;
  CallArgs(std::initializer_list<Variant> positional) : values(positional) {}
  CallArgs& named(std::string name, Variant value) {
    values.push_back(std::move(value));
    names.push_back(std::move(name));
    return *this;
  }
};

// Base of every automation object.
class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;

  // The class name as the platform's TypeName reports it ("Dictionary", "CDataSource").
  virtual std::string type_name() const = 0;

  // The class's members; nullptr for an object that is not late-bound callable.
  virtual const MemberTable* members() const { return nullptr; }

  // Late-bound call by name ("" names the default member). Raises 438 for an unknown
  // member, 449 for an omitted required argument, 450 for too many arguments, and 448 for a
  // named argument the member does not declare. Arguments changed by the member are
  // written back into `args.values`.
  Variant invoke(std::string_view name, InvokeKind kind, CallArgs& args);
  Variant invoke(DispId id, InvokeKind kind, CallArgs& args);

  // Convenience forms of invoke.
  Variant call(std::string_view method, CallArgs args = {});
  Variant get(std::string_view property, CallArgs args = {});
  void put(std::string_view property, Variant value, CallArgs args = {});

 private:
  Variant dispatch(const MemberInfo& m, InvokeKind kind, CallArgs& args);
};

// Late-bound helpers on a variant holding an object: raise 91 when it holds Nothing and
// 13 when it holds no object at all.
Variant CallMethod(const Variant& target, std::string_view method, CallArgs args = {});
Variant GetProperty(const Variant& target, std::string_view property, CallArgs args = {});

// Safe downcast of an ObjectRef to a concrete class; nullptr when it is another class.
template <class T>
std::shared_ptr<T> As(const ObjectRef& o) {
  return std::dynamic_pointer_cast<T>(o);
}

}  // namespace orv
