// Expression and clause rewriting for the SQLite dialect (internal to the dialect).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialect/batch_splitter.h"
#include "platform/dialect/sqlite_rewriter.h"
#include "platform/dialect/tsql_tokenizer.h"

namespace orv::dialect::sqlite {

// Rewritten SQL text with the caller's parameter index of each "?" it holds, in order.
struct Fragment {
  std::string text;
  std::vector<int> params;

  Fragment() = default;
  Fragment(std::string t) : text(std::move(t)) {}
  Fragment(const char* t) : text(t) {}
  Fragment& operator+=(const Fragment& other);
};
Fragment operator+(Fragment a, const Fragment& b);

enum class ValueType { kUnknown, kText, kNumber, kDate };

// `f` without its leading blanks.
Fragment TrimLeft(const Fragment& f);
// `f` in parentheses, its leading blanks kept outside.
Fragment Wrap(const Fragment& f);
// Wraps `expr` so that its value takes `type` as SQL Server would convert it.
Fragment CastTo(const Fragment& expr, const SqlType& type);

// " " when white space stood before the token in the source, else "".
std::string_view Space(const Token& t);

// Index of the ")" that closes the "(" at `open`; raises when there is none before `end`.
size_t MatchParen(const std::vector<Token>& t, size_t open, size_t end);
// Index of the first token in [b, e) outside parentheses for which `pred` holds, or e.
size_t FindAtDepth0(const std::vector<Token>& t, size_t b, size_t e,
                    const std::function<bool(const Token&)>& pred);
// Splits [b, e) at commas outside parentheses.
std::vector<TokenRange> SplitAtCommas(const std::vector<Token>& t, size_t b, size_t e);

class ExprRewriter {
 public:
  ExprRewriter(const std::vector<Token>& tokens, const Scope& scope) : t_(tokens), scope_(scope) {}

  // Rewrites tokens [b, e): a whole query, a clause, or an expression list. When the range
  // is one expression, `single_type` (if given) receives its value type.
  Fragment Range(size_t b, size_t e, ValueType* single_type = nullptr) const;
  Fragment Range(TokenRange r, ValueType* single_type = nullptr) const {
    return Range(r.begin, r.end, single_type);
  }

 private:
  struct Operand {
    Fragment frag;
    ValueType type = ValueType::kUnknown;
    bool collatable = false;      // text literal, "?", variable, or column of a "#" table
    bool multiplicative = false;  // terms joined by * / %
    bool chained = false;         // terms joined by + - & | or ||
  };

  size_t SelectList(size_t i, size_t e, Fragment& out, Fragment& limit, bool& has_limit) const;
  bool IsOperandStart(size_t i, size_t e) const;
  Operand Chain(size_t& i, size_t e) const;
  Operand Term(size_t& i, size_t e) const;
  Operand Primary(size_t& i, size_t e) const;
  Operand Identifier(size_t& i, size_t e) const;
  Operand Call(size_t& i, size_t e) const;
  Operand Case(size_t& i, size_t e) const;
  Operand Convert(const Token& name, TokenRange type_range, TokenRange value,
                  const TokenRange* style) const;
  Fragment Plain(const Token& tok) const;

  const std::vector<Token>& t_;
  const Scope& scope_;
};

}  // namespace orv::dialect::sqlite
