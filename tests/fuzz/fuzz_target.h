// Fuzz targets of the tree. Each target is one function over a byte string that returns
// normally when the input is handled soundly and aborts (a failed FUZZ_CHECK, a crash, a
// sanitizer report) when it is not.
//
// Every target registers itself by name. Built alone with main/fuzz_main.cpp and clang's
// libFuzzer (scripts/fuzz.sh), a target is a fuzzer; built together into test_fuzz, the
// regular test run replays the seed corpora and the saved crash inputs through all of
// them (replay_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace orvfuzz {

using TargetFn = void (*)(std::string_view input);

// The registered targets by name (the corpus folder's name).
inline std::map<std::string, TargetFn>& Targets() {
  static std::map<std::string, TargetFn> targets;
  return targets;
}

struct Registrar {
  Registrar(const char* name, TargetFn fn) { Targets()[name] = fn; }
};

// A property every input must keep; a broken one aborts with its text.
[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

}  // namespace orvfuzz

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::orvfuzz::Fail(#cond, __FILE__, __LINE__))

// Defines and registers the target `name`; the body follows as a function of `input`.
#define ORV_FUZZ_TARGET(name)                                                         \
  static void OrvFuzz_##name(std::string_view input);                                 \
  static const ::orvfuzz::Registrar kOrvFuzzRegistrar_##name(#name, &OrvFuzz_##name); \
  static void OrvFuzz_##name(std::string_view input)
