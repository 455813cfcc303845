/*
 * Keeps class registrations in tab-separated text files and creates objects from them. Lookups go
 * through ReadShared, which parses a file again only when its stamp has changed, unless
 * FreezeDefault has published a snapshot for the same pair of paths. Changes take a WriteLock,
 * read the list, edit it and replace the file by renaming. A store may have a fallback store,
 * which is read but not written and yields to the store's own entries. CreateFromStore joins the
 * parts: it finds the registration, loads its library once per process and asks that library's
 * class factory for the object.
 */
#include "platform/runtime/registration_store.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/runtime/build_stamp.h"
#include "platform/runtime/error.h"
#include "platform/runtime/file_stamp.h"
#include "platform/runtime/text.h"

namespace orv {

namespace {

constexpr const char* kHeaderLine =
    "# orvpains registration store: class id, program id, library, threading model, "
    "type library id, type library version, transaction attribute (tab-separated)";
constexpr const char* kStoreSource = "RegistrationStore";

// Fields are separated by tabs; a backslash, tab, line feed or carriage return inside a
// field is written as \\, \t, \n or \r.
std::string Escape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Undoes Escape. It starts with one empty field and each raw tab opens another, so n tabs give n +
// 1 fields and empty ones are kept. After a backslash, t, n and r become their control characters
// and any other character stands for itself; a lone backslash at the end of the line is kept.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char n = line[++i];
      fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

[[noreturn]] void RaiseStore(const std::string& path, const std::string& what) {
  Raise(err::kDataAccess, kStoreSource, "Registration store " + path + ": " + what);
}

std::vector<ClassRegistration> ParseFile(const std::string& path) {
  std::vector<ClassRegistration> out;
  std::ifstream in(path);
  if (!in) RaiseStore(path, "cannot be read");
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    // Accepts lines ending in CR LF. No data is lost, since Escape writes a field's own carriage
    // return as \r.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = SplitFields(line);
    // Stores written before the transaction attribute was recorded have six fields.
    if ((f.size() != 6 && f.size() != 7) || f[0].empty() || f[1].empty())
      RaiseStore(path, "line " + std::to_string(line_no) + " is malformed");
    out.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f.size() == 7 ? f[6] : std::string()});
  }
  // getline stops in the same way at the end of the file and on a read error; without this check a
  // half-read store would pass for a complete one.
  if (in.bad()) RaiseStore(path, "cannot be read");
  return out;
}

// The entries of each store file read so far, with the identity they were read at. Every
// object creation looks its class up in the store, so many threads creating objects would
// otherwise read and parse the file once each, each time.
class ReadCache {
 public:
  static ReadCache& Get() {
    static auto* cache = new ReadCache;  // never destroyed: used until exit
    return *cache;
  }
  std::shared_ptr<const std::vector<ClassRegistration>> Find(const std::string& path,
                                                             const FileStamp& id) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    // An entry with another stamp counts as absent; the caller's Keep then replaces it.
    if (it == files_.end() || !(it->second.first == id)) return nullptr;
    // The caller shares ownership, so the list stays valid even if another thread replaces the
    // cache entry meanwhile.
    return it->second.second;
  }
  void Keep(const std::string& path, const FileStamp& id,
            std::shared_ptr<const std::vector<ClassRegistration>> entries) {
    std::lock_guard lock(mutex_);
    files_[path] = {id, std::move(entries)};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<FileStamp, std::shared_ptr<const std::vector<ClassRegistration>>>>
      files_;
};

// The entries of the store file at `path`; no file yet is an empty store.
std::shared_ptr<const std::vector<ClassRegistration>> ReadShared(const std::string& path) {
  // Read again only when the file is another, or was written, since it was last read (the
  // writer replaces it by renaming a new one over it; an edit in place changes its times).
  const FileStamp id = FileStamp::Of(path);
  if (!id.exists) {
    if (id.error == ENOENT || id.error == ENOTDIR)
      return std::make_shared<const std::vector<ClassRegistration>>();
    // Other failures, such as a denied permission, must not pass for an empty store: Register
    // would then write the file back without its earlier entries.
    RaiseStore(path, "cannot be read");
  }
  ReadCache& cache = ReadCache::Get();
  if (auto known = cache.Find(path, id)) return known;
  // The stamp was taken before this read. If the file is replaced in between, the newer entries
  // are kept under the older stamp, so the next lookup misses and reads again; a stamp taken
  // afterwards could tie old entries to the new file. Two threads that miss together both parse,
  // and the later Keep stays.
  auto entries = std::make_shared<const std::vector<ClassRegistration>>(ParseFile(path));
  cache.Keep(path, id, entries);
  return entries;
}

