// PAEnums: reading a saved filter scheme's data.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/dictionary.h"

namespace ORVPAIns::PAEnums {

// Record and value separators of a scheme blob: records are joined by the character 1,
// key and value of a record by the character 0.
inline const std::string kBlobRecordSep(1, '\x01');
inline const std::string kBlobValueSep(1, '\0');

// Reads a scheme blob into a new Dictionary of key -> value text; the caller owns it.
//
// The blob is split at every `strRecordSep` (exact comparison) into records; an empty blob
// holds no record and gives an empty Dictionary. Each record is split at every
// `strValueSep` (exact comparison): the key is the first piece with leading and trailing
// spaces removed, the value is the second piece exactly as stored, and any later piece is
// ignored. A key that occurs twice (in any case mix) keeps the later record's value.
//
// Traps nothing. A record without the value separator, or an empty record (a blob ending
// with the record separator, or two record separators in a row), raises 9 (subscript out
// of range); the entries of the records before it are lost with the Dictionary.
std::shared_ptr<orv::Dictionary> ParseFilterBlob(const std::string& strBlob,
                                                 const std::string& strRecordSep,
                                                 const std::string& strValueSep);

}  // namespace ORVPAIns::PAEnums
