// Self-registration of the component libraries, as the host drives it: finding the
// libraries next to the host, loading them and calling their entry points.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvhost {

// A library the host serves and the program ids that tell whether it is registered.
struct ServedLibrary {
  std::string file_name;              // "libOrvpaIns.so"
  std::vector<std::string> prog_ids;  // checked in the registration store
};

// The component library and the suite stand-ins library.
const std::vector<ServedLibrary>& ServedLibraries();

// "<dir of the running executable>/../lib", found through /proc/self/exe. Raises ComError
// when the executable's path cannot be read.
std::string DefaultLibraryDir();

// Loads the library (it stays loaded) and calls its exported DllRegisterServer or
// DllUnregisterServer. Raises ComError 429 when the library cannot be loaded or lacks
// the entry point, and ComError with the entry point's result when that is negative.
void RegisterLibrary(const std::string& path);
void UnregisterLibrary(const std::string& path);

// Registers each served library of `library_dir` whose program ids are not all in the
// default registration store, or whose registered library file no longer exists, and
// writes a one-line note to `note` for each. Returns the number of libraries registered.
int EnsureRegistered(const std::string& library_dir, std::ostream& note);

}  // namespace orvhost
