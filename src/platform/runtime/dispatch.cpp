/*
 * Resolves a late-bound call to an entry of the object's member table, lays the arguments out in
 * the order of the declared parameters and runs the member's function. The convenience forms and
 * the free helpers all end in invoke, which finds the member; invoke hands it to dispatch, which
 * binds the arguments. An unknown member or arguments that do not fit raise before the member's
 * body runs.
 */
#include "platform/runtime/dispatch.h"

#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv {

namespace {
// A Method member also answers a property get (the platform lets callers read a
// parameterless method like a property and call a property get with arguments).
bool KindMatches(const MemberInfo& m, InvokeKind kind) {
  if (m.kind == kind) return true;
  if (kind == InvokeKind::PropertyGet && m.kind == InvokeKind::Method) return true;
  if (kind == InvokeKind::Method && m.kind == InvokeKind::PropertyGet) return true;
  // The fallback goes one way only: a reference assignment may use a plain put, but a plain put
  // does not match a PropertyPutRef member.
  if (kind == InvokeKind::PropertyPutRef && m.kind == InvokeKind::PropertyPut) return true;
  return false;
}
}  // namespace

// The first pass wants the exact kind, so a compatible member earlier in the table cannot hide it.
// If a name has a PropertyGet and then a Method, a Method request still gets the Method.
const MemberInfo* MemberTable::find(std::string_view name, InvokeKind kind) const {
  for (const auto& m : members_)
    if (EqualsNoCase(m.name, name) && m.kind == kind) return &m;
  for (const auto& m : members_)
    if (EqualsNoCase(m.name, name) && KindMatches(m, kind)) return &m;
  return nullptr;
}

const MemberInfo* MemberTable::find(DispId id, InvokeKind kind) const {
  for (const auto& m : members_)
    if (m.id == id && m.kind == kind) return &m;
  for (const auto& m : members_)
    if (m.id == id && KindMatches(m, kind)) return &m;
  return nullptr;
}

std::optional<DispId> MemberTable::id_of_name(std::string_view name) const {
  for (const auto& m : members_)
    if (EqualsNoCase(m.name, name)) return m.id;
  return std::nullopt;
}

Variant Object::invoke(std::string_view name, InvokeKind kind, CallArgs& args) {
  const MemberTable* table = members();
  const MemberInfo* m = nullptr;
  if (table) m = name.empty() ? table->find(kDispIdValue, kind) : table->find(name, kind);
  if (!m) {
    Raise(err::kNotSupported, type_name(),
          std::string(StandardDescription(err::kNotSupported)) + ": " + type_name() + "." +
              std::string(name.empty() ? "<default>" : name));
  }
  return dispatch(*m, kind, args);
}

Variant Object::invoke(DispId id, InvokeKind kind, CallArgs& args) {
  const MemberTable* table = members();
  const MemberInfo* m = table ? table->find(id, kind) : nullptr;
  if (!m) Raise(err::kNotSupported, type_name());
  return dispatch(*m, kind, args);
}

