// The one error raised by the dialects: the data-access number with a description that
// names the construct.
#pragma once

#include <string>

#include "platform/runtime/error.h"

namespace orv::dialect {

[[noreturn]] inline void DialectError(std::string description) {
  throw ComError(err::kDataAccess, "SQL dialect", std::move(description));
}

}  // namespace orv::dialect
