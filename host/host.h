// The command-line host `orvpains`: runs calls on the component's classes as the server
// host would (objects created by program id, an object context around each call,
// late-bound calls by name) and shows the results for a person.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvhost {

struct HostOptions {
  // Directory holding libOrvpaIns.so and liborvsuite.so; empty means the "lib" directory
  // beside the executable's own "bin" directory.
  std::string library_dir;
};

// Runs one command line (`args` without the program name) and returns the exit code:
// 0 on success, 1 when a call fails (the error is written to `err`), 2 for a usage error.
// Results go to `out`; notes (registration, demo database made) and errors go to `err`.
// No password of the connection property string is ever written to either stream.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const HostOptions& options = {});

}  // namespace orvhost