Variant Object::dispatch(const MemberInfo& m, InvokeKind kind, CallArgs& args) {
  const bool is_put = kind == InvokeKind::PropertyPut || kind == InvokeKind::PropertyPutRef;
  const size_t named = args.names.size();
  // This check must precede the subtraction, which is unsigned and would wrap to a huge count.
  if (named > args.values.size()) Raise(err::kInvalidCall, type_name());
  size_t positional = args.values.size() - named;
  // For a put, the assigned value is the last positional argument.
  if (is_put && positional == 0) Raise(err::kWrongArgCount, type_name());
  // For a put with three values and one name, positional starts at 3 - 1 = 2 and drops to 1 here.
  // Value 0 is then the positional argument, value 1 the assigned value and value 2 the named
  // argument.
  const size_t put_value = is_put ? 1 : 0;
  positional -= put_value;
  if (positional > m.params.size()) Raise(err::kWrongArgCount, type_name());

  std::vector<Variant> slots(m.params.size(), Variant::Missing());
  std::vector<int> origin(m.params.size(), -1);  // index into args.values, or -1
  for (size_t i = 0; i < positional; ++i) {
    slots[i] = args.values[i];
    origin[i] = static_cast<int>(i);
  }
  for (size_t n = 0; n < named; ++n) {
    size_t value_index = positional + put_value + n;
    size_t p = 0;
    while (p < m.params.size() && !EqualsNoCase(m.params[p].name, args.names[n])) ++p;
    if (p == m.params.size()) {
      Raise(err::kNamedArgNotFound, type_name(),
            "Named argument not found: " + args.names[n] + " of " + m.name);
    }
    // A parameter filled by position also has an origin, so naming it again is refused just like
    // naming it twice.
    if (origin[p] != -1)
      Raise(err::kInvalidCall, type_name(), "Argument given twice: " + args.names[n]);
    slots[p] = args.values[value_index];
    origin[p] = static_cast<int>(value_index);
  }
  for (size_t p = 0; p < m.params.size(); ++p) {
    // A Missing value passed explicitly is treated like an omitted argument, so a caller can skip
    // an optional parameter in the middle.
    if (!slots[p].is_missing()) continue;
    if (!m.params[p].optional) {
      Raise(err::kArgNotOptional, type_name(),
            std::string(StandardDescription(err::kArgNotOptional)) + ": " + m.params[p].name +
                " of " + m.name);
    }
    slots[p] = m.params[p].default_value;
  }
  // The assigned value sits behind the declared parameters, so the write-back loop, which stops at
  // the parameter count, does not copy it back.
  if (is_put) slots.push_back(args.values[positional]);

  // The body works on copies in slots. If it throws, the write-back is not reached and args.values
  // keeps its contents.
  Variant result = m.fn(*this, slots);

  // Write back arguments the member changed (by-reference semantics).
  for (size_t p = 0; p < m.params.size(); ++p)
    if (origin[p] >= 0) args.values[static_cast<size_t>(origin[p])] = slots[p];
  return result;
}

// The arguments arrive by value, so changes written back by the member end in this local copy. A
// caller that needs them must use invoke with its own CallArgs.
Variant Object::call(std::string_view method, CallArgs args) {
  return invoke(method, InvokeKind::Method, args);
}

Variant Object::get(std::string_view property, CallArgs args) {
  return invoke(property, InvokeKind::PropertyGet, args);
}

void Object::put(std::string_view property, Variant value, CallArgs args) {
  // The assigned value follows the positional arguments and precedes the named ones.
  size_t positional = args.values.size() - args.names.size();
  args.values.insert(args.values.begin() + static_cast<std::ptrdiff_t>(positional),
                     std::move(value));
  const MemberTable* table = members();
  const MemberInfo* m = table ? table->find(property, InvokeKind::PropertyPut) : nullptr;
  InvokeKind kind = InvokeKind::PropertyPut;
  // A plain put is preferred; the reference form is tried only when the class declares no
  // PropertyPut under this name. If neither exists, invoke raises the error.
  if (!m && table && table->find(property, InvokeKind::PropertyPutRef))
    kind = InvokeKind::PropertyPutRef;
  invoke(property, kind, args);
}

namespace {
Object& Target(const Variant& target) {
  ObjectRef o = target.to_object();
  if (!o) Raise(err::kObjectNotSet);
  return *o;
}
}  // namespace

Variant CallMethod(const Variant& target, std::string_view method, CallArgs args) {
  // Target returns a bare reference after its own ObjectRef is gone. This one keeps the object
  // alive through the call, even if the member's body clears the variant that held it.
  ObjectRef keep = target.to_object();
  return Target(target).call(method, std::move(args));
}

Variant GetProperty(const Variant& target, std::string_view property, CallArgs args) {
  ObjectRef keep = target.to_object();
  return Target(target).get(property, std::move(args));
}

}  // namespace orv
