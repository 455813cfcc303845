// The connection property string: the component's parser and the shared reading that the
// host and the data layer use must read every string alike, and what the shared writer
// writes must read back the same.
#include <stdexcept>
#include <string>

#include "connection/CParse.h"
#include "fuzz_target.h"
#include "platform/data/connect_string.h"
#include "platform/runtime/error.h"

namespace {

using orv::ado::connstr::Property;

ORV_FUZZ_TARGET(property_string) {
  const std::string text(input);
  const std::vector<Property> shared = orv::ado::connstr::ReadPropertyString(text);

  ORVPAIns::CParse parser;
  bool duplicate = false;
  try {
    FUZZ_CHECK(parser.ParseString(text));
  } catch (const orv::ComError& e) {
    FUZZ_CHECK(e.number() == orv::err::kDuplicateKey);
    duplicate = true;
  }
  FUZZ_CHECK(parser.PropsString() == text);
  const size_t stored = static_cast<size_t>(parser.properties()->Count());
  FUZZ_CHECK(duplicate ? shared.size() > stored : shared.size() == stored);
  for (size_t i = 0; i < stored; ++i) {
    FUZZ_CHECK(parser.properties()->Item(static_cast<int32_t>(i + 1)).to_string() ==
               shared[i].value);
    FUZZ_CHECK(parser.GetProperty(shared[i].key) == shared[i].value);
  }

  // Whatever was read can be written back and reads the same.
  std::string written;
  try {
    written = orv::ado::connstr::WritePropertyString(shared);
  } catch (const std::invalid_argument&) {
    FUZZ_CHECK(!"an entry that was read could not be written back");
  }
  const std::vector<Property> back = orv::ado::connstr::ReadPropertyString(written);
  FUZZ_CHECK(back.size() == shared.size());
  for (size_t i = 0; i < shared.size(); ++i) {
    FUZZ_CHECK(back[i].key == shared[i].key);
    FUZZ_CHECK(back[i].value == shared[i].value);
  }
}

}  // namespace
