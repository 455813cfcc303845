// `orvpains serve`: the component served over HTTPS to remote payroll clients.
//
// Each call runs as the command-line host runs it: the object created by program id, an
// object context with the class's transaction attribute around the call, late-bound by
// method name. Calls run on a fixed set of worker threads, so the per-thread state of the
// platform (error object, resource loader) is kept per worker, while the process-wide
// shared property groups are shared by all of them. The server keeps no state of its own
// between calls, so any number of servers can serve the same databases.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "host/server/config.h"

namespace orvhost::server {

// Serves until SIGTERM or SIGINT: then new calls are refused with 503, the calls in flight
// finish and their answers are sent, and the function returns 0. Writes one line
// "orvpains: serving on https://HOST:PORT" (http for --insecure-loopback) to `out` once
// it listens, the access log to the configured file (or `err`), and notes to `err`.
// Returns 1 when it cannot start (certificate, key, token file or port unusable; the
// reason on `err`). `library_dir` is where the component libraries are registered from.
// Must be called before the process starts other threads, since it blocks the stop
// signals for every thread and takes them on a thread of its own.
int Serve(const ServerConfig& config, const std::string& library_dir, std::ostream& out,
          std::ostream& err);

}  // namespace orvhost::server
