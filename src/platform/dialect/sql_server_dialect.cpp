// SQL Server runs the component's statements as they are written.
#include "platform/dialect/dialects.h"

namespace orv::dialect {
namespace {

std::vector<int> InOrder(size_t count) {
  std::vector<int> indices;
  for (size_t i = 0; i < count; ++i) indices.push_back(static_cast<int>(i));
  return indices;
}

class SqlServerDialect : public Dialect {
 public:
  std::string_view name() const override { return "SQL Server"; }

  using Dialect::PrepareBatch;
  Plan PrepareBatch(std::string_view sql, int param_count, const Schema&) const override {
    Plan plan;
    plan.statements.push_back({std::string(sql), InOrder(param_count > 0 ? param_count : 0)});
    return plan;
  }

  bool EmulatesProcedures() const override { return false; }

  // The ODBC call escape: "{? = call name(?, ?)}" when the first argument is the return
  // value, else "{call name(?, ?)}"; outputs come back through the bound parameters.
  Plan PrepareProcedureCall(const ProcedureDefinition& def,
                            const std::vector<ProcedureArg>& args) const override {
    bool returns = !args.empty() && args.front().direction == 4;
    std::string sql = returns ? "{? = call " : "{call ";
    sql += def.name;
    size_t inputs = args.size() - (returns ? 1 : 0);
    if (inputs > 0) {
      sql += "(";
      for (size_t i = 0; i < inputs; ++i) sql += i ? ", ?" : "?";
      sql += ")";
    }
    sql += "}";
    Plan plan;
    plan.statements.push_back({sql, InOrder(args.size())});
    return plan;
  }

  std::string_view ProcedureTable() const override { return ""; }
};

}  // namespace

std::unique_ptr<Dialect> MakeSqlServerDialect() { return std::make_unique<SqlServerDialect>(); }

}  // namespace orv::dialect
