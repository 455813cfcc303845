// A small tokenizer for the SQL Server dialect the component writes.
//
// Comments and white space are not tokens; each token remembers whether white space (or a
// comment) stood before it, so that rewritten text keeps the spacing of the original.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv::dialect {

enum class TokenKind {
  kWord,          // identifier or keyword: FName, select, t_PA_Item
  kQuotedIdent,   // "x" (text holds the name without quotes)
  kBracketIdent,  // [x] (text holds the name without brackets)
  kString,        // 'x' (text is the source form, quotes doubled inside)
  kNString,       // N'x' (text is the source form without the N)
  kNumber,        // 12, 1.5, 2e3, 0x1F
  kVariable,      // @name or @@name
  kTempName,      // #name or ##name
  kParam,         // ?
  kOperator,      // punctuation and operators: ( ) , . ; = <> <= + ...
};

struct Token {
  TokenKind kind;
  std::string text;
  bool space_before = false;
  int param_index = -1;  // for kParam: 0-based position among the batch's "?"
};

// Splits `sql` into tokens. "?" tokens are numbered in order of appearance. Raises
// orv::ComError (data-access number) for an unterminated literal, quoted name or comment.
std::vector<Token> Tokenize(std::string_view sql);

// Case-insensitive test of a word token (ASCII folding).
bool IsWord(const Token& t, std::string_view word);
// Test of an operator token.
bool IsOp(const Token& t, std::string_view op);

// The string literal's value (quotes removed, doubled quotes undone); empty for a token
// shorter than its two quotes.
std::string LiteralValue(const Token& t);
// A literal in SQL form: 'x' with every quote doubled.
std::string QuoteLiteral(std::string_view value);
// A name in double quotes with every double quote doubled.
std::string QuoteIdent(std::string_view name);

}  // namespace orv::dialect
