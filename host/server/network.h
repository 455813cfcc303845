// The host's network part: the HTTPS server of `serve`, the client of `call --server` and
// the token file's hashing. It lives in a library of its own (liborvnet.so.1, beside the
// component's libraries) that the host loads only for the verbs that need it, so that no
// other run pays for loading the TLS and HTTP libraries.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host/server/client.h"
#include "host/server/console_api.h"
#include "host/server/tokens.h"
#include "host/server_config.h"
#include "platform/runtime/dispatch.h"

namespace orvhost::server {

// The file name of the network library, looked up in the host's library directory.
inline constexpr const char* kNetworkLibrary = "liborvnet.so.1";

// The entry points of the network library, as one table. Every function raises what the
// routine it forwards to raises (see server.h, client.h and tokens.h).
struct NetworkFunctions {
  // kNetworkAbi of the build that made the library: a table of another layout is refused.
  int abi;
  int (*serve)(const ServerConfig& config, const std::string& library_dir, std::ostream& out,
               std::ostream& err);
  orv::Variant (*remote_call)(const RemoteOptions& options, const std::string& prog_id,
                              const std::string& method, const orv::CallArgs& args,
                              size_t* not_utf8);
  std::string (*add_token)(const std::filesystem::path& file, const std::string& name,
                           const std::vector<std::string>& prog_ids);
  std::vector<TokenEntry> (*read_token_file)(const std::filesystem::path& file);
  bool (*remove_token)(const std::filesystem::path& file, const std::string& name);
  int (*console)(const ConsoleConfig& config, const std::string& library_dir, std::ostream& out,
                 std::ostream& err);
};

// Raise the number when NetworkFunctions or a type it passes changes.
inline constexpr int kNetworkAbi = 2;

// The name of the table's accessor that the library exports (extern "C", no arguments,
// returns const NetworkFunctions*).
inline constexpr const char* kNetworkEntry = "OrvNetworkFunctions";

// The table of the network library in `library_dir`, loaded on the first call for that
// directory and kept for the life of the process. Raises std::runtime_error naming the file and the
// loader's reason when the library cannot be loaded, lacks the entry point or is of another build;
// nothing is cached then, so a later call tries again.
const NetworkFunctions& Network(const std::string& library_dir);

}  // namespace orvhost::server
