/*
 * Keeps the items in a vector for their order and a hash map from upper-cased key to zero-based
 * vector index for lookup by key. Add and both forms of Remove change the two together, so
 * positions and keys agree again when they return. The member table offers the same operations to
 * late-bound callers.
 */
#include "platform/runtime/collection.h"

#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv {

size_t Collection::index_of_key(std::string_view key) const {
  auto it = by_key_.find(UCase(key));
  return it == by_key_.end() ? std::string::npos : it->second;
}

// Erasing from the vector moves the later items down by one, so their stored indexes go stale and
// the map is built anew. With keys a, b and c, removing position 1 leaves B at 0 and C at 1.
void Collection::rebuild_index() {
  by_key_.clear();
  for (size_t i = 0; i < items_.size(); ++i)
    if (!items_[i].key.empty()) by_key_[UCase(items_[i].key)] = i;
}

void Collection::Add(Variant item, std::string_view key) {
  if (!key.empty()) {
    std::string upper = UCase(key);
    if (by_key_.count(upper)) Raise(err::kDuplicateKey);
    // The size before push_back is the index the new item is about to get.
    by_key_[upper] = items_.size();
  }
  items_.push_back({std::move(item), std::string(key)});
}

const Variant& Collection::Item(int32_t index) const {
  if (index < 1 || index > Count()) Raise(err::kSubscriptRange);
  return items_[static_cast<size_t>(index - 1)].value;
}

const Variant& Collection::Item(std::string_view key) const {
  size_t i = index_of_key(key);
  if (i == std::string::npos) Raise(err::kInvalidCall);
  return items_[i].value;
}

bool Collection::Contains(std::string_view key) const {
  return index_of_key(key) != std::string::npos;
}

void Collection::Remove(int32_t index) {
  if (index < 1 || index > Count()) Raise(err::kSubscriptRange);
  items_.erase(items_.begin() + (index - 1));
  rebuild_index();
}

void Collection::Remove(std::string_view key) {
  size_t i = index_of_key(key);
  if (i == std::string::npos) Raise(err::kInvalidCall);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
  rebuild_index();
}

const MemberTable* Collection::members() const {
  // Item takes a position (number) or a key (text), as the platform's collection does.
  static const MemberTable table{
      {0,
       "Item",
       InvokeKind::Method,
       {{"Index"}},
       [](Object& self, std::vector<Variant>& a) -> Variant {
         auto& c = static_cast<Collection&>(self);
         // The argument's type decides, not its content: the text "2" is looked up as a key, while
         // the number 2 takes the second item.
         if (a[0].is_string()) return c.Item(*a[0].get_if<std::string>());
         return c.Item(a[0].to_i4());
       }},
      {1,
       "Add",
       InvokeKind::Method,
       {{"Item"}, {"Key", true, Variant::Missing()}},
       [](Object& self, std::vector<Variant>& a) -> Variant {
         auto& c = static_cast<Collection&>(self);
         // An omitted Key becomes an empty string, which Add stores without an index entry.
         c.Add(a[0], a[1].is_missing() ? std::string() : a[1].to_string());
         return {};
       }},
      {2,
       "Count",
       InvokeKind::PropertyGet,
       {},
       [](Object& self, std::vector<Variant>&) -> Variant {
         return static_cast<Collection&>(self).Count();
       }},
      {3,
       "Remove",
       InvokeKind::Method,
       {{"Index"}},
       [](Object& self, std::vector<Variant>& a) -> Variant {
         auto& c = static_cast<Collection&>(self);
         if (a[0].is_string()) {
           c.Remove(*a[0].get_if<std::string>());
         } else {
           c.Remove(a[0].to_i4());
         }
         return {};
       }},
  };
  return &table;
}

}  // namespace orv
