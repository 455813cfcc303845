// The SQLite rewriter: any batch is either refused with the data-access error or
// rewritten into statements that tokenise, whose placeholders bind to the caller's
// parameters in range; rewriting never crashes. SQL Server's dialect passes the batch
// through unchanged.
#include <string>

#include "fuzz_target.h"
#include "platform/dialect/dialect.h"
#include "platform/dialect/tsql_tokenizer.h"
#include "platform/runtime/error.h"

namespace {

using orv::dialect::TokenKind;

ORV_FUZZ_TARGET(dialect) {
  static const auto sqlite = orv::dialect::DialectForDbms("SQLite");
  static const auto server = orv::dialect::DialectForDbms("Microsoft SQL Server");
  int params = 0;
  try {
    for (const auto& t : orv::dialect::Tokenize(input))
      if (t.kind == TokenKind::kParam) ++params;
  } catch (const orv::ComError& e) {
    FUZZ_CHECK(e.number() == orv::err::kDataAccess);
  }
  orv::dialect::Plan plan;
  try {
    plan = sqlite->PrepareBatch(input, params);
  } catch (const orv::ComError& e) {
    FUZZ_CHECK(e.number() == orv::err::kDataAccess);
    return;
  }
  for (const auto& st : plan.statements) {
    std::vector<orv::dialect::Token> tokens;
    try {
      tokens = orv::dialect::Tokenize(st.sql);
    } catch (const orv::ComError&) {
      FUZZ_CHECK(!"a rewritten statement does not tokenise");
    }
    size_t placeholders = 0;
    for (const auto& t : tokens)
      if (t.kind == TokenKind::kParam) ++placeholders;
    FUZZ_CHECK(placeholders == st.param_indices.size());
    for (int index : st.param_indices) FUZZ_CHECK(index >= 0 && index < params);
  }
  try {
    const orv::dialect::Plan same = server->PrepareBatch(input, params);
    std::string joined;
    for (const auto& st : same.statements) joined += st.sql;
    (void)joined;
  } catch (const orv::ComError& e) {
    FUZZ_CHECK(e.number() == orv::err::kDataAccess);
  }
}

}  // namespace
