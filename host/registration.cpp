/*
 * Compares the registration store with the libraries in one directory and brings it up to date by
 * running the libraries' own entry points inside the host process. The table in ServedLibraries
 * decides both which files are loaded and which program ids are looked up. EnsureRegistered takes
 * one snapshot from CheckRegistration before it changes anything, then calls the entry point of a
 * library as soon as one of its ids is not Ok. A load failure, an absent entry point or a negative
 * result is raised as an error and ends the pass, leaving libraries registered before it in place.
 */
#include "host/registration.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/text.h"

namespace orvhost {

namespace {

constexpr const char* kSource = "orvpains";

void* LoadLibrary(const std::string& path) {
  // RTLD_NOW resolves the functions at load time, so an unresolved one is reported here with the
  // loader's reason instead of ending the process at a later call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and the pointer kept.
    const char* why = dlerror();
    orv::Raise(orv::err::kCantCreate, kSource,
               "cannot load " + path + (why ? std::string(": ") + why : std::string()));
  }
  return handle;
}

void CallEntryPoint(const std::string& path, const char* name) {
  void* handle = LoadLibrary(path);
  auto fn = reinterpret_cast<orv::DllRegisterServerFn>(dlsym(handle, name));
  if (!fn) orv::Raise(orv::err::kCantCreate, kSource, path + " does not export " + name);
  int32_t rc = fn();
  // Results follow the HRESULT convention: negative means failure, while 0 and positive values
  // such as 1 count as success.
  if (rc < 0) {
    orv::Raise(rc, kSource, std::string(name) + " of " + path + " failed");
  }
}

}  // namespace

const std::vector<ServedLibrary>& ServedLibraries() {
  static const std::vector<ServedLibrary> libs = {
      {"libOrvpaIns.so", {"ORVPAIns.clsPaInfo", "ORVPAIns.clsPaUpdate"}},
      {"liborvsuite.so", {"ORVBase.LedgerSetup", "Z7UDUDEVUDA.Loader"}},
  };
  return libs;
}

std::string DefaultLibraryDir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    orv::Raise(orv::err::kCantCreate, kSource,
               "cannot find the host's own path (/proc/self/exe): " + ec.message());
  }
#ifdef ORV_BIN_TO_LIB
  // The installed layout first; the build tree keeps its libraries in "../lib".
  std::filesystem::path installed = (exe.parent_path() / ORV_BIN_TO_LIB).lexically_normal();
  // The first served library stands for the whole directory. With the error code overload a
  // failing test does not throw but falls through to the build layout.
  if (std::filesystem::exists(installed / ServedLibraries().front().file_name, ec)) {
    return installed.string();
  }
#endif
  // For /work/build/bin/orvpains this gives /work/build/lib.
  return (exe.parent_path().parent_path() / "lib").lexically_normal().string();
}

void RegisterLibrary(const std::string& path) { CallEntryPoint(path, "DllRegisterServer"); }

void UnregisterLibrary(const std::string& path) { CallEntryPoint(path, "DllUnregisterServer"); }

namespace {

// A path that cannot be resolved, such as that of a deleted file, is only tidied as text, so
// callers still get something to compare.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(path, ec);
  return ec ? std::filesystem::path(path).lexically_normal().string() : p.string();
}

}  // namespace

std::vector<RegistrationCheck> CheckRegistration(const std::string& library_dir) {
  orv::RegistrationStore store = orv::RegistrationStore::Default();
  // Each store file is read once for all the program ids (the system store only when the
  // per-user one lacks one of them), and each path made canonical once.
  const std::vector<orv::ClassRegistration> own = orv::RegistrationStore(store.path()).All();
  // Unset means "not read yet", which differs from a store that was read and held no entries.
  std::optional<std::vector<orv::ClassRegistration>> fallback;
  auto find = [](const std::vector<orv::ClassRegistration>& entries,
                 const std::string& prog_id) -> const orv::ClassRegistration* {
    for (const auto& e : entries)
      if (orv::EqualsNoCase(e.prog_id, prog_id)) return &e;
    return nullptr;
  };
  std::map<std::string, std::string> canonical;
  // The returned reference stays valid while more paths are added, because std::map does not move
  // its elements.
  auto canonical_of = [&canonical](const std::string& path) -> const std::string& {
    auto it = canonical.find(path);
    if (it == canonical.end()) it = canonical.emplace(path, Canonical(path)).first;
    return it->second;
  };
  std::vector<RegistrationCheck> checks;
  for (const auto& lib : ServedLibraries()) {
    std::string expected =
        canonical_of((std::filesystem::path(library_dir) / lib.file_name).string());
    for (const auto& prog_id : lib.prog_ids) {
      RegistrationCheck c;
      c.prog_id = prog_id;
      c.expected = expected;
      const orv::ClassRegistration* reg = find(own, prog_id);
      c.store = store.path();
      if (!reg && !store.fallback_path().empty()) {
        if (!fallback) fallback = orv::RegistrationStore(store.fallback_path()).All();
        reg = find(*fallback, prog_id);
        c.store = store.fallback_path();
      }
      if (!reg) {
        c.store.clear();
        c.state = RegistrationCheck::State::Missing;
      } else {
        c.registered = reg->library_path;
        std::error_code ec;
        // Existence is tested before the paths are compared, so a vanished file is reported as
        // FileGone and not as OtherLibrary.
        if (!std::filesystem::exists(reg->library_path, ec)) {
          c.state = RegistrationCheck::State::FileGone;
        } else if (canonical_of(reg->library_path) != expected) {
          c.state = RegistrationCheck::State::OtherLibrary;
        } else {
          c.state = RegistrationCheck::State::Ok;
        }
      }
      checks.push_back(std::move(c));
    }
  }
  return checks;
}

int EnsureRegistered(const std::string& library_dir, std::ostream& note, std::ostream& warn) {
  std::vector<RegistrationCheck> checks = CheckRegistration(library_dir);
  std::string store = orv::RegistrationStore::Default().path();
  int registered = 0;
  for (const auto& lib : ServedLibraries()) {
    bool complete = true;
    // One warning per library is enough: if both of its ids point elsewhere, only the first is
    // named.
    bool warned = false;
    for (const auto& c : checks) {
      if (std::find(lib.prog_ids.begin(), lib.prog_ids.end(), c.prog_id) == lib.prog_ids.end()) {
        continue;
      }
      if (c.state == RegistrationCheck::State::OtherLibrary && !warned) {
        warned = true;
        warn << "orvpains: warning: " << c.store << " registers " << c.prog_id << " with "
             << c.registered << ", not with this host's " << c.expected
             << "; registering this host's libraries\n";
      }
      if (c.state != RegistrationCheck::State::Ok) complete = false;
    }
    if (complete) continue;
    std::string path = (std::filesystem::path(library_dir) / lib.file_name).string();
    RegisterLibrary(path);
    note << "orvpains: registered " << path << " in " << store << '\n';
    ++registered;
  }
  return registered;
}

}  // namespace orvhost
