// Catching the error a call raises, for tests that compare error numbers and texts.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/runtime/error.h"

namespace orvtest {

// Runs `body` and gives the number of the orv::ComError it raises, 0 when it raises none.
// Exceptions of other types pass through to the test.
inline int32_t ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const orv::ComError& e) {
    return e.number();
  }
  return 0;
}

// Runs `body` and gives a copy of the orv::ComError it raises; when it raises none, an
// error with number 0 and empty source and description. Exceptions of other types pass
// through to the test.
inline orv::ComError CaughtError(const std::function<void()>& body) {
  try {
    body();
  } catch (const orv::ComError& e) {
    return e;
  }
  return orv::ComError(0, "", "");
}

}  // namespace orvtest
