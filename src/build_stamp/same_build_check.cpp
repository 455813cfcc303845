// Compiled into every library that runs on liborvplatform (the component, the suite, the
// network part): as the library is loaded it checks that the platform library comes from
// its own build (platform/runtime/build_stamp.h).
#include "orv_build_stamp.h"
#include "platform/runtime/build_stamp.h"

namespace {

const char kLibraryStamp[] = ORV_BUILD_STAMP;

__attribute__((constructor)) void CheckPlatformBuildAtLoad() {
  orv::CheckSameBuild(kLibraryStamp, kLibraryStamp);
}

}  // namespace
