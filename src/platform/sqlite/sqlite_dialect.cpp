// SQLite runs each statement of a batch on its own, rewritten from SQL Server's dialect,
// and emulates stored procedures from definitions kept in the database.
#include "platform/dialect/dialect_error.h"
#include "platform/dialect/dialects.h"
#include "platform/sqlite/expression_rewriter.h"
#include "platform/sqlite/sqlite_rewriter.h"

namespace orv::dialect {
namespace {

using sqlite::Fragment;
using sqlite::Scope;
using sqlite::SqlType;

// Names that begin with "@@" are the server's own values, not declared variables, so a batch that
// uses no others needs no variable table.
bool UsesVariables(const std::vector<Token>& tokens) {
  for (const Token& t : tokens) {
    if (t.kind == TokenKind::kVariable && t.text.rfind("@@", 0) != 0) return true;
  }
  return false;
}

void AppendVariableSetup(Plan& plan) {
  plan.statements.push_back({sqlite::kCreateVariableTable, {}});
  plan.statements.push_back({sqlite::kClearVariables, {}});
}

// The value is spliced into the text as a Fragment, so the indices of its parameters go with it
// and each "?" still finds its argument.
Statement DeclareStatement(const std::string& name, const Fragment& value) {
  Fragment f =
      Fragment(std::string("INSERT INTO ") + sqlite::kVariableTable +
               " (orv_name, orv_value) VALUES (" + QuoteLiteral(sqlite::VariableKey(name)) + ", ") +
      value + ")";
  return {f.text, f.params};
}

// One Scope serves the whole body, so a variable or "#" table that one statement makes is known to
// those after it. The role marks the last statement because RewriteReturn accepts a RETURN only
// there.
void AppendBody(const std::vector<Token>& tokens, Scope& scope, bool in_procedure, Plan& plan) {
  std::vector<TokenRange> ranges = SplitBatch(tokens);
  for (size_t i = 0; i < ranges.size(); ++i) {
    sqlite::StatementRole role{in_procedure, i + 1 == ranges.size()};
    for (Statement& s : sqlite::RewriteStatement(tokens, ranges[i], scope, role))
      plan.statements.push_back(std::move(s));
  }
}

// One declared parameter of a procedure: "@Year int output", "@Date datetime = NULL".
struct ProcedureParam {
  std::string name;
  SqlType type;
  bool output = false;
  TokenRange default_value;  // empty when none
};

// Reads each item from both ends: name and type from the front, OUTPUT from the back; what is left
// between must be "=" and a default. "@Year int = 5 output" gives the name @Year, an integer type,
// output set and a default of the one token 5.
std::vector<ProcedureParam> ParseParams(const std::vector<Token>& t, const std::string& proc) {
  std::vector<ProcedureParam> params;
  for (TokenRange item : sqlite::SplitAtCommas(t, 0, t.size())) {
    size_t k = item.begin;
    if (k >= item.end || t[k].kind != TokenKind::kVariable)
      DialectError("the parameters of procedure " + proc + " cannot be read");
    ProcedureParam p;
    p.name = t[k++].text;
    if (k < item.end && IsWord(t[k], "as")) ++k;
    p.type = sqlite::ParseType(t, k, item.end, 1);
    size_t tail = item.end;
    if (tail > k && (IsWord(t[tail - 1], "output") || IsWord(t[tail - 1], "out"))) {
      p.output = true;
      --tail;
    }
    if (k < tail) {
      if (!IsOp(t[k], "=") || k + 1 == tail)
        DialectError("the parameter " + p.name + " of procedure " + proc + " cannot be read");
      p.default_value = {k + 1, tail};
    }
    params.push_back(std::move(p));
  }
  return params;
}

class SqliteDialect : public Dialect {
 public:
  std::string_view name() const override { return "SQLite"; }

  using Dialect::PrepareBatch;
  Plan PrepareBatch(std::string_view sql, int param_count, const Schema& schema) const override {
    std::vector<Token> tokens = Tokenize(sql);
    if (tokens.empty()) DialectError("the command text is empty");
    // The markers are counted in the text as written, since rewriting can repeat an expression and
    // its "?" with it. Bound parameters left over are accepted; a marker without one is not.
    int markers = 0;
    for (const Token& t : tokens) markers += t.kind == TokenKind::kParam ? 1 : 0;
    if (markers > param_count) {
      DialectError("the statement has " + std::to_string(markers) + " parameter markers but " +
                   std::to_string(param_count) + " parameters are bound");
    }
    Plan plan;
    if (UsesVariables(tokens)) AppendVariableSetup(plan);
    Scope scope(schema);
    AppendBody(tokens, scope, false, plan);
    for (const Token& t : tokens) {
      if (IsWord(t, "create") || IsWord(t, "alter") || IsWord(t, "drop"))
        plan.changes_schema = true;
    }
    return plan;
  }

