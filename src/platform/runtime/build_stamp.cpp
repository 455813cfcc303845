#include "platform/runtime/build_stamp.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "orv_build_stamp.h"

namespace orv {

namespace {

const char kPlatformStamp[] = ORV_BUILD_STAMP;
// Read through a pointer the compiler cannot see through, so that the stamp is always the
// text in the library's data (which the tests rewrite), never a copy folded into the code.
const char* const volatile platform_stamp = kPlatformStamp;

thread_local int loading_for_registry = 0;
thread_local std::string* kept_mismatch = nullptr;

std::string FileOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) != 0 && info.dli_fname != nullptr && *info.dli_fname)
    return info.dli_fname;
  return "(a library whose file cannot be told)";
}

// The stamp without its marker: "1.0.0+<id>".
std::string Shown(const char* stamp) {
  constexpr size_t kMarker = sizeof "ORVPAINS-BUILD:" - 1;
  return std::strncmp(stamp, "ORVPAINS-BUILD:", kMarker) == 0 ? stamp + kMarker : stamp;
}

}  // namespace

const char* PlatformBuildStamp() { return platform_stamp; }

void CheckSameBuild(const char* library_stamp, const void* library_address) {
  const char* own = platform_stamp;
  if (std::strcmp(library_stamp, own) == 0) return;
  const std::string message =
      FileOf(library_address) + " (build " + Shown(library_stamp) + ") and " + FileOf(own) +
      " (build " + Shown(own) +
      ") do not come from the same build: a program must load the libraries of one "
      "installation together (one built against a prefix install needs that prefix's "
      "library directory in its run path or in LD_LIBRARY_PATH)";
  if (loading_for_registry > 0) {
    if (kept_mismatch == nullptr) kept_mismatch = new std::string;
    *kept_mismatch = message;
    return;
  }
  const std::string line = "orvpains: " + message + "\n";
  // The loader is initialising the library at the program's start (or for a caller that
  // cannot be told): there is no one to raise to.
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(127);
}

LoadingForRegistry::LoadingForRegistry() { ++loading_for_registry; }
LoadingForRegistry::~LoadingForRegistry() { --loading_for_registry; }

std::string LoadingForRegistry::TakeBuildMismatch() {
  if (kept_mismatch == nullptr) return "";
  std::string m = std::move(*kept_mismatch);
  delete kept_mismatch;
  kept_mismatch = nullptr;
  return m;
}

}  // namespace orv
