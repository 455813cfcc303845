// What the clause fuzz targets check of a clause built from hostile filter rows: the
// clause tokenises, and its tokens are those of the clause built from harmless values,
// except that each value stands as one literal holding exactly the value (or one number
// where the builder takes a plain number). Values thus stay data: no value adds, removes
// or changes a keyword, operator or name.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "platform/dialect/tsql_tokenizer.h"
#include "platform/runtime/error.h"

namespace orvfuzz {

// The harmless values a hostile value is compared against: a text, plain numbers of each
// sign form (a sign is an operator token of its own), and the empty text (the one text a
// database compares with a number column without a conversion error).
inline const std::vector<std::string>& HarmlessValues() {
  static const std::vector<std::string> values = {"x", "1", "-1", "+1", ""};
  return values;
}

// Whether `description` is the database's error for a literal that meets a number column
// and is no number (or too large a one): the literal stayed one value. The message may be
// cut short after a long literal, so its beginning is what counts.
inline bool IsConversionError(const std::string& description) {
  for (const char* start : {"Conversion failed when converting the varchar value '",
                            "The conversion of the varchar value '"}) {
    if (description.find(start) != std::string::npos) return true;
  }
  return false;
}

// The clause's tokens; a clause that does not tokenise breaks the check.
inline std::vector<orv::dialect::Token> ClauseTokens(const std::string& clause) {
  try {
    return orv::dialect::Tokenize(clause);
  } catch (const orv::ComError&) {
    std::fprintf(stderr, "clause: [%s]\n", clause.c_str());
    FUZZ_CHECK(!"a built clause does not tokenise");
  }
  return {};
}

// Whether `hostile` has the shape of `harmless`, the clause built with the harmless values
// `harmless_values` (in row order) where `hostile` was built with `values` (nullopt for a
// value that stands for no text, such as Null). Tokens must agree in kind one for one, and
// in text except for literals and numbers; a literal that differs must be the harmless
// literal with its harmless value replaced by the hostile one, taken in row order.
inline bool SameShape(const std::vector<orv::dialect::Token>& hostile,
                      const std::vector<orv::dialect::Token>& harmless,
                      const std::vector<std::string>& values,
                      const std::vector<std::string>& harmless_values) {
  using orv::dialect::TokenKind;
  if (hostile.size() != harmless.size()) return false;
  size_t next = 0;  // the next row whose value may stand in a literal
  for (size_t i = 0; i < hostile.size(); ++i) {
    const auto& v = hostile[i];
    const auto& h = harmless[i];
    if (v.kind != h.kind) return false;
    if (v.kind == TokenKind::kNumber) continue;
    if (v.kind != TokenKind::kString && v.kind != TokenKind::kNString) {
      if (v.text != h.text) return false;
      continue;
    }
    const std::string hv = orv::dialect::LiteralValue(h);
    const std::string vv = orv::dialect::LiteralValue(v);
    bool matched = false;
    for (size_t r = next; r < values.size() && !matched; ++r) {
      const size_t at = hv.find(harmless_values[r]);
      if (at == std::string::npos) continue;
      std::string expected = hv;
      expected.replace(at, harmless_values[r].size(), values[r]);
      if (expected == vv) {
        matched = true;
        next = r + 1;
      }
    }
    if (!matched && hv != vv) return false;
  }
  return true;
}

}  // namespace orvfuzz
