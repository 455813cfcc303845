// Self-registration of the component libraries, as the host drives it: finding the
// libraries next to the host, loading them and calling their entry points.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/runtime/registration_store.h"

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

// What the default registration store holds for one program id, against the library
// that belongs with this host.
struct RegistrationCheck {
  std::string prog_id;
  std::string expected;    // canonical path of this host's library
  std::string registered;  // library path of the entry; empty when there is none
  std::string store;       // the store file the entry was found in; empty when none
  enum class State { Ok, Missing, FileGone, OtherLibrary } state = State::Missing;
};

// Checks every program id of every served library of `library_dir`. Never raises for a
// missing entry; raises ComError when a store cannot be read.
std::vector<RegistrationCheck> CheckRegistration(const std::string& library_dir);

// The entries of the per-user (or ORVPAINS_REGISTRY) store file as EnsureRegistered read
// them, when it registered nothing (so they are what the file holds); `valid` is false
// otherwise, and then the store is to be read again.
struct StoreEntries {
  bool valid = false;
  std::vector<orv::ClassRegistration> entries;
};

// Registers each served library of `library_dir` whose program ids are not all in the
// default registration store with this host's own library. An entry that is missing or
// whose file is gone gets a one-line note on `note`; an entry naming another library (a
// second clone, another version) is reported on `warn` with both paths, since the host
// would otherwise mix builds, and then re-registered. Returns the number of libraries
// registered.
// When `read` is given, it receives the entries of the store file as read for the check
// (see StoreEntries), so that a caller looking up a class just after need not read the
// file again.
int EnsureRegistered(const std::string& library_dir, std::ostream& note, std::ostream& warn,
                     StoreEntries* read = nullptr);

}  // namespace orvhost