  bool EmulatesProcedures() const override { return true; }

  // Turns the call into one plan: the variable table, an INSERT for each parameter, the rewritten
  // body, then a SELECT of the outputs. Directions 1 and 3 pass a value in, 2 and 3 need a
  // parameter declared as output, and 4 is the return value.
  Plan PrepareProcedureCall(const ProcedureDefinition& def,
                            const std::vector<ProcedureArg>& args) const override {
    std::vector<Token> param_tokens = Tokenize(def.params);
    std::vector<Token> body = Tokenize(def.body);
    for (const Token& t : param_tokens) {
      if (t.kind == TokenKind::kParam) DialectError("procedure " + def.name + " has a \"?\"");
    }
    for (const Token& t : body) {
      if (t.kind == TokenKind::kParam) DialectError("procedure " + def.name + " has a \"?\"");
    }
    std::vector<ProcedureParam> params = ParseParams(param_tokens, def.name);
    // A leading return value has no declared parameter, so argument a belongs to parameter a -
    // offset. With a return value and two inputs, arguments 1 and 2 fill parameters 0 and 1.
    const size_t offset = (!args.empty() && args.front().direction == 4) ? 1 : 0;
    if (args.size() - offset > params.size())
      DialectError("too many arguments for procedure " + def.name);

    Plan plan;
    AppendVariableSetup(plan);
    Scope scope;
    const SqlType int_type{SqlType::Kind::kInteger, 0, 0};
    scope.Declare("@RETURN_VALUE", int_type);
    // Starting at 0 gives a body without RETURN the return value 0; a RETURN with a value updates
    // this row.
    plan.statements.push_back(DeclareStatement("@RETURN_VALUE", Fragment("0")));
    sqlite::ExprRewriter defaults(param_tokens, scope);
    for (size_t k = 0; k < params.size(); ++k) {
      const ProcedureParam& p = params[k];
      const size_t a = offset + k;
      // An argument of direction 2 keeps this NULL even when the parameter has a default, because
      // the default is used only where the call gives no argument.
      Fragment value("NULL");
      if (a < args.size()) {
        int32_t dir = args[a].direction;
        if (dir == 4) DialectError("a return value that is not the first argument");
        if ((dir == 2 || dir == 3) && !p.output)
          DialectError("the parameter " + p.name + " of procedure " + def.name +
                       " is not an output parameter");
        if (dir == 1 || dir == 3) {
          Fragment marker("?");
          marker.params.push_back(static_cast<int>(a));
          value = sqlite::CastTo(marker, p.type);
        }
      } else if (!p.default_value.empty()) {
        sqlite::ValueInfo info;
        Fragment given = defaults.Range(p.default_value.begin, p.default_value.end, nullptr, &info);
        value = sqlite::CastTo(given, p.type, info.num);
      } else {
        DialectError("procedure " + def.name + " expects the parameter " + p.name);
      }
      scope.Declare(p.name, p.type);
      plan.statements.push_back(DeclareStatement(p.name, value));
    }
    AppendBody(body, scope, true, plan);

    std::string outputs;
    // The outputs come back as one row, in the order of the arguments, each column named after its
    // variable. The SELECT goes last so that it sees what the body stored. The checks above keep a
    // - offset within the declared parameters.
    for (size_t a = 0; a < args.size(); ++a) {
      int32_t dir = args[a].direction;
      if (dir != 2 && dir != 3 && dir != 4) continue;
      const std::string name = dir == 4 ? "@RETURN_VALUE" : params[a - offset].name;
      const SqlType& type = scope.Lookup(name);
      outputs += (outputs.empty() ? "SELECT " : ", ") + sqlite::ReadVariable(name, type) + " AS " +
                 QuoteIdent(name);
    }
    if (!outputs.empty()) plan.statements.push_back({outputs, {}});
    return plan;
  }

  std::string_view ProcedureTable() const override { return kSqliteProcedureTable; }
};

}  // namespace

std::unique_ptr<Dialect> MakeSqliteDialect() { return std::make_unique<SqliteDialect>(); }

}  // namespace orv::dialect