// A private copy for callers that edit the list or move entries out of it; the cached one is
// shared and const.
std::vector<ClassRegistration> ReadFile(const std::string& path) { return *ReadShared(path); }

// Replaces the file atomically: a reader sees either the old or the new store.
void WriteFile(const std::string& path, const std::vector<ClassRegistration>& entries) {
  std::ostringstream text;
  text << kHeaderLine << '\n';
  for (const auto& e : entries) {
    text << Escape(e.class_id) << '\t' << Escape(e.prog_id) << '\t' << Escape(e.library_path)
         << '\t' << Escape(e.threading_model) << '\t' << Escape(e.type_library_id) << '\t'
         << Escape(e.type_library_version) << '\t' << Escape(e.transaction) << '\n';
  }
  const std::string data = text.str();
  // The temporary file lies beside the target because rename works only within one file system.
  // The process id keeps processes apart; threads of one process are kept apart by the WriteLock
  // their callers hold.
  const std::string tmp = path + ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) RaiseStore(path, std::string("cannot write ") + tmp + ": " + std::strerror(errno));
  size_t written = 0;
  // write may take only part of the data, so it goes on from where the last call stopped; an
  // interrupted call is repeated.
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, as close and unlink may overwrite errno before the message is built.
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      RaiseStore(path, std::string("cannot write ") + tmp + ": " + std::strerror(e));
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    RaiseStore(path, std::string("cannot write ") + tmp + ": " + std::strerror(e));
  }
  // Reached only after fsync succeeded: renaming earlier could leave the store's name on
  // incomplete data after a crash.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    RaiseStore(path, std::string("cannot replace the file: ") + std::strerror(e));
  }
}

void EnsureDirectory(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent part and lies in the current directory.
  if (parent.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) RaiseStore(path, "cannot create " + parent.string() + ": " + ec.message());
}

// Serialises read-modify-write cycles: a mutex within the process, an advisory lock on a
// companion file across processes.
class WriteLock {
 public:
  // The process mutex is taken before the body runs. If the body throws, the destructor does not
  // run, but the guard_ member is still destroyed and frees the mutex; the descriptor has to be
  // closed by hand.
  explicit WriteLock(const std::string& path) : guard_(Mutex()) {
    EnsureDirectory(path);
    // The lock cannot be on the store file itself: each write renames a new file over it, and a
    // lock on the replaced file would not hold back a writer that opens the new one.
    std::string lock_path = path + ".lock";
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) RaiseStore(path, "cannot open " + lock_path + ": " + std::strerror(errno));
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        int e = errno;
        ::close(fd_);
        RaiseStore(path, "cannot lock " + lock_path + ": " + std::strerror(e));
      }
    }
  }
  ~WriteLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  // One mutex serves every path, so writers of different stores in a process also wait for each
  // other. It is not recursive: a thread must not take a second WriteLock while it holds one.
  static std::mutex& Mutex() {
    static std::mutex mu;
    return mu;
  }
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// An unset or empty HOME falls back to the user's password database entry, then to the current
// directory.
std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

[[noreturn]] void RaiseCantCreate(std::string_view prog_id, const std::string& why) {
  Raise(err::kCantCreate, std::string(prog_id),
        std::string(StandardDescription(err::kCantCreate)) + ": " + std::string(prog_id) + ": " +
            why);
}

