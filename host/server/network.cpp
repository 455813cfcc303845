// The loader of the host's network library (see host/server/network.h).
#include "host/server/network.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

namespace orvhost::server {

// Loads the network library of a directory and hands back its function table, so the host reaches
// server and client routines without linking them. A process-wide map holds the tables that passed
// the checks, by file path. One mutex covers lookup, dlopen and insertion, so two threads asking
// for the same directory cannot load it twice.
const NetworkFunctions& Network(const std::string& library_dir) {
  static std::mutex mu;
  static auto* loaded = new std::map<std::string, const NetworkFunctions*>;  // by file
  const std::string path = (std::filesystem::path(library_dir) / kNetworkLibrary).string();
  std::lock_guard<std::mutex> lock(mu);
  if (auto it = loaded->find(path); it != loaded->end()) return *it->second;
  const std::string needed = " (serve, token and call --server need it)";
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw std::runtime_error("the host's network library cannot be loaded" + needed + ": " +
                             (why ? why : path + ": unknown loader error"));
  }
  using Entry = const NetworkFunctions* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kNetworkEntry));
  const NetworkFunctions* table = entry ? entry() : nullptr;
  // The abi number is the struct's first member, so it can be read before the rest of the layout
  // is known to match.
  if (!table || table->abi != kNetworkAbi) {
    // After dlclose the table may be unmapped, so the message below tests the pointer for null but
    // reads nothing through it.
    dlclose(handle);
    throw std::runtime_error("the host's network library " + path +
                             (table ? " was built for another version of the host"
                                    : std::string(" does not export ") + kNetworkEntry) +
                             needed);
  }
  // Kept loaded until the process ends: its threads and handlers may outlive a call.
  loaded->emplace(path, table);
  return *table;
}

}  // namespace orvhost::server
