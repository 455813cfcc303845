// Keyed collection of variants: positions 1..Count, optional text keys compared without
// regard to case. Errors: missing key 5, duplicate key 457, position out of range 9.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/runtime/dispatch.h"

namespace orv {

class Collection : public Object {
 public:
  std::string type_name() const override { return "Collection"; }
  const MemberTable* members() const override;

  // Appends an item; with a key, the key must not be stored yet (457 otherwise, and the
  // collection is unchanged).
  void Add(Variant item, std::string_view key = {});
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // By 1-based position (9 when out of range).
  const Variant& Item(int32_t index) const;
  // By key (5 when the key is not stored).
  const Variant& Item(std::string_view key) const;
  bool Contains(std::string_view key) const;
  void Remove(int32_t index);
  void Remove(std::string_view key);

 private:
  struct Entry {
    Variant value;
    std::string key;  // "" when added without a key
  };
  size_t index_of_key(std::string_view key) const;  // npos when absent
  void rebuild_index();

  std::vector<Entry> items_;
  std::unordered_map<std::string, size_t> by_key_;  // upper-cased key -> index
};

}  // namespace orv