// Libraries opened for the store's classes stay loaded until the process ends. One of
// another build than this platform library is refused, now and on every later call (its
// load-time check runs once).
void* LoadLibraryOnce(const std::string& path, std::string& error) {
  static std::mutex mu;
  static auto* handles = new std::map<std::string, void*>;
  static auto* refused = new std::map<std::string, std::string>;
  // Held across dlopen, so two threads asking for the same path load it once. Load-time code of a
  // library must therefore not come back here on the same thread.
  std::lock_guard lock(mu);
  if (auto it = handles->find(path); it != handles->end()) return it->second;
  if (auto it = refused->find(path); it != refused->end()) {
    error = it->second;
    return nullptr;
  }
  // Must exist before dlopen runs the library's load-time check, which would otherwise end the
  // process on a mismatch.
  LoadingForRegistry loading;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW);
  if (!handle) {
    const char* e = ::dlerror();
    error = e ? e : "unknown loader error";
    // A failed load is not remembered, unlike a refused build, so a later call tries again and can
    // succeed once the file is in place.
    return nullptr;
  }
  // dlopen succeeds even when the stamps differ, so the handle alone proves nothing.
  if (std::string mismatch = loading.TakeBuildMismatch(); !mismatch.empty()) {
    refused->emplace(path, mismatch);
    error = std::move(mismatch);
    return nullptr;
  }
  handles->emplace(path, handle);
  return handle;
}

}  // namespace

namespace {

// The entries of the default store as FreezeDefault found them; set once, never freed.
struct Frozen {
  std::string path, fallback_path;
  std::vector<ClassRegistration> own, fallback;
};
// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// filled lists behind it.
std::atomic<const Frozen*> g_frozen{nullptr};

// The snapshot answers only for a store with the same two paths; for another store the caller gets
// null and reads the files.
const Frozen* FrozenFor(const std::string& path, const std::string& fallback_path) {
  const Frozen* f = g_frozen.load(std::memory_order_acquire);
  return f && f->path == path && f->fallback_path == fallback_path ? f : nullptr;
}

}  // namespace

void RegistrationStore::FreezeDefault() {
  const RegistrationStore store = Default();
  // Both lists are read before the pointer is published, so a read error leaves an earlier
  // snapshot in force.
  auto* f = new Frozen{store.path_, store.fallback_path_, ReadFile(store.path_), {}};
  if (!store.fallback_path_.empty()) f->fallback = ReadFile(store.fallback_path_);
  // An earlier snapshot may still be read by another thread: it is kept.
  g_frozen.store(f, std::memory_order_release);
}

RegistrationStore RegistrationStore::Default() {
  // A variable that is set but empty counts as unset, here and for XDG_CONFIG_HOME.
  if (const char* p = std::getenv("ORVPAINS_REGISTRY"); p && *p) return RegistrationStore(p);
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    base = x;
  else
    base = HomeDirectory() + "/.config";
  return RegistrationStore(base + "/orvpains/registry", SystemPath());
}

std::string RegistrationStore::SystemPath() {
#ifdef ORV_SYSTEM_REGISTRY
  return ORV_SYSTEM_REGISTRY;
#else
  return "/var/lib/orvpains/registry";
#endif
}

void RegistrationStore::Register(const ClassRegistration& reg) {
  if (reg.class_id.empty() || reg.prog_id.empty())
    RaiseStore(path_, "a registration needs a class id and a program id");
  // Held from the read to the rename; otherwise two writers could start from the same list and the
  // later one would undo the other's change.
  WriteLock lock(path_);
  std::vector<ClassRegistration> entries = ReadFile(path_);
  // Removes matches on either id, so neither id occurs twice after the new entry is added.
  // Registering class A as P drops both an old entry A/Q and an old entry B/P.
  std::erase_if(entries, [&](const ClassRegistration& e) {
    return EqualsNoCase(e.class_id, reg.class_id) || EqualsNoCase(e.prog_id, reg.prog_id);
  });
  entries.push_back(reg);
  WriteFile(path_, entries);
}

bool RegistrationStore::Unregister(std::string_view class_id) {
  WriteLock lock(path_);
  std::vector<ClassRegistration> entries = ReadFile(path_);
  size_t removed = std::erase_if(
      entries, [&](const ClassRegistration& e) { return EqualsNoCase(e.class_id, class_id); });
  // Without a match the file is left untouched, so cached entries stay valid. A class found only
  // in the fallback store also ends here.
  if (removed == 0) return false;
  WriteFile(path_, entries);
  return true;
}

