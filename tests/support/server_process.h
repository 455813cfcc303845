// `orvpains serve` run as a child process on 127.0.0.1, as an operator starts it: the real
// binary of this build, a port chosen by the system (read from the line the server prints),
// stopped with SIGTERM. Every wait is bounded, so a server that hangs fails the test
// instead of stalling it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvtest {

class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { Kill(); }

  // Starts "orvpains serve ARGS..." with standard error going to `err_file`; returns once
  // the server has printed the address it serves on. Throws std::runtime_error when it
  // exits or prints nothing within a minute.
  // `exe` is the host binary; by default the one of this build.
  void Start(const std::vector<std::string>& args, const std::string& err_file,
             std::string exe = DefaultExe()) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> words = {exe, "serve"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Only calls that are safe after fork: the server ends with the test process.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], 1);
      int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) dup2(fd, 2);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    if (pid_ < 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + exe);
    }
    std::string line;
    while (line.find('\n') == std::string::npos) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) break;
      char buf[256];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    size_t colon = line.rfind(':');
    if (line.find("serving on ") == std::string::npos || colon == std::string::npos) {
      Kill();
      throw std::runtime_error("the server did not start; its output: " + line);
    }
    port_ = std::atoi(line.c_str() + colon + 1);
    url_ = line.substr(line.find("serving on ") + 11);
    while (!url_.empty() && (url_.back() == '\n' || url_.back() == '\r')) url_.pop_back();
  }

  // The host binary of this build: beside the running test or benchmark binary.
  static std::string DefaultExe() {
#ifdef ORV_BINARY_DIR
    return std::string(ORV_BINARY_DIR) + "/bin/orvpains";
#else
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return self.substr(0, self.rfind('/') + 1) + "orvpains";
#endif
  }

  int port() const { return port_; }
  const std::string& url() const { return url_; }
  pid_t pid() const { return pid_; }

  // Sends SIGTERM and returns the exit status (the code, or 128 + the signal that ended
  // it). Waits up to two minutes, then kills it and returns -1.
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 1200; ++i) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(100000);
    }
    Kill();
    return -1;
  }

 private:
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::string url_;
};

}  // namespace orvtest
