// A raw HTTP/1.1 connection to a server on loopback, plain or TLS, that sends exactly the
// bytes a test gives it (malformed ones included) and reads answers back as they come.
// Every wait is bounded (30 seconds by default), so a server that never answers fails the
// test instead of stalling it; no test reads anything from how long a wait took.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvtest {

struct WireAnswer {
  int status = 0;  // 0: no answer (the connection closed, or nothing within the wait)
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;                                          // de-chunked
  bool chunked = false;
  bool complete = false;  // the body arrived whole (a chunked one with its last chunk)
  size_t raw_bytes = 0;   // bytes of the answer as they came over the connection
  std::string Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n == name) return v;
    }
    return "";
  }
};

class Wire {
 public:
  // Connects to 127.0.0.1:`port` from the loopback address `from`; `rcvbuf` > 0 makes the
  // receive buffer that small (a client that reads slowly).
  Wire(int port, bool tls, const std::string& from = "127.0.0.1", int rcvbuf = 0,
       int wait_seconds = 30)
      : wait_ms_(wait_seconds * 1000) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    if (rcvbuf > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // The same bound on every blocking read and write (the TLS layer's included).
    timeval tv{wait_seconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      throw std::runtime_error("cannot bind to " + from);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    if (tls) {
      ctx_ = SSL_CTX_new(TLS_client_method());
      ssl_ = SSL_new(ctx_);
      SSL_set_fd(ssl_, fd_);
      if (SSL_connect(ssl_) != 1) throw std::runtime_error("the TLS handshake failed");
    }
  }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;
  ~Wire() { Close(); }

  // Sends every byte; false when the connection refused them (closed or reset).
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      long n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                    : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Whether something (or the end of the connection) can be read now, without waiting.
  bool Readable() {
    if (!in_.empty()) return true;
    if (!ssl_) {
      pollfd p{fd_, POLLIN, 0};
      return poll(&p, 1, 0) > 0;
    }
    // Over TLS, records that carry no data (session tickets) arrive too: what is there is
    // read without waiting, and only data or the end counts.
    for (;;) {
      if (SSL_pending(ssl_) == 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
      }
      int flags = fcntl(fd_, F_GETFL);
      fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
      char buf[16384];
      int n = SSL_read(ssl_, buf, sizeof buf);
      int err = SSL_get_error(ssl_, n);
      fcntl(fd_, F_SETFL, flags);
      if (n > 0) {
        in_.append(buf, static_cast<size_t>(n));
        return true;
      }
      if (err != SSL_ERROR_WANT_READ) return true;  // the end, or a failure: both visible
      if (SSL_pending(ssl_) == 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
      }
    }
  }

  // Reads one answer. An answer to a HEAD request has no body: say so with `head`.
  WireAnswer Read(bool head = false) {
    WireAnswer a;
    size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return a;
    }
    std::string head_text = in_.substr(0, end + 2);
    in_.erase(0, end + 4);
    a.raw_bytes = end + 4;
    if (head_text.compare(0, 9, "HTTP/1.1 ") != 0) return a;
    a.status = std::atoi(head_text.c_str() + 9);
    size_t pos = head_text.find("\r\n") + 2;
    while (pos < head_text.size()) {
      size_t eol = head_text.find("\r\n", pos);
      std::string line = head_text.substr(pos, eol - pos);
      pos = eol + 2;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t v = line.find_first_not_of(' ', colon + 1);
      a.headers.emplace_back(name, v == std::string::npos ? "" : line.substr(v));
    }
    if (head || a.status == 100) {
      a.complete = true;
      return a;
    }
    if (a.Header("transfer-encoding") == "chunked") {
      a.chunked = true;
      for (;;) {
        size_t eol;
        while ((eol = in_.find("\r\n")) == std::string::npos) {
          if (!Fill()) return a;
        }
        size_t size = std::strtoul(in_.c_str(), nullptr, 16);
        while (in_.size() < eol + 2 + size + 2) {
          if (!Fill()) return a;
        }
        a.body.append(in_, eol + 2, size);
        a.raw_bytes += eol + 2 + size + 2;
        in_.erase(0, eol + 2 + size + 2);
        if (size == 0) break;
      }
    } else {
      size_t length = std::strtoul(a.Header("content-length").c_str(), nullptr, 10);
      while (in_.size() < length) {
        if (!Fill()) return a;
      }
      a.body = in_.substr(0, length);
      a.raw_bytes += length;
      in_.erase(0, length);
    }
    a.complete = true;
    return a;
  }

  // Reads up to `n` bytes of what comes (for a client that reads only a part).
  size_t ReadSome(size_t n) {
    while (in_.size() < n) {
      if (!Fill()) break;
    }
    return std::min(n, in_.size());
  }

  // Whether the server ends the connection (end of stream or reset) within the wait,
  // dropping whatever else arrives.
  bool ClosedByServer() {
    for (;;) {
      in_.clear();
      if (!Fill()) return !timed_out_;
    }
  }

  // Ends the connection with a reset, as a client that goes away does.
  void Abort() {
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }

  void Close() {
    if (ssl_) {
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
    if (ctx_) {
      SSL_CTX_free(ctx_);
      ctx_ = nullptr;
    }
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

  int fd() const { return fd_; }

 private:
  // Reads what arrives; false at the end of the connection, on an error or after the wait.
  bool Fill() {
    timed_out_ = false;
    if (!ssl_ || SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, wait_ms_);
      if (r == 0) timed_out_ = true;
      if (r <= 0) return false;
    }
    char buf[16384];
    long n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  int wait_ms_;
  bool timed_out_ = false;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string in_;
};

}  // namespace orvtest
