// The host as a remote client: one call sent to `orvpains serve` and its answer read back
// into values, so that the host shows it exactly as a local call's result.
#pragma once

#include <string>

#include "platform/runtime/dispatch.h"

namespace orvhost::server {

struct RemoteOptions {
  std::string url;         // "https://host:port" (http only for 127.0.0.1)
  std::string token_file;  // a file holding the bearer token on its first line
  std::string ca_file;     // certificates to trust; "" for the system's
};

// Sends the call and returns its result; the error the server reports is raised as it
// came (number, source, description). `not_utf8` receives the number of texts the server
// could only send altered. Raises ComError (source "orvpains call --server") when the
// token file cannot be read, the server cannot be reached or its certificate is not
// trusted, or the answer is not one. The token is never part of a message.
orv::Variant RemoteCall(const RemoteOptions& options, const std::string& prog_id,
                        const std::string& method, const orv::CallArgs& args,
                        size_t* not_utf8 = nullptr);

// Reads the token of a token file (its first line, blanks trimmed). Raises ComError when
// the file cannot be read or is empty.
std::string ReadTokenOf(const std::string& token_file);

}  // namespace orvhost::server
