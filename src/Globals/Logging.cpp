// Logging and client identity.
#include "Globals/Logging.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"

namespace Globals {

namespace {

constexpr const char* kLogServiceProgId = "ORVBase.LogServer";
constexpr const char* kAppServerLibrary = "librwappsvr.so";

// The operating system's computer name, in the manner of the platform routine the suite
// calls: fills `buffer` (of `size` bytes) with the name ended by a NUL character and
// returns non-zero, or returns 0 when the name cannot be read or does not fit. The name is
// the host name without its domain part.
int GetComputerNameA(char* buffer, uint32_t& size) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return 0;
  std::string name(host);
  name = name.substr(0, name.find('.'));
  if (name.empty() || name.size() + 1 > size) return 0;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  size = static_cast<uint32_t>(name.size());
  return 1;
}

// An address inside this library, to find the directory it was loaded from.
const char kComponentAnchor = 0;

using ReadTcpFn = int32_t (*)(const char* request, char* buffer, int32_t buffer_size);

// ReadTcp of the application-server library, loaded on first use; nullptr when the
// library or the routine cannot be found (tried again on the next call).
ReadTcpFn LoadReadTcp() {
  static std::mutex mu;
  static ReadTcpFn loaded = nullptr;
  std::lock_guard lock(mu);
  if (loaded != nullptr) return loaded;
  void* library = nullptr;
  try {
    const std::filesystem::path own = orv::LibraryPathOf(&kComponentAnchor);
    // An installed tree keeps it in the private folder orvpains/ beside the libraries.
    library = ::dlopen((own.parent_path() / "orvpains" / kAppServerLibrary).c_str(),
                       RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
      library = ::dlopen((own.parent_path() / kAppServerLibrary).c_str(), RTLD_NOW | RTLD_LOCAL);
  } catch (const orv::ComError&) {
    library = nullptr;
  }
  if (library == nullptr) library = ::dlopen(kAppServerLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  loaded = reinterpret_cast<ReadTcpFn>(::dlsym(library, "ReadTcp"));
  return loaded;  // the library stays loaded for the life of the process
}

}  // namespace

bool WriteLogEntry(const ORVPAIns::CDataSource& ds, std::string_view text, int16_t kind,
                   const std::optional<std::string>& detail) {
  try {
    if (!ds.ParseObject()) return false;
    const ORVPAIns::CParse& parser = *ds.ParseObject();
    const orv::ObjectRef log = orv::GetObjectContext().CreateInstance(kLogServiceProgId);
    const orv::Variant answer =
        log->call("WriteLog", {orv::Variant(parser.PropsString()), orv::Variant(text),
                               orv::Variant(kind), orv::Variant(detail.value_or(std::string())),
                               orv::Variant(parser.ClientName()), orv::Variant(parser.ClientIP())});
    return answer.to_bool();
  } catch (const orv::ComError&) {
    return false;
  }
}

std::string GetLocalComputerName() {
  char buffer[128] = {};
  uint32_t size = sizeof buffer;
  if (GetComputerNameA(buffer, size) <= 0) return std::string();
  return orv::UCase(std::string(buffer, ::strnlen(buffer, sizeof buffer)));
}

std::string ReadTcpInfo() {
  const ReadTcpFn read_tcp = LoadReadTcp();
  if (read_tcp == nullptr) return std::string();
  char buffer[64] = {};
  if (read_tcp("", buffer, sizeof buffer) != 1) return std::string();
  return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

int32_t UserIDFromProps(std::string_view propsText) {
  constexpr std::string_view kKey = "UserID=";
  const size_t p = orv::InStr(propsText, kKey, orv::CompareMode::Text);
  if (p == 0) {
    orv::Raise(orv::err::kInvalidCall, "Globals::UserIDFromProps()",
               "The property string has no \"UserID=\"");
  }
  const size_t q = orv::InStr(p + 1, propsText, ";", orv::CompareMode::Text);
  if (q == 0) {
    orv::Raise(orv::err::kInvalidCall, "Globals::UserIDFromProps()",
               "The user id of the property string is not ended by \";\"");
  }
  const std::string_view value = propsText.substr(p - 1 + kKey.size(), q - p - kKey.size());
  return orv::Variant(value).to_i4();
}

}  // namespace Globals
