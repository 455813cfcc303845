// Foundation key/value objects: Dictionary, DictionaryList and FoundationFunctions.
//
// Both containers guard their contents with a mutex of their own, so an object stored in
// a process-wide shared property group can be used from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/runtime/dispatch.h"

namespace orv {

// Keyed set of variants. Keys are texts compared without regard to case; each key is
// stored once, at the position of its first insertion (1..Count). Replacing a value keeps
// the key as first written and its position.
//
// Late-bound members: Value (the default member, get and put: obj("key"), obj("key") = v),
// Count, KeyAt(Position), Lookup(Key, [Value]) (the optional second argument receives the
// value when the key is stored), GetValue(Key, [Default]) (Default is Empty when omitted),
// Remove(Key).
class Dictionary : public Object {
 public:
  std::string type_name() const override { return "Dictionary"; }
  const MemberTable* members() const override;

  int32_t Count() const;
  // Key at a 1-based position; 9 when out of range.
  std::string KeyAt(int32_t position) const;
  // The value stored under the key. A key that is not stored raises 5 (invalid procedure
  // call or argument), as a keyed collection does; callers that are not sure use GetValue.
  Variant Value(std::string_view key) const;
  // Adds the entry, or replaces the value of the entry with that key (in any case mix).
  void SetValue(std::string_view key, Variant value);
  bool Lookup(std::string_view key) const;
  // The value under the key, or `default_value` when the key is not stored.
  Variant GetValue(std::string_view key, const Variant& default_value = Variant()) const;
  // Removes the entry; false when the key was not stored.
  bool Remove(std::string_view key);

 private:
  size_t find(std::string_view key) const;  // npos when absent; caller holds mu_

  mutable std::mutex mu_;
  std::vector<std::pair<std::string, Variant>> entries_;
  std::unordered_map<std::string, size_t> index_;  // upper-cased key -> position - 1
};

// Ordered list of object references, positions 1..Count.
//
// Late-bound members: Item(Position) (the default member, get and put; an assigned value
// that is no object raises 13), Count, UpperIndex, Add(Item).
class DictionaryList : public Object {
 public:
  std::string type_name() const override { return "DictionaryList"; }
  const MemberTable* members() const override;

  int32_t Count() const;
  int32_t UpperIndex() const { return Count(); }
  void Add(ObjectRef item);
  // 1-based; 9 when out of range.
  ObjectRef Item(int32_t position) const;
  void SetItem(int32_t position, ObjectRef item);

 private:
  mutable std::mutex mu_;
  std::vector<ObjectRef> items_;
};

// The library's global functions.
namespace FoundationFunctions {
// The value, or `default_value` when it is Null. An object whose default member is a
// property readable without arguments (a data field) stands for that member's value; any
// other object, and Nothing, is returned as it is.
Variant IfNull(const Variant& value, const Variant& default_value);
// Length of a text as it counts against a column's maximum length: characters (UTF-8 code
// points). 0 for an empty text.
int32_t TextLength(std::string_view text);
// Fills "%1", "%2", ... with the arguments (1-based; all digits after "%" form the
// number); "%%" is a literal "%". A placeholder without an argument stays as written.
// Arguments are converted to text; Null and Empty give "". An argument that cannot be
// converted raises the conversion's error.
std::string FormatText(std::string_view message, const std::vector<Variant>& args);
}  // namespace FoundationFunctions

}  // namespace orv
