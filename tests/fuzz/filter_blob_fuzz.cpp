// Scheme blobs (records joined by the character 1, key and value by the character 0):
// any blob either reads into a Dictionary that holds exactly its records, or raises 9.
#include <string>

#include "PAEnums/ParseFilterBlob.h"
#include "fuzz_target.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace {

using ORVPAIns::PAEnums::kBlobRecordSep;
using ORVPAIns::PAEnums::kBlobValueSep;

ORV_FUZZ_TARGET(filter_blob) {
  const std::string blob(input);
  std::shared_ptr<orv::Dictionary> d;
  try {
    d = ORVPAIns::PAEnums::ParseFilterBlob(blob, kBlobRecordSep, kBlobValueSep);
  } catch (const orv::ComError& e) {
    FUZZ_CHECK(e.number() == orv::err::kSubscriptRange);
    return;
  }
  FUZZ_CHECK(d != nullptr);
  if (blob.empty()) {
    FUZZ_CHECK(d->Count() == 0);
    return;
  }
  // Every record is there, its later duplicates (in any case mix) winning.
  size_t begin = 0;
  int records = 0;
  for (;;) {
    size_t end = blob.find('\x01', begin);
    std::string record =
        blob.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    size_t zero = record.find('\0');
    FUZZ_CHECK(zero != std::string::npos);
    const std::string key = orv::TrimSpaces(record.substr(0, zero));
    FUZZ_CHECK(d->Lookup(key));
    ++records;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  FUZZ_CHECK(d->Count() >= 1 && d->Count() <= records);
  // The last record's value stands under its key.
  size_t last = blob.rfind('\x01');
  std::string record = last == std::string::npos ? blob : blob.substr(last + 1);
  size_t zero = record.find('\0');
  size_t next_zero = record.find('\0', zero + 1);
  const std::string value = record.substr(
      zero + 1, next_zero == std::string::npos ? std::string::npos : next_zero - zero - 1);
  FUZZ_CHECK(d->Value(orv::TrimSpaces(record.substr(0, zero))).to_string() == value);
}

}  // namespace
