/*
 * Sends one call to a server over HTTP and turns the answer into a value or a raised error.
 * RemoteCall checks the address and reads the token before it opens a connection, so mistakes in
 * the options surface without any traffic. Failures found here go through Fail, while the body of
 * an HTTP answer is left to ReadAnswer.
 */
#include "host/server/client.h"

#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <mutex>

#include "host/json.h"
#include "host/server/protocol.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orvhost::server {

namespace {

[[noreturn]] void Fail(const std::string& description) {
  orv::Raise(kInvalidRequest, kClientSource, description);
}

}  // namespace

std::string ReadTokenOf(const std::string& token_file) {
  std::ifstream in(token_file, std::ios::binary);
  if (!in) Fail("cannot read the token file " + token_file);
  std::string line;
  std::getline(in, line);
  std::string token = orv::TrimSpaces(orv::Replace(line, "\r", ""));
  if (token.empty()) Fail("the token file " + token_file + " holds no token on its first line");
  return token;
}

orv::Variant RemoteCall(const RemoteOptions& options, const std::string& prog_id,
                        const std::string& method, const orv::CallArgs& args, size_t* not_utf8) {
  std::string url = options.url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  bool https = url.starts_with("https://");
  if (!https && !url.starts_with("http://127.0.0.1:")) {
    Fail("--server takes https://HOST:PORT (plain http only to 127.0.0.1)");
  }
  std::string token = ReadTokenOf(options.token_file);
  // A server that closes the connection while the request is still being sent must give
  // an error here, not end the process.
  static std::once_flag no_sigpipe;
  std::call_once(no_sigpipe, [] { signal(SIGPIPE, SIG_IGN); });
  httplib::Client client(url);
  if (!client.is_valid()) Fail("--server " + url + " is not a usable address");
  if (https) {
    client.enable_server_certificate_verification(true);
    if (!options.ca_file.empty()) client.set_ca_cert_path(options.ca_file.c_str());
  }
  client.set_bearer_token_auth(token.c_str());
  client.set_connection_timeout(30, 0);
  client.set_tcp_nodelay(true);
  // These 86400 seconds equal the largest call-timeout-seconds the server's settings accept, so
  // the client does not give up before a long call may end.
  client.set_read_timeout(24 * 3600, 0);
  client.set_write_timeout(300, 0);
  std::string body = CallRequestBody(prog_id, method, args);
  httplib::Result res = client.Post("/v1/call", body, "application/json");
  // This is true only when no HTTP answer arrived. An answer with an error status goes on to
  // ReadAnswer, which raises the error its body describes.
  if (!res) {
    std::string why = httplib::to_string(res.error());
    if (https && res.error() == httplib::Error::SSLServerVerification) {
      why += " (give the server's certificate or its issuer with --ca-cert FILE)";
    }
    Fail("cannot call " + url + ": " + why);
  }
  orv::Variant result = ReadAnswer(res->body, res->status, not_utf8);
  return result;
}

}  // namespace orvhost::server
