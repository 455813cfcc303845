/*
 * Sends one method call to a server over HTTP and turns the reply into a value. RemoteCall checks
 * the address, reads the bearer token through ReadTokenOf, posts the call as JSON and passes the
 * reply to ReadAnswer. When no reply came, Describe puts the HTTP library's error into words, and
 * for a plain connection error WhyNoConnection tries the connection again to learn the cause.
 * Failures found here are raised through Fail, with one number and one source.
 */
#include "host/server/client.h"

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

#include "host/bounded_file.h"
#include "host/json.h"
#include "host/server/protocol.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orvhost::server {

namespace {

[[noreturn]] void Fail(const std::string& description) {
  orv::Raise(kInvalidRequest, kClientSource, description);
}

// Shared by the HTTP client, the probe in WhyNoConnection and the time-out messages, so the
// seconds they quote stay the ones waited.
constexpr int kConnectSeconds = 30;

// HOST and PORT of "https://HOST:PORT" ("[::1]" gives "::1"); PORT "443" or "80" when
// the URL names none.
std::pair<std::string, std::string> HostAndPort(const std::string& url, bool https) {
  std::string rest = url.substr(url.find("://") + 3);
  rest = rest.substr(0, rest.find('/'));
  std::string host = rest;
  std::string port = https ? "443" : "80";
  // A colon inside the brackets belongs to the address, so the port is looked for only after "]".
  // For "[::1]:8443" close is 4: the host is the 3 characters from 1, "::1", and the port starts
  // at 6, "8443".
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':') {
      port = rest.substr(close + 2);
    }
  } else if (const size_t colon = rest.rfind(':'); colon != std::string::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  return {host, port};
}

// Why a connection to HOST:PORT cannot be made: the name is looked up and one connection
// is tried (bounded in time), since the HTTP library reports only that it failed.
std::string WhyNoConnection(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return "name not found: " + host + " (" + gai_strerror(rc) + ")";
  }
  std::string why = "no connection to " + host + ":" + port;
  // The break below ends the loop after the first address for which a socket can be opened;
  // addresses whose socket cannot be created are skipped.
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int err = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      // The socket does not block, so poll waits for the outcome. Writable means finished, not
      // succeeded: SO_ERROR then holds the result, 0 for a connection made.
      if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int ready = poll(&p, 1, kConnectSeconds * 1000);
        socklen_t len = sizeof err;
        if (ready == 0) {
          err = ETIMEDOUT;
        } else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
          err = errno;
        }
      }
    }
    close(fd);
    if (err == 0) {
      why = "the connection to " + host + ":" + port + " was made but then failed";
    } else if (err == ECONNREFUSED) {
      why = "connection refused: nothing listens on " + host + ":" + port +
            " (is orvpains serve running there?)";
    } else if (err == ETIMEDOUT) {
      why = "time-out: " + host + ":" + port + " did not answer within " +
            std::to_string(kConnectSeconds) + " s";
    } else {
      why = "no connection to " + host + ":" + port + ": " + std::strerror(err);
    }
    break;
  }
  freeaddrinfo(found);
  return why;
}

// What failed, in words, for an error of the HTTP library.
std::string Describe(httplib::Error error, const std::string& url, bool https,
                     const std::string& ca_file) {
  const auto [host, port] = HostAndPort(url, https);
  switch (error) {
    case httplib::Error::Connection:
      return WhyNoConnection(host, port);
    case httplib::Error::ConnectionTimeout:
      return "time-out: " + host + ":" + port + " did not answer within " +
             std::to_string(kConnectSeconds) + " s";
    case httplib::Error::SSLServerVerification:
      return "certificate not trusted: the certificate of " + host + ":" + port +
             (ca_file.empty() ? " is not signed by a certificate the system trusts"
                              : " is not signed by a certificate of " + ca_file) +
             " (give the server's certificate or its issuer with --ca-cert FILE)";
    case httplib::Error::SSLLoadingCerts: {
      // A missing file gets its own message; the error_code form of exists returns false on
      // trouble instead of throwing.
      std::error_code ec;
      if (!ca_file.empty() && !std::filesystem::exists(ca_file, ec)) {
        return "cannot read --ca-cert " + ca_file + ": " + std::strerror(ENOENT);
      }
      return "cannot load the certificates of " +
             (ca_file.empty() ? std::string("the system") : "--ca-cert " + ca_file) +
             " (a PEM file of certificates is needed)";
    }
    case httplib::Error::SSLConnection:
      return "the TLS handshake with " + host + ":" + port +
             " failed (is it orvpains serve, over https?)";
    case httplib::Error::Read:
      return "the connection to " + host + ":" + port +
             " broke, or no answer came, while the answer was awaited";
    case httplib::Error::Write:
      return "the connection to " + host + ":" + port + " broke while the call was sent";
    default:
      return httplib::to_string(error);
  }
}

}  // namespace

std::string ReadTokenOf(const std::string& token_file) {
  std::string line;
  try {
    line = ReadBoundedFile(token_file, kTokenFileLimit, "the token file");
  } catch (const FileError& e) {
    Fail(e.what());
  }
  // Without a line feed, find gives npos and the whole text is the line. The carriage return goes
  // before the trimming, so "abc \r" ends as "abc".
  line = line.substr(0, line.find('\n'));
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
  // The setting holds for the whole process and outlasts the call, so it is made once even when
  // several threads call.
  std::call_once(no_sigpipe, [] { signal(SIGPIPE, SIG_IGN); });
  httplib::Client client(url);
  if (!client.is_valid()) Fail("--server " + url + " is not a usable address");
  if (https) {
    client.enable_server_certificate_verification(true);
    if (!options.ca_file.empty()) client.set_ca_cert_path(options.ca_file.c_str());
  }
  client.set_bearer_token_auth(token.c_str());
  client.set_connection_timeout(kConnectSeconds, 0);
  client.set_tcp_nodelay(true);
  // A day (86400 s), so that a method that runs for hours is not cut off while its answer is
  // awaited.
  client.set_read_timeout(24 * 3600, 0);
  client.set_write_timeout(300, 0);
  std::string body = CallRequestBody(prog_id, method, args);
  httplib::Result res = client.Post("/v1/call", body, "application/json");
  // The result is empty when no HTTP response arrived. A response with an error status passes this
  // test and goes to ReadAnswer with its status.
  if (!res) Fail("cannot call " + url + ": " + Describe(res.error(), url, https, options.ca_file));
  orv::Variant result = ReadAnswer(res->body, res->status, not_utf8);
  return result;
}

}  // namespace orvhost::server
