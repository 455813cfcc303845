/*
 * Reads T-SQL at token level, so that callers learn the shape of a text without a parser. Both
 * entry points tokenize the text they are given and keep no state between calls. The outline then
 * goes through the batch splitter, while the alias test slides over neighbouring tokens and judges
 * a name by what stands before and after it.
 */
#include "platform/data/batch_outline.h"

#include <vector>

#include "platform/dialect/batch_splitter.h"
#include "platform/dialect/tsql_tokenizer.h"
#include "platform/runtime/text.h"

namespace orv::ado {

BatchOutline OutlineBatch(std::string_view sql) {
  const std::vector<dialect::Token> tokens = dialect::Tokenize(sql);
  const std::vector<dialect::TokenRange> statements = dialect::SplitBatch(tokens);
  BatchOutline outline;
  outline.statement_count = statements.size();
  // A blank batch has no statements and keeps the default false. A first token that is no word,
  // such as "(", also gives false.
  if (!statements.empty() && statements[0].begin < tokens.size()) {
    const dialect::Token& first = tokens[statements[0].begin];
    outline.starts_with_select =
        first.kind == dialect::TokenKind::kWord && EqualsNoCase(first.text, "select");
  }
  return outline;
}

namespace {

// Words after which a name is no table alias.
bool IsClauseWord(const dialect::Token& t) {
  static const char* const kWords[] = {
      "select", "from",  "join",   "on",      "and",   "or",     "not",      "where",
      "as",     "by",    "in",     "is",      "null",  "like",   "inner",    "left",
      "right",  "outer", "cross",  "full",    "union", "all",    "distinct", "group",
      "order",  "desc",  "asc",    "into",    "set",   "case",   "when",     "then",
      "else",   "end",   "exists", "between", "top",   "having", "with",     "nocount"};
  if (t.kind != dialect::TokenKind::kWord) return false;
  for (const char* w : kWords) {
    if (dialect::IsWord(t, w)) return true;
  }
  return false;
}

}  // namespace

bool NamesTableAlias(std::string_view sql, std::string_view alias) {
  using dialect::TokenKind;
  const std::vector<dialect::Token> tokens = dialect::Tokenize(sql);
  for (size_t i = 1; i < tokens.size(); ++i) {
    const dialect::Token& t = tokens[i];
    // An alias spelled like a clause word, such as "left", is never found.
    if (t.kind != TokenKind::kWord || !EqualsNoCase(t.text, alias) || IsClauseWord(t)) continue;
    const dialect::Token& before = tokens[i - 1];
    // In "from t_PANewData p on" the word before p is a plain name, so p counts; in "join p on" it
    // is a clause word, so p is itself the table.
    const bool after_table = (before.kind == TokenKind::kWord && !IsClauseWord(before)) ||
                             before.kind == TokenKind::kTempName ||
                             before.kind == TokenKind::kBracketIdent || dialect::IsOp(before, ")");
    // With no token after it the name counts as an alias, as in a text ending "from t p".
    const bool used_as_name = i + 1 < tokens.size() && (dialect::IsOp(tokens[i + 1], ".") ||
                                                        dialect::IsOp(tokens[i + 1], "("));
    if (after_table && !used_as_name) return true;
  }
  return false;
}

}  // namespace orv::ado
