// libFuzzer entry point for a fuzzer built from one target file.
#include <cstdio>
#include <cstdlib>

#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const orvfuzz::TargetFn target = [] {
    if (orvfuzz::Targets().size() != 1) {
      std::fprintf(stderr, "a fuzzer is built from exactly one target\n");
      std::abort();
    }
    return orvfuzz::Targets().begin()->second;
  }();
  target(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
