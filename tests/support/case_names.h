// Readable names for the cases of parameterised test suites.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvtest {

// Turns a case's description into a test name: ASCII letters and digits are kept, every
// run of other characters (spaces, punctuation, non-ASCII bytes) becomes one "_", and no
// "_" is left at either end. A description without letters or digits gives "case". Two
// descriptions that differ only in the characters dropped give the same name.
inline std::string CaseIdentifier(std::string_view what) {
  std::string name;
  bool gap = false;
  for (char c : what) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += c;
  }
  return name.empty() ? "case" : name;
}

// Name generator for INSTANTIATE_TEST_SUITE_P over case structs with a `what` field that
// describes the case; the names must come out unique within the instantiation, which
// GoogleTest checks when it registers the cases.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return CaseIdentifier(info.param.what);
  }
};

}  // namespace orvtest