std::optional<ClassRegistration> RegistrationStore::FindByProgId(std::string_view prog_id) const {
  if (const Frozen* f = FrozenFor(path_, fallback_path_)) {
    // Own entries come first, so they override the fallback's.
    for (const auto* list : {&f->own, &f->fallback})
      for (const auto& e : *list)
        if (EqualsNoCase(e.prog_id, prog_id)) return e;
    // The files are not consulted: a class registered after the freeze is not found until
    // FreezeDefault runs again.
    return std::nullopt;
  }
  // Each list held while it is read: the range of a for loop would not keep it alive.
  const auto own = ReadShared(path_);
  for (const auto& e : *own)
    if (EqualsNoCase(e.prog_id, prog_id)) return e;
  if (!fallback_path_.empty()) {
    const auto fallback = ReadShared(fallback_path_);
    for (const auto& e : *fallback)
      if (EqualsNoCase(e.prog_id, prog_id)) return e;
  }
  return std::nullopt;
}

// Follows the same order as FindByProgId: the snapshot if it fits, then the store's own file, then
// the fallback.
std::optional<ClassRegistration> RegistrationStore::FindByClassId(std::string_view class_id) const {
  if (const Frozen* f = FrozenFor(path_, fallback_path_)) {
    for (const auto* list : {&f->own, &f->fallback})
      for (const auto& e : *list)
        if (EqualsNoCase(e.class_id, class_id)) return e;
    return std::nullopt;
  }
  // Each list held while it is read: the range of a for loop would not keep it alive.
  const auto own = ReadShared(path_);
  for (const auto& e : *own)
    if (EqualsNoCase(e.class_id, class_id)) return e;
  if (!fallback_path_.empty()) {
    const auto fallback = ReadShared(fallback_path_);
    for (const auto& e : *fallback)
      if (EqualsNoCase(e.class_id, class_id)) return e;
  }
  return std::nullopt;
}

std::vector<ClassRegistration> RegistrationStore::All() const {
  std::vector<ClassRegistration> all = ReadFile(path_);
  if (fallback_path_.empty()) return all;
  // Fixed before anything is appended, so fallback entries are compared with own entries and not
  // with each other. With own A/P, a fallback entry A/Q or B/P is hidden while B/R is listed.
  // Unlike the lookups, this reads through to the files even after a freeze.
  size_t own = all.size();
  for (auto& e : ReadFile(fallback_path_)) {
    bool overridden = false;
    for (size_t i = 0; i < own; ++i) {
      overridden = overridden || EqualsNoCase(all[i].class_id, e.class_id) ||
                   EqualsNoCase(all[i].prog_id, e.prog_id);
    }
    if (!overridden) all.push_back(std::move(e));
  }
  return all;
}

ObjectRef CreateFromStore(std::string_view prog_id) {
  std::optional<ClassRegistration> reg = RegistrationStore::Default().FindByProgId(prog_id);
  // An unknown program id gives null and leaves the decision to the caller; once a registration
  // exists, each failure below raises an error naming the program id.
  if (!reg) return nullptr;
  if (reg->library_path.empty()) RaiseCantCreate(prog_id, "the registration names no library");
  std::string error;
  void* handle = LoadLibraryOnce(reg->library_path, error);
  if (!handle) RaiseCantCreate(prog_id, "library cannot be loaded: " + error);
  ::dlerror();
  auto get_class_object =
      reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
  if (!get_class_object)
    RaiseCantCreate(prog_id, "library " + reg->library_path + " has no DllGetClassObject");
  ClassFactory* factory = nullptr;
  int32_t rc = get_class_object(reg->class_id.c_str(), &factory);
  // Both are checked: a negative code means failure, and a success code without a factory is no
  // use either.
  if (rc < 0 || factory == nullptr) {
    RaiseCantCreate(prog_id, "library " + reg->library_path + " has no class factory for " +
                                 reg->class_id + " (code " + FormatErrorNumber(rc) + ")");
  }
  ObjectRef object = factory->CreateInstance();
  if (!object) RaiseCantCreate(prog_id, "the class factory created no object");
  return object;
}

std::string LibraryPathOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || !*info.dli_fname)
    Raise(err::kDataAccess, kStoreSource, "The library of an address cannot be found");
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(info.dli_fname, ec);
  // When the path cannot be resolved, for instance because the file was removed after loading, the
  // loader's own name is made absolute instead.
  if (ec) return std::filesystem::absolute(info.dli_fname).string();
  return p.string();
}

}  // namespace orv
