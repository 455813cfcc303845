// The registration store: a text file that maps program ids and class ids to the shared
// libraries that serve them, as the component's self-registration writes them.
//
// Location: the environment variable ORVPAINS_REGISTRY names the file; without it the
// store is the per-user file "$XDG_CONFIG_HOME/orvpains/registry" (or
// "~/.config/orvpains/registry") over the system store (SystemPath(), written when the
// package is installed): look-ups try the per-user file first, writes go to it.
// Entries of one class: class id, program id, library path, threading model, type library
// id and version. Writes replace the file atomically (write a temporary file, rename);
// read-modify-write cycles are serialised by an advisory lock on "<store>.lock", and the
// store's directories are created as needed. A store file that is missing reads as empty;
// one that cannot be read or written, or has a malformed line, raises 0x80004005
// (err::kDataAccess) naming the file and the line. Program ids and class ids compare
// without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/class_registry.h"

namespace orv {

struct ClassRegistration {
  std::string class_id;              // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  std::string prog_id;               // "ORVPAIns.clsPaInfo"
  std::string library_path;          // absolute path of the shared library
  std::string threading_model;       // "Apartment"
  std::string type_library_id;       // may be empty
  std::string type_library_version;  // "1.0"
  // The class's transaction attribute as a component host honours it: "NotSupported",
  // "Supported", "Required" or "RequiresNew"; empty means NotSupported.
  std::string transaction;
};

class RegistrationStore {
 public:
  // The store at the default location (see above).
  static RegistrationStore Default();
  // The system store, "/var/lib/orvpains/registry" unless the build chose another path.
  static std::string SystemPath();
  explicit RegistrationStore(std::string path) : path_(std::move(path)) {}
  // A store whose look-ups fall back to `fallback_path` (read only) for the program ids
  // and class ids that `path` lacks; an empty fallback means none.
  RegistrationStore(std::string path, std::string fallback_path)
      : path_(std::move(path)), fallback_path_(std::move(fallback_path)) {}
  // The file written by Register and Unregister.
  const std::string& path() const { return path_; }
  // The read-only store below it, or empty.
  const std::string& fallback_path() const { return fallback_path_; }

  // Adds or replaces the entries of the class id (and of its program id).
  void Register(const ClassRegistration& reg);
  // Removes exactly the entries of that class id; true when there were any.
  bool Unregister(std::string_view class_id);
  std::optional<ClassRegistration> FindByProgId(std::string_view prog_id) const;
  std::optional<ClassRegistration> FindByClassId(std::string_view class_id) const;
  // Every entry: those of the file, then those of the fallback store that the file does
  // not override (same class id or program id).
  std::vector<ClassRegistration> All() const;

  // Keeps the default store's entries as they are now for the rest of the process: every
  // later look-up through a store of the same files (and so CreateObject) answers from
  // them, whatever another process writes to the files. A server calls it once it has
  // registered what it serves, so that another host re-registering the component while it
  // runs cannot make it load a second copy. Raises what reading the store raises.
  static void FreezeDefault();

 private:
  std::string path_;
  std::string fallback_path_;
};

// Creates an object of a class registered in the default store: loads its library (once
// per process) and asks DllGetClassObject for the factory. nullptr when the program id is
// not registered; raises 429 when the library or its factory cannot be had.
ObjectRef CreateFromStore(std::string_view prog_id);

// Path of the shared library that contains `address` (for DllRegisterServer).
std::string LibraryPathOf(const void* address);

}  // namespace orv
