// The `sql` verb: shows the statements the payroll server builds from a payroll class, a
// saved employee filter and a user's data rights, and runs them on request.
//
// These statements come from library routines of the component that no public method
// calls, so there is no class to create by program id: the verb calls the routines
// directly, with a data source made from the connection property string of the run, as
// another payroll server component built with the same modules would.
#include <string>
#include <vector>

#include "PAEnums/DataRights.h"
#include "PAEnums/PayClassList.h"
#include "PAEnums/PayDataSql.h"
#include "PAEnums/PayEmpSql.h"
#include "PAEnums/PayrollLookups.h"
#include "PAEnums/TaxEmpSql.h"
#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "host/registration.h"
#include "host/session.h"
#include "platform/data/ado.h"
#include "platform/data/batch_outline.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/services/object_context.h"

namespace orvhost {

namespace {

const char kSqlHelp[] =
    "Usage: orvpains sql tax-emp|tax-emp-sorted|pay-emp|pay-data [options] [--run]\n"
    "       orvpains sql classes [--filter N]\n"
    "       orvpains sql rights USER [--run]\n"
    "\n"
    "Prints the statement the payroll server would send for a payroll class, a saved\n"
    "employee filter and a user's data rights, line by line as it is sent. With --run the\n"
    "statement is run on the database of the property string and its rows are shown.\n"
    "\n"
    "Statements:\n"
    "  tax-emp          employees with tax data of the class, by tax rate and department\n"
    "  tax-emp-sorted   the same, in the order saved with the filter\n"
    "  pay-emp          the class's employees with their payroll row of the period\n"
    "  pay-data         the class's employees with their rows of a payroll data table\n"
    "  classes          the id list of every single payroll class, or with --filter the\n"
    "                   single classes of that filter the user of the property string may\n"
    "                   open\n"
    "  rights USER      the batch that collects the data rights of user USER into the\n"
    "                   temporary tables #GROUP and #tempRight; --run shows #tempRight\n"
    "\n"
    "Options (each has a default that fits the demo database):\n"
    "  --class N             payroll class (default 1)\n"
    "  --filter N            saved employee filter whose conditions, employee type and sort\n"
    "                        apply; 0 = no filter (default 0)\n"
    "  --item-class N        item class of the employees (default 1, the employees)\n"
    "  --user N              user whose data rights apply (default 1, the administrator)\n"
    "  --rights              show only the employees that user may see\n"
    "  --condition TEXT      an extra SQL condition, added only together with a filter\n"
    "  --class-list LIST     the classes a combined class stands for, as ids separated by\n"
    "                        commas (\"1,2\"); by default those of `sql classes` (with the\n"
    "                        same --filter)\n"
    "  --period-condition TEXT  (pay-emp, pay-data with --data-way) an SQL condition that\n"
    "                        replaces the class's year, period and run\n"
    "  --data-table NAME     (pay-data) the payroll data table (default t_PANewData)\n"
    "  --copy-class N        (pay-emp) take class N instead of --class\n"
    "  --copy-period Y.P[.R] (pay-emp) take year Y, period P and run R (default 1) instead\n"
    "                        of the class's current period\n"
    "  --data-way            (pay-emp, pay-data) start from the payroll rows of the period;\n"
    "                        by default the class's employees are listed, with or without\n"
    "                        a payroll row\n"
    "  --sort                (pay-emp, pay-data) order as saved with the filter\n"
    "  --short               (pay-emp, pay-data) only the employee's id, number and name\n"
    "  --run                 run the statement and show its rows instead of its text\n"
    "\n"
    "--run runs only a single SELECT statement; a condition that would add another\n"
    "statement is refused.\n";

// Options that only some statements read.
struct OptionUse {
  const char* option;
  std::vector<std::string> statements;
};
const OptionUse kOptionUses[] = {
    {"period-condition", {"pay-emp", "pay-data"}},
    {"data-table", {"pay-data"}},
    {"copy-class", {"pay-emp"}},
    {"copy-period", {"pay-emp"}},
    {"data-way", {"pay-emp", "pay-data"}},
    {"sort", {"pay-emp", "pay-data"}},
    {"short", {"pay-emp", "pay-data"}},
};

// A data source of the run, as a call context of the component makes it. The routines
// create the suite's objects (string builder, security service) by program id, so the
// served libraries are registered first when the store lacks them.
std::shared_ptr<ORVPAIns::CDataSource> MakeDataSource(Session& s) {
  EnsureRegistered(s.LibraryDir(), s.note(), s.err());
  auto parser = std::make_shared<ORVPAIns::CParse>();
  parser->ParseString(s.Dsn());
  auto ds = std::make_shared<ORVPAIns::CDataSource>();
  ds->SetParseObject(parser);
  ds->SetDirtyRead(true);
  return ds;
}

int32_t IntOption(const ParsedWords& words, const std::string& name, int32_t fallback) {
  auto v = words.get(name);
  return v ? ParseInt32(*v, "--" + name) : fallback;
}

// "1,2" or "(1, 2)" as the id list " ( 1,2 ) "; anything but whole numbers refused.
std::string ClassList(const std::string& text) {
  std::string inner = orv::TrimSpaces(text);
  if (inner.size() >= 2 && inner.front() == '(' && inner.back() == ')') {
    inner = inner.substr(1, inner.size() - 2);
  }
  std::string list;
  for (const std::string& part : orv::Split(inner, ",")) {
    const int32_t id = ParseInt32(orv::TrimSpaces(part), "--class-list");
    list += (list.empty() ? "" : ",") + std::to_string(id);
  }
  if (list.empty()) throw UsageError("--class-list needs at least one class id");
  return " ( " + list + " ) ";
}

// A table name: letters, digits, "_", "#", "$", with "." between parts.
std::string TableName(const std::string& text) {
  bool ok = !text.empty() && text.front() != '.' && text.back() != '.';
  for (char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter && c != '_' && c != '#' && c != '$' && c != '.') ok = false;
  }
  if (!ok) throw UsageError("--data-table needs a table name, not \"" + text + "\"");
  return text;
}

// Refuses to run a text that is not exactly one SELECT statement.
void CheckSingleSelect(const std::string& sql) {
  const orv::ado::BatchOutline outline = orv::ado::OutlineBatch(sql);
  if (outline.statement_count != 1 || !outline.starts_with_select) {
    throw UsageError("--run runs a single SELECT statement; the built text holds " +
                     std::to_string(outline.statement_count) + " statement(s)");
  }
}

// The statement as sent, one line per CR LF pair.
void PrintStatement(Session& s, const std::string& sql) {
  if (s.format() == OutputFormat::Json) {
    std::string json;
    AppendJson(json, orv::Variant(sql));
    s.out() << json << '\n';
    return;
  }
  s.out() << orv::Replace(sql, "\r\n", "\n") << '\n';
}

void PrintRows(Session& s, const std::shared_ptr<orv::ado::Recordset>& rs) {
  if (!rs) {
    orv::Raise(orv::err::kDataAccess, "orvpains", "the statement returned no row set");
  }
  WriteRecordset(s.out(), *rs, s.format());
}

int RunRights(Session& s) {
  s.ExpectPositionals(2, "the user id");
  const int32_t user = ParseInt32(s.words().positionals[1], "USER");
  const std::string batch = ORVPAIns::PAEnums::GetRightTempTableSql(user);
  if (!s.words().has("run")) {
    PrintStatement(s, batch);
    return kExitOk;
  }
  auto ds = MakeDataSource(s);
  auto cn = ds->Connection();
  cn->Execute(batch);
  auto rs = cn->Execute(
      "select FitemID AS FItemID, ftype AS FType from #tempRight order by ftype, FitemID");
  cn->Close();
  PrintRows(s, rs);
  return kExitOk;
}

// The class list of `sql classes`: the filter's single classes the current user may open,
// or every single class without a filter.
std::string DefaultClassList(ORVPAIns::CDataSource& ds, int32_t filter) {
  return filter != 0 ? ORVPAIns::PAEnums::GetFilterPayClassList(ds, filter)
                     : ORVPAIns::PAEnums::GetPayClassList(ds);
}

int RunClasses(Session& s) {
  s.ExpectPositionals(1, "");
  auto ds = MakeDataSource(s);
  const std::string list = DefaultClassList(*ds, IntOption(s.words(), "filter", 0));
  PrintStatement(s, list);
  return kExitOk;
}

int RunSqlInContext(Session& s) {
  const ParsedWords& words = s.words();
  if (words.positionals.empty()) {
    throw UsageError(
        "sql needs a statement: tax-emp, tax-emp-sorted, pay-emp, pay-data, classes or rights");
  }
  const std::string& which = words.positionals[0];
  if (which == "rights") return RunRights(s);
  if (which == "classes") return RunClasses(s);
  if (which != "tax-emp" && which != "tax-emp-sorted" && which != "pay-emp" &&
      which != "pay-data") {
    throw UsageError("unknown statement \"" + which +
                     "\" (tax-emp, tax-emp-sorted, pay-emp, pay-data, classes, rights)");
  }
  s.ExpectPositionals(1, "");
  for (const OptionUse& use : kOptionUses) {
    bool applies = false;
    for (const auto& st : use.statements) applies = applies || st == which;
    if (!applies && words.has(use.option)) {
      throw UsageError("--" + std::string(use.option) + " does not apply to sql " + which);
    }
  }
  if (words.has("period-condition") && !words.has("data-way")) {
    throw UsageError("--period-condition needs --data-way");
  }

  const int32_t cls = IntOption(words, "class", 1);
  const int32_t filter = IntOption(words, "filter", 0);
  const int32_t item_class = IntOption(words, "item-class", 1);
  const int32_t user = IntOption(words, "user", 1);
  const bool rights = words.has("rights");
  const std::string condition = words.get("condition").value_or("");
  const std::string period_condition = words.get("period-condition").value_or("");
  const bool roster = !words.has("data-way");
  const bool sort = words.has("sort");
  const bool all_columns = !words.has("short");
  std::string class_list;
  if (auto list = words.get("class-list")) class_list = ClassList(*list);

  auto ds = MakeDataSource(s);
  if (class_list.empty() && (which == "pay-emp" || which == "pay-data")) {
    // A combined class needs its classes; take those `sql classes` lists.
    const int32_t shown = which == "pay-emp" && words.has("copy-class")
                              ? ParseInt32(*words.get("copy-class"), "--copy-class")
                              : cls;
    if (ORVPAIns::PAEnums::GetPayClassMulti(*ds, shown) != 0) {
      class_list = DefaultClassList(*ds, filter);
    }
  }
  std::string sql;
  if (which == "tax-emp") {
    sql = ORVPAIns::PAEnums::GetTaxEmpSql(*ds, cls, filter, item_class, condition, user, rights);
  } else if (which == "tax-emp-sorted") {
    sql = ORVPAIns::PAEnums::GetTaxEmpSortedSql(*ds, cls, filter, item_class, condition, user,
                                                rights);
  } else if (which == "pay-emp") {
    std::shared_ptr<orv::Dictionary> params;
    if (words.has("copy-class") || words.has("copy-period")) {
      params = std::make_shared<orv::Dictionary>();
      if (auto c = words.get("copy-class")) {
        params->SetValue("CopyClsID", orv::Variant(ParseInt32(*c, "--copy-class")));
      }
      if (auto p = words.get("copy-period")) {
        const std::vector<std::string> parts = orv::Split(*p, ".");
        if (parts.size() < 2 || parts.size() > 3) {
          throw UsageError("--copy-period needs YEAR.PERIOD or YEAR.PERIOD.RUN, not \"" + *p +
                           "\"");
        }
        params->SetValue("Year", orv::Variant(ParseInt32(parts[0], "--copy-period year")));
        params->SetValue("Period", orv::Variant(ParseInt32(parts[1], "--copy-period period")));
        params->SetValue(
            "Times",
            orv::Variant(parts.size() == 3 ? ParseInt32(parts[2], "--copy-period run") : 1));
      }
    }
    sql = ORVPAIns::PAEnums::GetPayEmpSql(*ds, cls, filter, item_class, condition, user, rights,
                                          sort, roster, class_list, period_condition, all_columns,
                                          params.get());
  } else {
    const std::string table = TableName(words.get("data-table").value_or("t_PANewData"));
    sql = ORVPAIns::PAEnums::GetPayDataSql(*ds, cls, filter, item_class, table, condition, user,
                                           rights, sort, roster, class_list, period_condition,
                                           all_columns);
  }

  if (!words.has("run")) {
    PrintStatement(s, sql);
    return kExitOk;
  }
  CheckSingleSelect(sql);
  auto cn = ds->Connection();
  auto rs = cn->Execute(sql);
  cn->Close();
  PrintRows(s, rs);
  return kExitOk;
}

// The routines run as inside a call of the component: in an object context that joins a
// transaction when there is one (the security service reads the caller from it).
int RunSql(Session& s) {
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  return RunSqlInContext(s);
}

}  // namespace

Verb SqlVerb() {
  return {"sql",
          "sql WHAT",
          "show (or --run) the payroll statements of a class, filter and user",
          kSqlHelp,
          {{"class", true},
           {"filter", true},
           {"item-class", true},
           {"user", true},
           {"rights", false},
           {"condition", true},
           {"class-list", true},
           {"period-condition", true},
           {"data-table", true},
           {"copy-class", true},
           {"copy-period", true},
           {"data-way", false},
           {"sort", false},
           {"short", false},
           {"run", false}},
          &RunSql};
}

}  // namespace orvhost
