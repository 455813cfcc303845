// Reading scheme blobs: records joined by the character 1, key and value by the character 0.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "PAEnums/ParseFilterBlob.h"
#include "filters/readable_blob.h"
#include "platform/runtime/error.h"
#include "support/case_names.h"

namespace {

using filters_test::Blob;
using ORVPAIns::PAEnums::kBlobRecordSep;
using ORVPAIns::PAEnums::kBlobValueSep;
using ORVPAIns::PAEnums::ParseFilterBlob;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Turns a parsed blob into ordered pairs, so that the table-driven cases can compare order, key
// spelling and values in one step. The malformed cases below call ParseFilterBlob directly and
// expect it to raise, and the last tests check custom separators and the type of the values.
Entries Read(const std::string& blob) {
  const auto dict = ParseFilterBlob(blob, kBlobRecordSep, kBlobValueSep);
  Entries out;
  // KeyAt counts from 1, so the loop includes Count() itself.
  for (int32_t i = 1; i <= dict->Count(); ++i) {
    const std::string key = dict->KeyAt(i);
    out.emplace_back(key, dict->Value(key).to_string());
  }
  return out;
}

// The blob is a std::string because a C string would end at the first value separator, the
// character 0.
struct BlobCase {
  const char* what;
  std::string blob;
  Entries expected;
};
// Shown as the case's own words in test output.
inline std::ostream& operator<<(std::ostream& os, const BlobCase& c) { return os << c.what; }

class BlobReading : public ::testing::TestWithParam<BlobCase> {};

TEST_P(BlobReading, YieldsTheExpectedEntriesInOrder) {
  EXPECT_EQ(Read(GetParam().blob), GetParam().expected) << GetParam().what;
}

// For "Mode~1|x~y|MODE~2" the third record finds the existing key "Mode" and replaces its value in
// place, leaving two entries with Mode still first. Trimming removes spaces but not tabs, and
// applies to the key alone. With "k~v~more text" the third piece is dropped without an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlobReading,
    ::testing::Values(
        BlobCase{"empty blob holds no record", "", {}},
        BlobCase{"one record", Blob("importType~2"), {{"importType", "2"}}},
        BlobCase{"records in order",
                 Blob("importType~2|year~2026|period~11"),
                 {{"importType", "2"}, {"year", "2026"}, {"period", "11"}}},
        BlobCase{"spaces around the key are cut, around the value kept",
                 Blob(" name ~ a b "),
                 {{"name", " a b "}}},
        BlobCase{"text after a second separator is ignored", Blob("k~v~more text"), {{"k", "v"}}},
        BlobCase{"empty value", Blob("k~"), {{"k", ""}}},
        BlobCase{"empty key after trimming", Blob("  ~v"), {{"", "v"}}},
        BlobCase{"a later record of the same key in another case wins, first spelling kept",
                 Blob("Mode~1|x~y|MODE~2"),
                 {{"Mode", "2"}, {"x", "y"}}},
        BlobCase{"tabs and other characters belong to the key and value",
                 Blob("\tk~\tv\n"),
                 {{"\tk", "\tv\n"}}},
        BlobCase{"Chinese keys and values pass unchanged",
                 Blob("\xE9\x83\xA8\xE9\x97\xA8~\xE8\xB4\xA2\xE5\x8A\xA1"),
                 {{"\xE9\x83\xA8\xE9\x97\xA8", "\xE8\xB4\xA2\xE5\x8A\xA1"}}}),
    orvtest::CaseName());

struct MalformedCase {
  const char* what;
  std::string blob;
};
// Shown as the case's own words in test output.
inline std::ostream& operator<<(std::ostream& os, const MalformedCase& c) { return os << c.what; }

class MalformedBlob : public ::testing::TestWithParam<MalformedCase> {};

// A record without a value separator has no second part to read, which surfaces as
// kSubscriptRange.
TEST_P(MalformedBlob, RaisesSubscriptOutOfRange) {
  try {
    ParseFilterBlob(GetParam().blob, kBlobRecordSep, kBlobValueSep);
    FAIL() << GetParam().what << ": no error";
  } catch (const orv::ComError& e) {
    EXPECT_EQ(e.number(), orv::err::kSubscriptRange) << GetParam().what;
  }
}

// "a~1|" splits into "a~1" and an empty record, and the empty record fails for lack of a
// separator. A wholly empty blob is different: it holds no record and is accepted above. In
// "importType=2" the equals sign is ordinary text, so the whole string is one record without a
// value.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedBlob,
    ::testing::Values(MalformedCase{"record without value separator", Blob("a~1|novalue")},
                      MalformedCase{"blob ending with the record separator", Blob("a~1|")},
                      MalformedCase{"two record separators in a row", Blob("a~1||b~2")},
                      MalformedCase{"a lone record separator", Blob("|")},
                      MalformedCase{"plain text", "importType=2"}),
    orvtest::CaseName());

// Both separators come from the caller. The lookup of "B" finds the key "b", and the space in " 2"
// stays in the value.
TEST(BlobReadingSeparators, UsesTheSeparatorsItIsGiven) {
  const auto dict = ParseFilterBlob("a=1;b= 2", ";", "=");
  ASSERT_EQ(dict->Count(), 2);
  EXPECT_EQ(dict->Value("a").to_string(), "1");
  EXPECT_EQ(dict->Value("B").to_string(), " 2");
}

// The value "2" stays text, so a caller that wants a number must convert it.
TEST(BlobReadingSeparators, ValuesAreTexts) {
  const auto dict = ParseFilterBlob(Blob("importType~2"), kBlobRecordSep, kBlobValueSep);
  EXPECT_TRUE(dict->Value("importType").is_string());
}

}  // namespace
