// Value checks and text utilities.
#include "Globals/ValueChecks.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "Globals/LoadLangString.h"
#include "platform/data/connect_string.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"

namespace Globals {

namespace {

// Validates and converts values, and offers small helpers for text, money and type codes.
// CheckVariant is the main routine: it changes the value in place, in the order conversion, length
// check, presence check, and reports problems as errors that carry this source name. The remaining
// functions are independent of it and keep no state in this code. IsInexactDouble relies on
// ReadNumberPrefix to read a formatted number back, and FormatLangString joins translation and
// argument filling.
constexpr const char* kCheckSource = "ORVGL.Globals.CheckVariant";

std::string VariableText(std::string_view name) { return "Variable ='" + std::string(name) + "'"; }

std::string ValueText(std::string_view name, const orv::Variant& value) {
  // This test comes before any conversion to text, so a password is masked whatever type its value
  // has.
  if (orv::ado::connstr::IsPasswordKey(name)) return "***";
  if (const auto* bytes = value.get_if<orv::Variant::Bytes>()) {
    return std::string(bytes->begin(), bytes->end());
  }
  return value.to_string();
}

// Reads a number as far as it goes, in the manner of the platform's Val: blanks skipped,
// a sign, digits with one ".", an exponent after E or D; anything else ends the number.
double ReadNumberPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      number += c;
      digits = true;
    } else if (c == '.' && !point) {
      number += c;
      point = true;
    } else {
      break;
    }
  }
  // A lone sign or point is no number and gives 0; leaving here also keeps such text away from
  // from_chars.
  if (!digits) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    // D is accepted as an exponent letter but from_chars knows only e, so the exponent is rebuilt:
    // "1.5D+3x" becomes "1.5e+3" and gives 1500.
    std::string exponent = "e";
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    const size_t first_digit = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') exponent += text[j++];
    // The exponent counts only when it has a digit, so "2E" reads as 2.
    if (j > first_digit) number += exponent;
  }
  // std::from_chars rejects a leading plus sign.
  if (number.front() == '+') number.erase(0, 1);
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    return number.front() == '-' ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity();
  }
  return value;
}

}  // namespace

void CheckVariant(std::string_view name, orv::Variant& value, int32_t varType, int32_t maxLength,
                  bool required) {
  bool missing = value.is_null() || value.is_empty();
  if (!missing) {
    if (static_cast<int32_t>(value.type()) != varType) {
      try {
        // When the conversion throws, the assignment does not happen and the caller's value keeps
        // its old content.
        value = orv::ChangeType(value, static_cast<orv::VarType>(varType));
      } catch (const orv::ComError& e) {
        int32_t number = e.number();
        // Only these two conversion errors are renumbered; other numbers pass through, but with
        // this source and description.
        if (number == orv::err::kTypeMismatch) number = orv::err::kErrInvalidValue;
        if (number == orv::err::kOverflow) number = orv::err::kErrOverflow;
        orv::Raise(number, kCheckSource, VariableText(name));
      }
    }
    // Measured after the conversion, so the limit applies to the converted form: the number 12345
    // requested as text with maxLength 4 is refused for its five characters. By then the caller's
    // value has already become text.
    int32_t length = -1;  // -1: a type without a length
    if (const auto* text = value.get_if<std::string>()) {
      length = orv::FoundationFunctions::TextLength(*text);
    } else if (const auto* bytes = value.get_if<orv::Variant::Bytes>()) {
      length = static_cast<int32_t>(bytes->size());
    }
    if (length == 0) {
      // Catches values that are empty only now, such as an empty text, and sends them through the
      // same required-or-Null decision as Null and Empty.
      missing = true;
    } else if (length > 0 && maxLength > 0 && length > maxLength) {
      orv::Raise(orv::err::kErrValueTooLong, kCheckSource,
                 VariableText(name) + " Value = " + ValueText(name, value));
    }
  }
  if (!missing) return;
  if (required) orv::Raise(orv::err::kErrValueRequired, kCheckSource, VariableText(name));
  value = orv::Variant::Null();
}

