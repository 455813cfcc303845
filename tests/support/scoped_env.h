// An environment variable set (or removed) for the life of an object.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace orvtest {

// Sets `name` to `value` (removes it when `value` is null) and gives it back its earlier
// value, or removes it again, when the object goes. Tests run one at a time per process,
// so the variable is not raced.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace orvtest
