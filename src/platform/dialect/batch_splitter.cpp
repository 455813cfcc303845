/*
 * Makes one pass over the tokens and cuts a new range wherever a keyword at parenthesis depth 0
 * opens a statement. Two flags, reset at each cut, remember that the current statement still waits
 * for its query or its SET, so that the next such keyword continues it. The ranges are indices
 * into the caller's tokens.
 */
#include "platform/dialect/batch_splitter.h"

#include <string_view>

namespace orv::dialect {
namespace {

constexpr std::string_view kStatementKeywords[] = {
    "SELECT", "INSERT",   "UPDATE",   "DELETE", "DECLARE", "SET",   "CREATE",
    "DROP",   "TRUNCATE", "ALTER",    "EXEC",   "EXECUTE", "IF",    "WHILE",
    "BEGIN",  "COMMIT",   "ROLLBACK", "RETURN", "PRINT",   "MERGE", "RAISERROR"};

bool IsStatementKeyword(const Token& t) {
  for (std::string_view k : kStatementKeywords) {
    if (IsWord(t, k)) return true;
  }
  return false;
}

}  // namespace

std::vector<TokenRange> SplitBatch(const std::vector<Token>& t) {
  std::vector<TokenRange> out;
  size_t start = 0;
  int depth = 0;
  // State of the current statement that decides whether a keyword continues it.
  bool awaiting_query = false;  // INSERT before its SELECT/VALUES, WITH before its SELECT
  bool awaiting_set = false;    // UPDATE before its SET
  auto close = [&](size_t end) {
    if (end > start) out.push_back({start, end});
    start = end;
    awaiting_query = awaiting_set = false;
  };
  auto begin_statement = [&](size_t i) {
    // close() clears both flags, so they are set after it.
    close(i);
    awaiting_query = IsWord(t[i], "INSERT") || IsWord(t[i], "WITH");
    awaiting_set = IsWord(t[i], "UPDATE");
  };
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    if (IsOp(tok, "(")) {
      ++depth;
      continue;
    }
    if (IsOp(tok, ")")) {
      if (depth > 0) --depth;
      continue;
    }
    if (depth > 0) continue;
    if (IsOp(tok, ";")) {
      close(i);
      start = i + 1;
      continue;
    }
    // The first word opens a statement even when it is no listed keyword, which is how a leading
    // WITH comes to set awaiting_query.
    if (i == start) {
      if (tok.kind == TokenKind::kWord) begin_statement(i);
      continue;
    }
    if (!IsStatementKeyword(tok)) {
      if (IsWord(tok, "VALUES") || IsWord(tok, "DEFAULT")) awaiting_query = false;
      continue;
    }
    const Token& prev = t[i - 1];
    bool continues = false;
    if (IsWord(tok, "SELECT")) {
      // In INSERT INTO a SELECT 1 UNION SELECT 2 the flag covers the first SELECT and the word
      // UNION the second, so one range results.
      continues = IsWord(prev, "UNION") || IsWord(prev, "ALL") || IsWord(prev, "EXCEPT") ||
                  IsWord(prev, "INTERSECT") || IsWord(prev, "AS") || awaiting_query;
      if (awaiting_query) awaiting_query = false;
    } else if (IsWord(tok, "SET") && awaiting_set) {
      continues = true;
      awaiting_set = false;
    } else if ((IsWord(tok, "EXEC") || IsWord(tok, "EXECUTE")) && awaiting_query) {
      continues = true;
      awaiting_query = false;
    } else if (IsWord(prev, "ON")) {
      continues = true;
    } else if (IsWord(tok, "IF") &&
               (IsWord(prev, "TABLE") || IsWord(prev, "INDEX") || IsWord(prev, "VIEW"))) {
      continues = true;  // DROP TABLE IF EXISTS
    }
    if (!continues) begin_statement(i);
  }
  close(t.size());
  return out;
}

}  // namespace orv::dialect