// For 2 to 6 both numberings agree, so the code is returned unchanged. Big integers and decimals
// share the text result with the character types, so CheckVariant, given that result, turns such
// values into text. The binary result 8209 is the array flag 8192 plus 17, the byte type.
int16_t VarTypeOfAdoType(int32_t adoType) {
  switch (adoType) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      return static_cast<int16_t>(adoType);
    case 7:
    case 133:
    case 134:
    case 135:
      return 7;
    case 11:
      return 11;
    case 14:
    case 20:
    case 129:
    case 130:
    case 131:
    case 200:
    case 201:
    case 202:
      return 8;
    case 16:
      return 17;
    case 128:
    case 204:
    case 205:
      return 8209;
    default:
      return 0;
  }
}

// One third prints with 15 digits and reads back as a slightly different double, so it counts as
// inexact. So does the sum 0.1 + 0.2, which prints as 0.3.
bool IsInexactDouble(double value) { return ReadNumberPrefix(orv::FormatNumber(value)) != value; }

orv::Currency RoundMoney(orv::Currency amount, int16_t digits) {
  if (digits < 0) {
    orv::Raise(orv::err::kInvalidCall, "Globals::RoundMoney()",
               "The number of decimal places cannot be negative");
  }
  if (digits >= 4) return amount;
  // The amount is stored in ten-thousandths, so the divisor is the size of one unit at the wanted
  // place: 10000 for 0 digits, 100 for 2.
  uint64_t divisor = 1;
  for (int i = digits; i < 4; ++i) divisor *= 10;
  const bool negative = amount.scaled < 0;
  // Adding 1 before negating keeps the smallest int64 value from overflowing, as its magnitude
  // does not fit in int64.
  const uint64_t magnitude = negative ? static_cast<uint64_t>(-(amount.scaled + 1)) + 1
                                      : static_cast<uint64_t>(amount.scaled);
  uint64_t quotient = magnitude / divisor;
  const uint64_t remainder = magnitude % divisor;
  // An exact half goes up only from an odd quotient. For -1.75 to one place the magnitude is 17500
  // and the divisor 1000: quotient 17, remainder 500, a tie on an odd number, so 18 and finally
  // -1.8.
  if (remainder * 2 > divisor || (remainder * 2 == divisor && (quotient & 1) != 0)) ++quotient;
  const uint64_t rounded = quotient * divisor;
  // The negative range reaches one step further than the positive one, so each sign has its own
  // limit.
  const uint64_t limit = negative ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                                  : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (rounded > limit) orv::Raise(orv::err::kOverflow);
  orv::Currency result;
  // Negating while still unsigned is well defined even for the largest negative magnitude.
  result.scaled = negative ? static_cast<int64_t>(0 - rounded) : static_cast<int64_t>(rounded);
  return result;
}

// name must not be a view into qualifier, which is overwritten before the last part is copied out.
// A trailing dot gives an empty result: "a." returns "" with qualifier "a".
std::string SplitQualifiedName(std::string_view name, std::string& qualifier) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    qualifier.clear();
    return std::string(name);
  }
  qualifier = std::string(name.substr(0, dot));
  return std::string(name.substr(dot + 1));
}

// "O'Neil" becomes "O''Neil". Apply it once per literal, since a second pass doubles the
// apostrophes again.
std::string EscapeApostrophes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// The explicit ranges do not depend on the locale. "AB_1" passes only with allowUnderscoreHyphen,
// and "ab1" fails either way.
bool IsValidCodeText(std::string_view text, int32_t maxLength, bool allowUnderscoreHyphen) {
  if (maxLength > 0 && orv::FoundationFunctions::TextLength(text) > maxLength) return false;
  for (char c : text) {
    const bool letter_or_digit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const bool joiner = allowUnderscoreHyphen && (c == '_' || c == '-');
    if (!letter_or_digit && !joiner) return false;
  }
  return true;
}

std::string FormatLangString(std::string_view languageId, std::string_view message,
                             const std::vector<orv::Variant>& args) {
  // The lookup uses the message with its placeholders still in it, so translation has to come
  // before the arguments are filled in.
  const std::string translated = LoadLangString(message, languageId);
  return orv::FoundationFunctions::FormatText(translated, args);
}

}  // namespace Globals
