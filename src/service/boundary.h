// The component's interface boundary: what leaves a public method is an automation error.
#pragma once

#include <exception>
#include <string_view>

#include "platform/runtime/dispatch.h"
#include "platform/runtime/error.h"

namespace ORVPAIns {

// The automation error for an exception that leaves a component routine. An automation
// error keeps its number, source and description, and takes `source` when it has none;
// out of memory becomes error 7 and any other exception 0x80004005 with its message.
orv::ComError AsComError(std::exception_ptr e, std::string_view source);

// Runs a member body at the interface boundary; every exception leaves as AsComError.
template <class F>
orv::Variant AtBoundary(std::string_view source, F&& body) {
  try {
    return body();
  } catch (...) {
    throw AsComError(std::current_exception(), source);
  }
}

}  // namespace ORVPAIns
