// Errors of the automation runtime.
//
// Raising an error throws ComError carrying the five values of the platform's error
// object. A routine that traps an error catches ComError and calls Trap(), which fills the
// calling thread's error object (Err()). A routine that passes an error on calls
// RaiseWithSource(), which appends "   " + its own name to the source and throws again
// with number and description unchanged.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace orv {

struct ErrorInfo {
  int32_t number = 0;
  std::string source;
  std::string description;
  std::string help_file;
  int32_t help_context = 0;
};

class ComError : public std::exception {
 public:
  explicit ComError(ErrorInfo info) : info_(std::move(info)) {}
  ComError(int32_t number, std::string source, std::string description)
      : info_{number, std::move(source), std::move(description), {}, 0} {}

  const ErrorInfo& info() const { return info_; }
  int32_t number() const { return info_.number; }
  const std::string& source() const { return info_.source; }
  const std::string& description() const { return info_.description; }
  const char* what() const noexcept override { return info_.description.c_str(); }

 private:
  ErrorInfo info_;
};

// Platform error numbers the component relies on.
namespace err {
inline constexpr int32_t kInvalidCall = 5;  // also: missing key of a keyed collection
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kSubscriptRange = 9;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kInvalidNull = 94;
inline constexpr int32_t kCantCreate = 429;
inline constexpr int32_t kNotSupported = 438;  // object has no such member
inline constexpr int32_t kNamedArgNotFound = 448;
inline constexpr int32_t kArgNotOptional = 449;
inline constexpr int32_t kWrongArgCount = 450;
inline constexpr int32_t kDuplicateKey = 457;
// The suite's own family (0x8004 range).
inline constexpr int32_t kErrNotFound = static_cast<int32_t>(0x80044041u);
inline constexpr int32_t kErrValueRequired = static_cast<int32_t>(0x80044043u);
inline constexpr int32_t kErrInvalidValue = static_cast<int32_t>(0x80044044u);
inline constexpr int32_t kErrOverflow = static_cast<int32_t>(0x80044045u);
inline constexpr int32_t kErrValueTooLong = static_cast<int32_t>(0x80044046u);
// Raised by the platform layers of our own (not by the component).
inline constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80004001u);
inline constexpr int32_t kNoContext = static_cast<int32_t>(0x8004E004u);
// Errors of the data-access layer: the driver's message is the description.
inline constexpr int32_t kDataAccess = static_cast<int32_t>(0x80004005u);
}  // namespace err

// Standard description of a platform error number; "" for numbers it does not know.
std::string_view StandardDescription(int32_t number);

// Throws ComError. An empty description takes the standard description of the number.
[[noreturn]] void Raise(int32_t number, std::string source = {}, std::string description = {});
[[noreturn]] void Raise(const ErrorInfo& info);

// The calling thread's error object. Number 0 means no error is pending.
ErrorInfo& Err();
// Fills the calling thread's error object from a trapped error.
void Trap(const ComError& e);
// Clears the calling thread's error object.
void ClearErr();

// Appends "   " + routine to the source and throws again, number and description unchanged.
[[noreturn]] void RaiseWithSource(const ComError& e, std::string_view routine);

// Text for a person: "Error <number> (<source>): <description>"; failure codes (negative,
// the high bit set) are written in hexadecimal ("0x80044041", "0x80070005"), others in
// decimal ("91").
std::string FormatError(const ErrorInfo& info);
std::string FormatErrorNumber(int32_t number);

}  // namespace orv
