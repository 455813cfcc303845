/*
 * Builds, throws, remembers and prints the runtime's errors. An error travels as a ComError
 * carrying an ErrorInfo; Trap copies that record into the calling thread's current error, where
 * Err reads it and ClearErr resets it. RaiseWithSource throws a caught error on with one more
 * routine in its source, and FormatError turns the record into a line of text.
 */
#include "platform/runtime/error.h"

#include <cstdio>

namespace orv {

std::string_view StandardDescription(int32_t number) {
  switch (number) {
    case err::kInvalidCall:
      return "Invalid procedure call or argument";
    case err::kOverflow:
      return "Overflow";
    case err::kSubscriptRange:
      return "Subscript out of range";
    case err::kTypeMismatch:
      return "Type mismatch";
    case err::kObjectNotSet:
      return "Object variable or With block variable not set";
    case err::kInvalidNull:
      return "Invalid use of Null";
    case err::kCantCreate:
      return "Component can't create object";
    case err::kNotSupported:
      return "Object doesn't support this property or method";
    case err::kNamedArgNotFound:
      return "Named argument not found";
    case err::kArgNotOptional:
      return "Argument not optional";
    case err::kWrongArgCount:
      return "Wrong number of arguments or invalid property assignment";
    case err::kDuplicateKey:
      return "This key is already associated with an element of this collection";
    case err::kNotImplemented:
      return "Not implemented";
    case err::kNoContext:
      return "No object context: the call does not run inside a component host";
    default:
      return "";
  }
}

void Raise(int32_t number, std::string source, std::string description) {
  // The caller's own text wins, then the standard one for the number, then the generic sentence,
  // so what is thrown here has a description.
  if (description.empty()) description = std::string(StandardDescription(number));
  if (description.empty()) description = "Application-defined or object-defined error";
  throw ComError(number, std::move(source), std::move(description));
}

void Raise(const ErrorInfo& info) { throw ComError(info); }

ErrorInfo& Err() {
  // One record per thread: an error trapped on one thread is not seen on another, and the
  // reference must not be used after its thread ends.
  thread_local ErrorInfo info;
  return info;
}

void Trap(const ComError& e) { Err() = e.info(); }

void ClearErr() { Err() = ErrorInfo{}; }

void RaiseWithSource(const ComError& e, std::string_view routine) {
  // Works on a copy, so the caught error stays as it was. Source "A" with routine "B" becomes "A
  // B"; a further rethrow adds its name behind.
  ErrorInfo info = e.info();
  info.source += "   ";
  info.source += routine;
  throw ComError(std::move(info));
}

std::string FormatErrorNumber(int32_t number) {
  // Failure codes (the high bit set: 0x80040E14, 0x80070005) in hex, the platform's small
  // error numbers (91, 457) in decimal.
  uint32_t u = static_cast<uint32_t>(number);
  // -2147217900 has the high bit set and prints as 0x80040E14.
  if ((u & 0x80000000u) != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", u);
    return buf;
  }
  return std::to_string(number);
}

std::string FormatError(const ErrorInfo& info) {
  std::string s = "Error " + FormatErrorNumber(info.number);
  if (!info.source.empty()) s += " (" + info.source + ")";
  s += ": " + info.description;
  return s;
}

}  // namespace orv
