#include "host/registration.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"

namespace orvhost {

namespace {

constexpr const char* kSource = "orvpains";

void* LoadLibrary(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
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
  return (exe.parent_path().parent_path() / "lib").lexically_normal().string();
}

void RegisterLibrary(const std::string& path) { CallEntryPoint(path, "DllRegisterServer"); }

void UnregisterLibrary(const std::string& path) { CallEntryPoint(path, "DllUnregisterServer"); }

int EnsureRegistered(const std::string& library_dir, std::ostream& note) {
  orv::RegistrationStore store = orv::RegistrationStore::Default();
  int registered = 0;
  for (const auto& lib : ServedLibraries()) {
    bool complete = true;
    for (const auto& prog_id : lib.prog_ids) {
      auto reg = store.FindByProgId(prog_id);
      std::error_code ec;
      if (!reg || !std::filesystem::exists(reg->library_path, ec)) complete = false;
    }
    if (complete) continue;
    std::string path = (std::filesystem::path(library_dir) / lib.file_name).string();
    RegisterLibrary(path);
    note << "orvpains: registered " << path << " in " << store.path() << '\n';
    ++registered;
  }
  return registered;
}

}  // namespace orvhost
