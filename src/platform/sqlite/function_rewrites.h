// The functions of SQL Server's dialect that the SQLite dialect rewrites, as one table of
// name, argument count and rewrite routine (internal to the dialect).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlite/expression_rewriter.h"

namespace orv::dialect::sqlite {

// One call `name(arg, ...)` of an expression, as its rewrite routine sees it.
class CallSite {
 public:
  CallSite(const ExprRewriter& rw, size_t name_at, size_t close);

  const Token& name() const { return rw_.t_[name_at_]; }
  // The name in lower case.
  const std::string& fn() const { return fn_; }
  // " " when a blank stood before the name.
  const std::string& lead() const { return lead_; }
  const std::vector<TokenRange>& args() const { return args_; }
  const std::vector<Token>& tokens() const { return rw_.t_; }

  // Argument `k` rewritten, without its leading blanks; `type` receives its value type.
  Fragment Arg(size_t k, ValueType* type = nullptr) const;
  // What is known of argument `k`'s value, and of the value of the tokens `r`.
  ValueInfo ArgInfo(size_t k) const;
  ValueInfo InfoOf(TokenRange r) const;
  // Every argument rewritten, with the commas between them as written.
  Fragment Inner() const;
  // `sqlite_name(arguments)` with the blanks written around the parentheses, of a type
  // not known.
  Operand Passed(std::string_view sqlite_name) const;
  // The date part name written as argument `k` (lower case); refuses anything else.
  std::string DatePart(size_t k) const;
  // CONVERT/CAST of `value` to the type written in `type_range`, with a style or not.
  Operand Convert(TokenRange type_range, TokenRange value, const TokenRange* style) const;

 private:
  const ExprRewriter& rw_;
  size_t name_at_;
  size_t close_;
  std::string fn_;
  std::string lead_;
  std::vector<TokenRange> args_;
};

// One row of the table: a function, the argument counts it takes (`max_args` kAnyCount for
// no limit), and the routine that writes it for SQLite. A call with another count of
// arguments is refused naming the count.
struct FunctionRewrite {
  static constexpr int kAnyCount = -1;
  std::string_view name;  // lower case
  int min_args;
  int max_args;
  Operand (*rewrite)(const CallSite&);
};

// The row for `fn` (lower case), or nullptr for a function SQLite runs as written.
const FunctionRewrite* FindFunctionRewrite(std::string_view fn);
// A call of a function without a row: passed to SQLite under its own name, its value type
// unknown.
Operand PassedAsWritten(const CallSite& call);

}  // namespace orv::dialect::sqlite
