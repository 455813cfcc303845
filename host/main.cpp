// orvpains: the command-line host of the social-insurance import component.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

// Standard output without the C library's stream: writes go straight to descriptor 1
// through a buffer, and the first failed write is remembered with its errno, so that a
// full disk is reported and a closed pipe can end the run quietly.
class StdoutBuffer : public std::streambuf {
 public:
  StdoutBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
  ~StdoutBuffer() override { sync(); }
  int failed_errno() const { return errno_; }

 protected:
  int_type overflow(int_type c) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  bool Flush() {
    const char* p = pbase();
    const char* end = pptr();
    while (p < end && errno_ == 0) {
      ssize_t n = write(STDOUT_FILENO, p, static_cast<size_t>(end - p));
      if (n < 0) {
        if (errno == EINTR) continue;
        errno_ = errno;
      } else {
        p += n;
      }
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return errno_ == 0;
  }

  char buffer_[1 << 16];
  int errno_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe shows as EPIPE on the write instead of ending the process unannounced.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  StdoutBuffer buffer;
  std::ostream out(&buffer);
  int rc = orvhost::Run(args, out, std::cerr);
  out.flush();
  if (int e = buffer.failed_errno()) {
    // The reader went away (`orvpains ... | head`): it has what it wanted, so the host
    // ends quietly and successfully, as other command-line tools do.
    if (e == EPIPE) return rc;
    std::cerr << "orvpains: cannot write to standard output: " << std::strerror(e) << '\n';
    return rc == 0 ? 1 : rc;
  }
  return rc;
}
