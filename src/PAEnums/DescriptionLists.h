// PAEnums: the property description lists that the filter and sort builders read once per
// call and search linearly (items 1 to Count, first match wins).
//
//   class properties  "SELECT  *  FROM t_PA_ItemPropDesc  where FItemClassID =" item class
//                     " ORDER BY FPropID"; keys FpropID, FSQLColumnName, FDataType
//   payroll items     "SELECT  *  FROM t_PAItem where FFieldType>0 "; keys FItemID,
//                     FEmpField, FDataType
//   tax properties    "select * from t_PA_ItemPropDesc where FitemClassID=88 Order by
//                     FPropID "; keys FpropID, FSQLColumnName, FDataType
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace orv {
class Dictionary;
class DictionaryList;
namespace ado {
class Connection;
}
}  // namespace orv

namespace ORVPAIns::PAEnums {

// The three lists of one call, each a DictionaryList of row Dictionaries (never null; an
// empty result gives an empty list).
struct DescriptionLists {
  std::shared_ptr<orv::DictionaryList> class_properties;
  std::shared_ptr<orv::DictionaryList> payroll_items;
  std::shared_ptr<orv::DictionaryList> tax_properties;
};

// Reads the lists on `cn` in the order class properties, payroll items, tax properties,
// closing each recordset after it has been read. With `with_payroll_items` false the
// payroll items are not read and their list stays empty. Traps nothing.
DescriptionLists LoadDescriptionLists(orv::ado::Connection& cn, int32_t lngItemClassID,
                                      bool with_payroll_items);

// The first row of `list` whose value under `key` (any case) equals `id`; nullptr when
// none does. A Null or missing value matches nothing; a value that is no number raises 13.
std::shared_ptr<orv::Dictionary> FindDescription(const orv::DictionaryList& list,
                                                 std::string_view key, int32_t id);

}  // namespace ORVPAIns::PAEnums
