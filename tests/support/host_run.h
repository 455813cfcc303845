// The host run in-process by tests, as a person runs it from a shell: a private home (a
// temporary directory holding the registration store, the data directory and a demo
// database) and one call of orvhost::Run with its exit code and both streams captured.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "db/demo_data.h"
#include "host/host.h"

namespace orvtest {

// What one run of the host gave: its exit code and the texts of standard output and
// standard error.
struct HostOutcome {
  int rc = -1;
  std::string out, err;
};

// Runs the host in this process with `args` (the verb first, no program name); never
// throws for what the host reports, which ends up in the outcome.
inline HostOutcome RunHostInProcess(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  HostOutcome o;
  o.rc = orvhost::Run(args, out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

// Makes a private host home for a test suite: a fresh directory /tmp/`prefix`-XXXXXX
// (returned in `dir`, owned by the caller) that ORVPAINS_REGISTRY and XDG_DATA_HOME (and
// XDG_CONFIG_HOME with `own_config`) point into, ORVPAINS_DSN unset, and a demo database
// demo.db of `employees` employees in it (its path returned in `db`, owned by the
// caller). A directory that cannot be made fails the calling test fatally and leaves both
// null. Release both with RemoveHostHome.
inline void MakeHostHome(const std::string& prefix, int employees, bool own_config,
                         std::filesystem::path*& dir, std::string*& db) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir = new std::filesystem::path(pattern);
  setenv("ORVPAINS_REGISTRY", (*dir / "registry").c_str(), 1);
  setenv("XDG_DATA_HOME", (*dir / "data").c_str(), 1);
  if (own_config) setenv("XDG_CONFIG_HOME", (*dir / "config").c_str(), 1);
  unsetenv("ORVPAINS_DSN");
  db = new std::string((*dir / "demo.db").string());
  orv::demo::DemoOptions options;
  options.employees = employees;
  orv::demo::CreateDemoDatabase(*db, options);
}

// Removes the home made by MakeHostHome with everything in it (failures are ignored) and
// frees `dir` and `db`.
inline void RemoveHostHome(std::filesystem::path*& dir, std::string*& db) {
  if (dir != nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(*dir, ec);
  }
  delete dir;
  delete db;
  dir = nullptr;
  db = nullptr;
}

}  // namespace orvtest
