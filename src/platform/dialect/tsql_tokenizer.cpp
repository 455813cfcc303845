/*
 * Cuts SQL Server statement text into tokens in a single pass from left to right, and offers the
 * helpers that test tokens and put quotes on or take them off. Whitespace and comments produce no
 * tokens; they survive only as a flag on the token that follows. Names lose their quotes and
 * doubled characters here, while text literals keep both until LiteralValue is called. Input that
 * ends inside a literal, a quoted name or a block comment raises an error.
 */
#include "platform/dialect/tsql_tokenizer.h"

#include <cctype>

#include "platform/dialect/dialect_error.h"

namespace orv::dialect {
namespace {

// Bytes from 0x80 up count as letters, so names in UTF-8 or another multi-byte encoding stay in
// one piece without being decoded.
bool IsIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsIdentPart(unsigned char c) {
  // @, # and $ may occur inside a name but do not start a word, so a#b is one word while #b alone
  // is a temporary name.
  return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
}

// Index just after a run of identifier characters starting at `i`.
size_t ScanIdent(std::string_view s, size_t i) {
  while (i < s.size() && IsIdentPart(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Index just after a quoted run that starts with `open` at `i` and ends with `close`;
// a doubled `close` stands for itself.
size_t ScanQuoted(std::string_view s, size_t i, char close, const char* what) {
  // Steps over the opening quote without checking it, so `i` must stand on it.
  ++i;
  while (true) {
    if (i >= s.size()) DialectError(std::string("unterminated ") + what + " in the statement");
    if (s[i] == close) {
      if (i + 1 < s.size() && s[i + 1] == close) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
}

// Undoes doubling of `q` in `s`.
std::string Undouble(std::string_view s, char q) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    // Skips the second of a pair after the first was copied, so a]]b becomes a]b and four in a row
    // become two.
    if (s[i] == q && i + 1 < s.size() && s[i + 1] == q) ++i;
  }
  return out;
}

constexpr std::string_view kTwoCharOps[] = {
    "<>", "<=", ">=", "!=", "!<", "!>", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "||", "::"};

}  // namespace

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> tokens;
  bool space = false;
  int params = 0;
  size_t i = 0;
  // Takes over the pending space flag and clears it, so the flag describes just the gap before
  // this one token.
  auto push = [&](TokenKind kind, std::string text) {
    tokens.push_back(Token{kind, std::move(text), space, -1});
    space = false;
  };
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      space = true;
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
      // A comment separates tokens as a blank does; without the flag, the words on both sides of
      // it could be joined when the text is written out again.
      space = true;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // Block comments nest.
      int depth = 0;
      do {
        if (i + 1 >= s.size()) DialectError("unterminated comment in the statement");
        if (s[i] == '/' && s[i + 1] == '*') {
          ++depth;
          i += 2;
        } else if (s[i] == '*' && s[i + 1] == '/') {
          --depth;
          i += 2;
        } else {
          ++i;
        }
      } while (depth > 0);
      space = true;
    } else if (c == '\'') {
      size_t end = ScanQuoted(s, i, '\'', "text literal");
      // The quotes stay in the token's text, and LiteralValue relies on finding them.
      push(TokenKind::kString, std::string(s.substr(i, end - i)));
      i = end;
    } else if ((c == 'N' || c == 'n') && i + 1 < s.size() && s[i + 1] == '\'') {
      size_t end = ScanQuoted(s, i + 1, '\'', "text literal");
      // Drops the N but keeps the quotes, so the text has the same form as that of a kString
      // token.
      push(TokenKind::kNString, std::string(s.substr(i + 1, end - i - 1)));
      i = end;
    } else if (c == '[') {
      size_t end = ScanQuoted(s, i, ']', "bracketed name");
      // end lies one past the closing bracket, so the name has end - i - 2 characters: for [ab] at
      // 0, end is 4 and 2 characters are taken.
      push(TokenKind::kBracketIdent, Undouble(s.substr(i + 1, end - i - 2), ']'));
      i = end;
    } else if (c == '"') {
      size_t end = ScanQuoted(s, i, '"', "quoted name");
      push(TokenKind::kQuotedIdent, Undouble(s.substr(i + 1, end - i - 2), '"'));
      i = end;
    } else if (c == '@') {
      size_t end = i + 1;
      // A second @ is taken here, so @@rowcount is one variable token with both signs in its text.
      if (end < s.size() && s[end] == '@') ++end;
      end = ScanIdent(s, end);
      push(TokenKind::kVariable, std::string(s.substr(i, end - i)));
      i = end;
    } else if (c == '#') {
      size_t end = i + 1;
      if (end < s.size() && s[end] == '#') ++end;
      end = ScanIdent(s, end);
      push(TokenKind::kTempName, std::string(s.substr(i, end - i)));
      i = end;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() &&
                                   std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t end = i;
      if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        end = i + 2;
        while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end]))) ++end;
      } else {
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
        if (end < s.size() && s[end] == '.') {
          ++end;
          while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
        }
        // The exponent is taken only if a digit follows the optional sign: 2.5e-3 is one number,
        // while 1e gives the number 1 and the word e.
        if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
          size_t exp = end + 1;
          if (exp < s.size() && (s[exp] == '+' || s[exp] == '-')) ++exp;
          if (exp < s.size() && std::isdigit(static_cast<unsigned char>(s[exp]))) {
            end = exp;
            while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
          }
        }
      }
      push(TokenKind::kNumber, std::string(s.substr(i, end - i)));
      i = end;
    } else if (IsIdentStart(c)) {
      size_t end = ScanIdent(s, i);
      push(TokenKind::kWord, std::string(s.substr(i, end - i)));
      i = end;
    } else if (c == '?') {
      push(TokenKind::kParam, "?");
      // Placeholders are numbered from 0 in source order, and the number travels with the token
      // when the rewriter moves or copies it. A "?" inside a literal, a quoted name or a comment
      // is consumed by the branches above and not counted.
      tokens.back().param_index = params++;
      ++i;
    } else {
      std::string op(1, static_cast<char>(c));
      // Two characters are tried before one, so <> does not fall apart into < and >. At the last
      // character there is no pair to test and the operator is single.
      if (i + 1 < s.size()) {
        std::string_view two = s.substr(i, 2);
        for (std::string_view candidate : kTwoCharOps) {
          if (two == candidate) op = std::string(two);
        }
      }
      push(TokenKind::kOperator, op);
      i += op.size();
    }
  }
  return tokens;
}

bool IsWord(const Token& t, std::string_view word) {
  if (t.kind != TokenKind::kWord || t.text.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(t.text[i])) !=
        std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  }
  return true;
}

bool IsOp(const Token& t, std::string_view op) {
  return t.kind == TokenKind::kOperator && t.text == op;
}

std::string LiteralValue(const Token& t) {
  std::string_view body(t.text);
  // Guards the subtraction below, which would wrap around for a text shorter than its two quotes.
  if (body.size() < 2) return {};
  body = body.substr(1, body.size() - 2);
  return Undouble(body, '\'');
}

// Doubles each quote inside the value, which reverses LiteralValue: it's becomes 'it''s'.
std::string QuoteLiteral(std::string_view value) {
  std::string out = "'";
  for (char ch : value) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  return out + "'";
}

std::string QuoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    out += ch;
    if (ch == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace orv::dialect
