// The build a library comes from. Every library of the platform and the component carries
// the stamp of its build (the version and an id of the build tree); as one of them is
// loaded it checks that liborvplatform, which it runs on, carries the same stamp. A program
// that mixes two installations (a prefix install's component with the system package's
// platform library, as a program built without a run path may) fails at once with a message
// naming both files, instead of running code of one build on the data of another.
#pragma once

#include <string>

namespace orv {

// The stamp of liborvplatform's build: "ORVPAINS-BUILD:<version>+<id>".
const char* PlatformBuildStamp();

// Called by a library of the platform's build as it is loaded (its load-time constructor),
// with its own stamp and an address inside it. Nothing when the stamps are the same. Else,
// while the class registry loads that library for a class (LoadingForRegistry), the message
// is kept for the registry to raise as the creation's error; otherwise it goes to standard
// error and the process ends with status 127, as when the loader misses a library.
void CheckSameBuild(const char* library_stamp, const void* library_address);

// Set by the class registry around its own loading of a library: a build mismatch found
// meanwhile on this thread is kept (TakeBuildMismatch) instead of ending the process.
class LoadingForRegistry {
 public:
  LoadingForRegistry();
  ~LoadingForRegistry();
  LoadingForRegistry(const LoadingForRegistry&) = delete;
  LoadingForRegistry& operator=(const LoadingForRegistry&) = delete;
  // The mismatch found while loading ("" when none), once.
  std::string TakeBuildMismatch();
};

}  // namespace orv
