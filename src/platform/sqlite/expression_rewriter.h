// Expression and clause rewriting for the SQLite dialect (internal to the dialect).
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialect/batch_splitter.h"
#include "platform/dialect/tsql_tokenizer.h"
#include "platform/sqlite/sqlite_rewriter.h"
#include "platform/sqlite/statement_checks.h"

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
// Of a number: the SQL Server type family that a text meeting it is converted to (int
// stands for int, smallint, tinyint and bit; SQL Server computes all of them as int).
enum class NumKind { kNone, kInt, kBigInt, kDec, kFloat };

// What is known of one expression's value.
struct ValueInfo {
  ValueType type = ValueType::kUnknown;
  NumKind num = NumKind::kNone;
  bool param = false;    // a "?" placeholder, whose type only the binding tells
  bool literal = false;  // a text literal
  std::string declared;  // the declared type of a table column ("" for expressions)
};

// One item of a select list, as far as the rewriter knows it.
struct SelectItem {
  std::string name;  // the result column's name ("" when SQLite names it by its text)
  ValueInfo info;
  bool star = false;  // "*" or "t.*"
};

// One rewritten operand of an expression and what is known of its value.
struct Operand {
  Fragment frag;
  ValueType type = ValueType::kUnknown;
  NumKind num = NumKind::kNone;
  bool param = false;
  bool literal = false;
  std::string declared;
  bool collatable = false;      // text literal, "?", variable, or column of a "#" table
  bool multiplicative = false;  // terms joined by * / %
  bool chained = false;         // terms joined by + - & | or ||
};

// Lower-case copy of `s`.
std::string Lower(std::string_view s);
// A word token's text in lower case, written into `buf`; "" for any other token and for a
// word longer than the buffer (no keyword is).
std::string_view LowerWord(const Token& t, char (&buf)[24]);
// Whether `word` is one of `words`.
inline bool OneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (w == word) return true;
  return false;
}
// Whether `t` is one of `words` (any case).
bool IsAnyWord(const Token& t, std::initializer_list<std::string_view> words);
// Words that never begin an operand (keywords of clauses and predicates).
bool IsKeyword(const Token& t);
// A table hint written in WITH (...) or after a table's name.
bool IsTableHint(const Token& t);
// An aggregate function's lower-case name.
bool IsAggregate(const std::string& fn);
// A [SQLite dialect cannot rewrite] refusal naming the construct.
[[noreturn]] void Unsupported(std::string_view what);

// `f` without its leading blanks.
Fragment TrimLeft(const Fragment& f);
// `f` in parentheses, its leading blanks kept outside.
Fragment Wrap(const Fragment& f);
// Wraps `expr` so that its value takes `type` as SQL Server would convert it; `from` is the
// kind of number `expr` is known to be, if any.
Fragment CastTo(const Fragment& expr, const SqlType& type, NumKind from = NumKind::kNone);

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
  ExprRewriter(const std::vector<Token>& tokens, const Scope& scope) : t_(tokens), scope_(scope) {
    CollectTables();
  }

  // Rewrites tokens [b, e): a whole query, a clause, or an expression list. When the range
  // is one expression, `single_type` (if given) receives its value type.
  Fragment Range(size_t b, size_t e, ValueType* single_type = nullptr,
                 ValueInfo* single_info = nullptr) const;
  Fragment Range(TokenRange r, ValueType* single_type = nullptr,
                 ValueInfo* single_info = nullptr) const {
    return Range(r.begin, r.end, single_type, single_info);
  }

  // The items of the first select list rewritten (the statement's result), once Range
  // has run over it.
  const std::vector<SelectItem>& ResultItems() const { return result_items_; }
  // The result kinds of the items for the data layer ('d' date, 't' text, ' ' unknown),
  // up to the first "*".
  std::string ResultKinds() const;

 private:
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
  friend class CallSite;
  Fragment Plain(const Token& tok) const;
  // The tables the statement names, and the aliases that stand for them.
  void CollectTables();
  // What the statement checks may ask of the tables the statement names.
  QuerySources Sources() const;
  // The declared type of a column reference of `parts` (lower case), or "".
  std::string ColumnDeclared(const std::vector<std::string>& parts) const;
  // `op` converted as SQL Server converts it when it meets a value of `other` (the type
  // of higher precedence wins: date over number over text).
  Fragment Coerced(const Operand& op, const Operand& other) const;

  const std::vector<Token>& t_;
  const Scope& scope_;
  std::vector<std::string> tables_;                          // lower-case table names
  std::map<std::string, std::vector<std::string>> aliases_;  // alias -> tables
  mutable std::vector<SelectItem> result_items_;
  mutable bool result_seen_ = false;
};

}  // namespace orv::dialect::sqlite
