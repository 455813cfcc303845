#include "host/registration.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/runtime/file_stamp.h"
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

namespace {

// `dir` (absolute, without "." or ".." parts, as /proc/self/exe gives it) followed by the
// relative path `rest`, its "." and ".." parts resolved as text.
std::string JoinLexically(std::string dir, std::string_view rest) {
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t last = dir.find_last_of('/');
      dir.erase(last == std::string::npos ? 0 : last);
    } else {
      dir += '/';
      dir += part;
    }
  }
  return dir.empty() ? "/" : dir;
}

}  // namespace

std::string DefaultLibraryDir() {
  // Read with readlink(2) and plain text: this runs before every call.
  std::string exe(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n < 0) {
      orv::Raise(orv::err::kCantCreate, kSource,
                 "cannot find the host's own path (/proc/self/exe): " +
                     std::error_code(errno, std::generic_category()).message());
    }
    if (static_cast<size_t>(n) < exe.size()) {
      exe.resize(static_cast<size_t>(n));
      break;
    }
    exe.resize(exe.size() * 2);
  }
  // The directory of the executable, without its trailing name ("" for "/").
  const std::string bin = exe.substr(0, exe.find_last_of('/'));
#ifdef ORV_BIN_TO_LIB
  // The installed layout first; the build tree keeps its libraries in "../lib".
  std::string installed = JoinLexically(bin, ORV_BIN_TO_LIB);
  struct stat st {};
  const std::string probe = installed + "/" + ServedLibraries().front().file_name;
  if (::stat(probe.c_str(), &st) == 0) return installed;
#endif
  return JoinLexically(bin, "../lib");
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

// The check of CheckRegistration. With `exact_paths` every expected path is made canonical
// and an entry is this host's library when its canonical path is the same; without it (the
// check before every call) an entry is this host's library when it names the same file,
// which two stat calls tell, and the canonical path is worked out only for an entry that
// names another library (for the warning). `own_entries` receives the entries read from
// the store file.
std::vector<RegistrationCheck> Check(const std::string& library_dir, bool exact_paths,
                                     std::vector<orv::ClassRegistration>* own_entries) {
  orv::RegistrationStore store = orv::RegistrationStore::Default();
  // Each store file is read once for all the program ids (the system store only when the
  // per-user one lacks one of them), and each path made canonical once.
  std::vector<orv::ClassRegistration> own = orv::RegistrationStore(store.path()).All();
  std::optional<std::vector<orv::ClassRegistration>> fallback;
  auto find = [](const std::vector<orv::ClassRegistration>& entries,
                 const std::string& prog_id) -> const orv::ClassRegistration* {
    for (const auto& e : entries)
      if (orv::EqualsNoCase(e.prog_id, prog_id)) return &e;
    return nullptr;
  };
  std::map<std::string, std::string> canonical;
  auto canonical_of = [&canonical](const std::string& path) -> const std::string& {
    auto it = canonical.find(path);
    if (it == canonical.end()) it = canonical.emplace(path, Canonical(path)).first;
    return it->second;
  };
  std::vector<RegistrationCheck> checks;
  for (const auto& lib : ServedLibraries()) {
    const std::string path = (std::filesystem::path(library_dir) / lib.file_name).string();
    const std::string expected = exact_paths ? canonical_of(path) : path;
    std::optional<orv::FileStamp> expected_file;  // stat-ed once, when first needed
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
      } else if (exact_paths) {
        c.registered = reg->library_path;
        std::error_code ec;
        if (!std::filesystem::exists(reg->library_path, ec)) {
          c.state = RegistrationCheck::State::FileGone;
        } else if (canonical_of(reg->library_path) != expected) {
          c.state = RegistrationCheck::State::OtherLibrary;
        } else {
          c.state = RegistrationCheck::State::Ok;
        }
      } else {
        c.registered = reg->library_path;
        const orv::FileStamp registered_file = orv::FileStamp::Of(reg->library_path);
        if (!expected_file) expected_file = orv::FileStamp::Of(path);
        if (!registered_file.exists) {
          c.state = RegistrationCheck::State::FileGone;
        } else if (registered_file.SameFile(*expected_file)) {
          c.state = RegistrationCheck::State::Ok;
        } else {
          c.state = RegistrationCheck::State::OtherLibrary;
          c.expected = canonical_of(path);
        }
      }
      checks.push_back(std::move(c));
    }
  }
  if (own_entries) *own_entries = std::move(own);
  return checks;
}

}  // namespace

std::vector<RegistrationCheck> CheckRegistration(const std::string& library_dir) {
  return Check(library_dir, true, nullptr);
}

int EnsureRegistered(const std::string& library_dir, std::ostream& note, std::ostream& warn,
                     StoreEntries* read) {
  std::vector<orv::ClassRegistration> own;
  std::vector<RegistrationCheck> checks = Check(library_dir, false, &own);
  std::string store = orv::RegistrationStore::Default().path();
  int registered = 0;
  for (const auto& lib : ServedLibraries()) {
    bool complete = true;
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
  if (read) {
    read->valid = registered == 0;
    read->entries = registered == 0 ? std::move(own) : std::vector<orv::ClassRegistration>{};
  }
  return registered;
}

}  // namespace orvhost
