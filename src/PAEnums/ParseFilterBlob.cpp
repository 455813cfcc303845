// PAEnums: reading a saved filter scheme's data.
#include "PAEnums/ParseFilterBlob.h"

#include <vector>

#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace ORVPAIns::PAEnums {

std::shared_ptr<orv::Dictionary> ParseFilterBlob(const std::string& strBlob,
                                                 const std::string& strRecordSep,
                                                 const std::string& strValueSep) {
  auto dict = std::make_shared<orv::Dictionary>();
  const std::vector<std::string> records = orv::Split(strBlob, strRecordSep);
  for (const std::string& record : records) {
    const std::vector<std::string> parts = orv::Split(record, strValueSep);
    // The value is the second piece: a record without the separator (or an empty record,
    // which splits into no piece at all) has none.
    if (parts.size() < 2) orv::Raise(orv::err::kSubscriptRange, "ORVPAIns");
    dict->SetValue(orv::TrimSpaces(parts[0]), orv::Variant(parts[1]));
  }
  return dict;
}

}  // namespace ORVPAIns::PAEnums
