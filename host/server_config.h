// Settings of `orvpains serve`, read by the host (the network library is handed the
// result): from a JSON configuration file, then overridden by the command-line flags. The
// file (all members optional, unknown members refused):
//   {
//     "listen": "127.0.0.1:8443",
//     "cert": "/etc/orvpains/server.crt",
//     "key": "/etc/orvpains/server.key",
//     "tokens": "/etc/orvpains/tokens",
//     "allow": ["Driver=SQLite3;Database=/srv/payroll/demo.db",
//               "Server=sql1.example.net;Port=1433;Database=Payroll"],
//     "workers": 8,
//     "max_concurrent_calls": 32,
//     "max_body_bytes": 1048576,
//     "call_timeout_seconds": 120,
//     "header_timeout_seconds": 10,
//     "body_timeout_seconds": 30,
//     "idle_timeout_seconds": 30,
//     "max_connections": 4096,
//     "max_connections_per_client": 64,
//     "access_log": "/var/log/orvpains/access.log",
//     "static_dir": "/usr/share/orvpains/console"
//   }
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/arguments.h"
#include "host/sources.h"

namespace orvhost::server {

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 8443;  // 0 lets the system choose (the server prints the port it got)
  std::string cert_file;
  std::string key_file;
  std::string tokens_file;
  std::vector<DataSourceRule> allowed;
  int workers = 8;               // threads that run calls
  int max_concurrent_calls = 0;  // calls running or waiting; 0 means 4 per worker
  size_t max_body_bytes = 1u << 20;
  int call_timeout_seconds = 120;
  // A connection must deliver a request's header (the first one: from the moment it is
  // accepted, the TLS handshake included) within header_timeout_seconds and its body within
  // body_timeout_seconds after the header; a kept-alive connection may wait
  // idle_timeout_seconds for its next request. Slower ones are closed (408 when a request
  // was begun).
  int header_timeout_seconds = 10;
  int body_timeout_seconds = 30;
  int idle_timeout_seconds = 30;
  // Connections held at once, in all and from one client address. A new connection beyond
  // max_connections takes the place of the oldest one that is waiting for a request; one
  // beyond max_connections_per_client is closed at once.
  int max_connections = 4096;
  int max_connections_per_client = 64;
  std::string static_dir;          // files served at "/" (the console's pages); "" for none
  std::string access_log;          // file to append to; "" or "-" for standard error
  bool insecure_loopback = false;  // plain HTTP, allowed on 127.0.0.1 only (tests)
};

// Applies the settings of a configuration file's text `text` to `c`, the file named
// `file` in messages. Raises UsageError for text that is not one JSON object, an unknown
// setting, a value of the wrong kind or out of range, and a text value holding the
// character 0; `c` is then left as it was (never half applied). A setting given twice
// takes its last value; "allow" adds to the sources already in `c`.
void ApplyConfigText(std::string_view text, const std::string& file, ServerConfig& c);

// The flags of `orvpains serve` (--config FILE and one per setting; --allow repeatable).
const std::vector<OptionSpec>& ServeOptions();

// Builds the settings from the parsed words: the file named by --config first, then every
// flag given. Raises UsageError for a malformed file or value, and when a required setting
// (certificate and key unless --insecure-loopback, token file, at least one allowed data
// source) is missing, or --insecure-loopback is asked for an address other than 127.0.0.1.
ServerConfig LoadServerConfig(const ParsedWords& words);

}  // namespace orvhost::server
