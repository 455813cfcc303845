// The `sql` verb: shows the statements the payroll server builds from a payroll class, a
// saved employee filter and a user's data rights, and runs them on request.
//
// These statements come from library routines of the component that no public method
// calls, so there is no class to create by program id: the verb calls the routines
// directly, with a data source made from the connection property string of the run, as
// another payroll server component built with the same modules would.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "PAEnums/DataRights.h"
#include "PAEnums/PayClassList.h"
#include "PAEnums/PayDataSql.h"
#include "PAEnums/PayEmpSql.h"
#include "PAEnums/PayrollLookups.h"
#include "PAEnums/SavedRowTrace.h"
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
    "       orvpains sql filters\n"
    "\n"
    "Prints the statement the payroll server would send for a payroll class, a saved\n"
    "employee filter and a user's data rights, line by line as it is sent. With --run the\n"
    "statement is run on the database of the property string and its rows are shown.\n"
    "\n"
    "Statements:\n"
    "  tax-emp          employees with tax data of the class (one row each), by tax rate\n"
    "                   and department\n"
    "  tax-emp-sorted   the same list in the order saved with the filter (--filter N): the\n"
    "                   sort columns join the employee in the GROUP BY, so an employee comes\n"
    "                   once for every distinct value of a sort column that varies from\n"
    "                   period to period (a tax or payroll figure). Filter 5 of the demo\n"
    "                   sorts by taxable income: one row per employee and income, where\n"
    "                   tax-emp gives one per employee\n"
    "  pay-emp          the class's employees with their payroll row of the period\n"
    "  pay-data         the class's employees with their rows of a payroll data table\n"
    "  classes          the id list of every single payroll class, or with --filter the\n"
    "                   single classes of that filter the user of the property string may\n"
    "                   open\n"
    "  rights USER      the batch that collects the data rights of user USER into the\n"
    "                   temporary tables #GROUP and #tempRight; --run shows #tempRight\n"
    "  filters          the saved employee filters: id, name, employee type, and the\n"
    "                   number of condition rows and sort rows of each\n"
    "\n"
    "Options (each has a default that fits the demo database):\n"
    "  --class N             payroll class (default 1); a negative id stands for a combined\n"
    "                        class that has no row\n"
    "  --filter N            saved employee filter whose conditions, employee type and sort\n"
    "                        apply; 0 = no filter (default 0). `sql filters` lists them\n"
    "  --item-class N        item class of the employees (default 1, the employees)\n"
    "  --rights              show only the employees that user may see\n"
    "  --user N              (with --rights) user whose data rights apply (default 1, the\n"
    "                        administrator)\n"
    "  --condition TEXT      (with --filter) an extra SQL condition\n"
    "  --class-list LIST     (pay-emp, pay-data, for a combined class) the classes it stands\n"
    "                        for, as ids separated by commas (\"1,2\"); by default those of\n"
    "                        `sql classes` (with the same --filter)\n"
    "  --period-condition TEXT  (pay-emp, pay-data with --data-way) an SQL condition that\n"
    "                        replaces the class's year, period and run\n"
    "  --data-table NAME     (pay-data) the payroll data table (default t_PANewData)\n"
    "  --copy-class N        (pay-emp) take class N instead of --class\n"
    "  --copy-period Y.P[.R] (pay-emp) take year Y, period P (1 to the periods of a year)\n"
    "                        and run R (default 1) instead of the class's current period\n"
    "  --data-way            (pay-emp, pay-data) start from the payroll rows of the period;\n"
    "                        by default the class's employees are listed, with or without\n"
    "                        a payroll row\n"
    "  --sort                (pay-emp, pay-data, with --filter) order as saved with the filter\n"
    "  --short               (pay-emp, pay-data) only the employee's id, number and name\n"
    "  --run                 run the statement and show its rows instead of its text\n"
    "\n"
    "A class, filter, item class or user that does not exist is a usage error, as is an\n"
    "option that does nothing without another. --run runs only a single SELECT statement;\n"
    "a condition that would add another statement is refused. A saved filter may name a\n"
    "column of a table that the chosen statement does not join (the statements are built\n"
    "as the payroll server builds them); --run then says which row names which column\n"
    "instead of running it.\n";

constexpr const char* kStatements[] = {"tax-emp", "tax-emp-sorted", "pay-emp", "pay-data"};

// The statements (and other words of `sql`) each option applies to.
struct OptionUse {
  // Compared as exact text with the first positional word, so the names in `statements` must match
  // those RunSqlInContext accepts.
  const char* option;
  std::vector<std::string> statements;
};
const std::vector<OptionUse>& OptionUses() {
  static const std::vector<std::string> builders(std::begin(kStatements), std::end(kStatements));
  auto with = [](std::vector<std::string> list, std::initializer_list<const char*> more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
  };
  static const std::vector<OptionUse> uses = {
      {"class", builders},
      {"filter", with(builders, {"classes"})},
      {"item-class", builders},
      {"user", builders},
      {"rights", builders},
      {"condition", builders},
      {"class-list", {"pay-emp", "pay-data"}},
      {"period-condition", {"pay-emp", "pay-data"}},
      {"data-table", {"pay-data"}},
      {"copy-class", {"pay-emp"}},
      {"copy-period", {"pay-emp"}},
      {"data-way", {"pay-emp", "pay-data"}},
      {"sort", {"pay-emp", "pay-data"}},
      {"short", {"pay-emp", "pay-data"}},
      {"run", with(builders, {"rights"})},
  };
  return uses;
}

void CheckOptionsApply(const ParsedWords& words, const std::string& which) {
  for (const OptionUse& use : OptionUses()) {
    bool applies = false;
    for (const auto& st : use.statements) applies = applies || st == which;
    if (!applies && words.has(use.option)) {
      throw UsageError("--" + std::string(use.option) + " does not apply to sql " + which);
    }
  }
}

// A data source of the run, as a call context of the component makes it. The routines
// create the suite's objects (string builder, security service) by program id, so the
// served libraries are registered first when the store lacks them.
std::shared_ptr<ORVPAIns::CDataSource> MakeDataSource(Session& s) {
  // Has to come before the data source is used, because the routines create objects by program id
  // and would not find them in a store that lacks the libraries.
  EnsureRegistered(s.LibraryDir(), s.note(), s.err());
  auto parser = std::make_shared<ORVPAIns::CParse>();
  parser->ParseString(s.Dsn());
  auto ds = std::make_shared<ORVPAIns::CDataSource>();
  ds->SetParseObject(parser);
  // Set before the data source is handed out, so each statement of this verb works with the same
  // setting.
  ds->SetDirtyRead(true);
  return ds;
}

// The fallback applies only when the option is absent. A value that was given goes through
// ParseInt32, with the option's name passed along for its error message.
int32_t IntOption(const ParsedWords& words, const std::string& name, int32_t fallback) {
  auto v = words.get(name);
  return v ? ParseInt32(*v, "--" + name) : fallback;
}

// "1,2" or "(1, 2)" as the id list " ( 1,2 ) "; anything but whole numbers refused.
std::string ClassList(const std::string& text) {
  std::string inner = orv::TrimSpaces(text);
  // The size test keeps front() and back() off an empty text. Only a matching pair of parentheses
  // is removed; with "(1" the parenthesis stays and reaches ParseInt32 as part of the first id.
  if (inner.size() >= 2 && inner.front() == '(' && inner.back() == ')') {
    inner = inner.substr(1, inner.size() - 2);
  }
  std::string list;
  for (const std::string& part : orv::Split(inner, ",")) {
    // The list is rebuilt from the parsed numbers and not copied from the input. For "(1, 2)" the
    // parts are "1" and " 2", which become 1 and 2 and then "1,2", so no other text of the caller
    // gets into the SQL.
    const int32_t id = ParseInt32(orv::TrimSpaces(part), "--class-list");
    list += (list.empty() ? "" : ",") + std::to_string(id);
  }
  if (list.empty()) throw UsageError("--class-list needs at least one class id");
  // The result is never empty, and RunSqlInContext depends on that: it takes an empty list to mean
  // that --class-list was not given.
  return " ( " + list + " ) ";
}

// A table name: letters, digits, "_", "#", "$", with "." between parts.
std::string TableName(const std::string& text) {
  // Only a dot at either end is refused. "dbo.t_PANewData" passes, and so does "db..t_PANewData",
  // the T-SQL form that leaves out the schema.
  bool ok = !text.empty() && text.front() != '.' && text.back() != '.';
  for (char c : text) {
    // The ranges are spelled out, so the result does not depend on the locale. `letter` covers
    // digits as well; bytes outside ASCII, blanks, quotes and brackets all make the name fail.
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
  // JSON output carries the statement as one string with its CR LF pairs intact; only the plain
  // output turns them into single line feeds.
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
  s.ShowRecordset(*rs);
}

// Whether `sql` (a statement over whole numbers only) finds a row.
bool HasRow(ORVPAIns::CDataSource& ds, const std::string& sql) {
  auto cn = ds.Connection();
  auto rs = cn->Execute(sql);
  const bool found = rs && !rs->Eof();
  if (rs) rs->Close();
  cn->Close();
  return found;
}

void CheckFilterExists(ORVPAIns::CDataSource& ds, int32_t filter) {
  if (filter == 0) return;
  if (!HasRow(ds, "SELECT FFilterID FROM t_PAFilter WHERE FFilterID = " + std::to_string(filter))) {
    throw UsageError("there is no saved filter " + std::to_string(filter) +
                     " (orvpains sql filters lists them)");
  }
}

// A class id is looked up unless it is negative (a combined class without a row).
void CheckClassExists(ORVPAIns::CDataSource& ds, int32_t cls, const char* option) {
  if (cls < 0) return;
  if (!HasRow(ds, "SELECT FClsID FROM T_PA_pama WHERE FClsID = " + std::to_string(cls))) {
    throw UsageError(std::string(option) + ": there is no payroll class " + std::to_string(cls) +
                     " (T_PA_pama)");
  }
}

void CheckItemClassExists(ORVPAIns::CDataSource& ds, int32_t item_class) {
  if (!HasRow(ds, "SELECT FItemClassID FROM t_PA_ItemClass WHERE FItemClassID = " +
                      std::to_string(item_class))) {
    throw UsageError("--item-class: there is no payroll item class " + std::to_string(item_class) +
                     " (t_PA_ItemClass)");
  }
}

void CheckUserExists(ORVPAIns::CDataSource& ds, int32_t user, const std::string& what) {
  if (!HasRow(ds, "SELECT FUserID FROM t_user WHERE FUserID = " + std::to_string(user))) {
    throw UsageError(what + ": there is no user " + std::to_string(user) + " (t_user)");
  }
}

// The number of payroll periods of a year (the "PeriodCount" profile entry of the
// payroll), or 0 when the database does not say.
int32_t PayrollPeriodCount(ORVPAIns::CDataSource& ds) {
  try {
    auto cn = ds.Connection();
    auto rs = cn->Execute(
        "SELECT FValue FROM t_SystemProfile WHERE FCategory = 'PA' AND FKey = 'PeriodCount'");
    int32_t count = 0;
    if (rs && !rs->Eof() && !rs->ValueAt(0).is_null()) count = rs->ValueAt(0).to_i4();
    cn->Close();
    return count;
  } catch (const std::exception&) {
    return 0;
  }
}

// --copy-period YEAR.PERIOD[.RUN] as the entries Year, Period and Times.
void ReadCopyPeriod(ORVPAIns::CDataSource& ds, const std::string& text, orv::Dictionary& params) {
  const std::vector<std::string> parts = orv::Split(text, ".");
  if (parts.size() < 2 || parts.size() > 3) {
    throw UsageError("--copy-period needs YEAR.PERIOD or YEAR.PERIOD.RUN, not \"" + text + "\"");
  }
  auto bounded = [&](const std::string& part, const char* what, int32_t high) {
    const int32_t n = ParseInt32(part, std::string("--copy-period ") + what);
    if (n < 1 || n > high) {
      throw UsageError(std::string("--copy-period ") + what + " must be from 1 to " +
                       std::to_string(high) + ", not " + part + " (in \"" + text + "\")");
    }
    return n;
  };
  const int32_t count = PayrollPeriodCount(ds);
  params.SetValue("Year", orv::Variant(bounded(parts[0], "year", 9999)));
  params.SetValue("Period", orv::Variant(bounded(parts[1], "period", count > 0 ? count : 99)));
  params.SetValue("Times", orv::Variant(parts.size() == 3 ? bounded(parts[2], "run", 99) : 1));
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
  CheckUserExists(*ds, user, "USER");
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
  const int32_t filter = IntOption(s.words(), "filter", 0);
  CheckFilterExists(*ds, filter);
  const std::string list = DefaultClassList(*ds, filter);
  PrintStatement(s, list);
  return kExitOk;
}

int RunFilters(Session& s) {
  s.ExpectPositionals(1, "");
  auto ds = MakeDataSource(s);
  auto cn = ds->Connection();
  auto rs = cn->Execute(
      "SELECT f.FFilterID AS Id, f.FName AS Name, f.FEmpType AS EmpType, "
      "(SELECT COUNT(*) FROM t_PAEmpFilter e WHERE e.FFilterID = f.FFilterID) AS Rows, "
      "(SELECT COUNT(*) FROM t_PASortItem o WHERE o.FFilterID = f.FFilterID) AS SortRows "
      "FROM t_PAFilter f ORDER BY f.FFilterID");
  cn->Close();
  PrintRows(s, rs);
  return kExitOk;
}

// --- saved rows that name a table the statement does not join ---

// The tables behind the aliases that saved rows use.
const char* AliasTable(const std::string& alias) {
  static const std::pair<const char*, const char*> kTables[] = {
      {"a", "t_PA_Item, the employee"},
      {"b", "the employee master table"},
      {"p", "the payroll record, t_PANewData or the data table"},
      {"t", "t_PA_TaxData"},
      {"d", "t_PA_Item, the department"},
      {"dep", "t_PA_department"},
      {"u1", "t_user, the preparer"},
      {"u2", "t_user, the checker"},
      {"u3", "t_user, the re-checker"},
      {"hbpc", "HR_Base_PublicCode, the cost centres"},
      {"tpid", "t_PANewDataIDs"},
      {"m", "t_PA_ItemRef, the employee group"},
      {"k", "t_PA_Item, the bank"},
      {"v", "t_PA_ItemClsV, the class membership"},
  };
  for (const auto& [a, table] : kTables) {
    if (orv::EqualsNoCase(alias, a)) return table;
  }
  return nullptr;
}

// The alias a column reference names: "tpid" of "tpid.FCostCenterID", "p" of
// "ISnull(p.F11,0)"; "" when it names none.
std::string ColumnAlias(const std::string& column) {
  const size_t dot = column.find('.');
  if (dot == std::string::npos) return "";
  size_t begin = dot;
  auto word = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  while (begin > 0 && word(column[begin - 1])) --begin;
  return column.substr(begin, dot - begin);
}

// One line for each saved row whose column names a table the statement does not join.
std::vector<std::string> UnjoinedRows(const std::string& sql, const std::string& which,
                                      const std::vector<ORVPAIns::PAEnums::SavedRowColumn>& rows) {
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    const std::string alias = ColumnAlias(row.column);
    if (alias.empty() || orv::ado::NamesTableAlias(sql, alias)) continue;
    const char* table = AliasTable(alias);
    lines.push_back("saved filter " + std::to_string(row.filter_id) + ", " +
                    (row.table == "t_PASortItem" ? "sort row " : "condition row ") +
                    std::to_string(row.row) + " of " + row.table + " (property " +
                    std::to_string(row.prop_id) + "), names " + row.column + ", but the " + which +
                    " statement does not join " + alias +
                    (table ? " (" + std::string(table) + ")" : std::string()));
  }
  return lines;
}

int RunSqlInContext(Session& s) {
  const ParsedWords& words = s.words();
  if (words.positionals.empty()) {
    throw UsageError(
        "sql needs a statement: tax-emp, tax-emp-sorted, pay-emp, pay-data, classes, rights or "
        "filters");
  }
  const std::string& which = words.positionals[0];
  const bool builder =
      std::find(std::begin(kStatements), std::end(kStatements), which) != std::end(kStatements);
  if (!builder && which != "rights" && which != "classes" && which != "filters") {
    throw UsageError("unknown statement \"" + which +
                     "\" (tax-emp, tax-emp-sorted, pay-emp, pay-data, classes, rights, filters)");
  }
  CheckOptionsApply(words, which);
  if (which == "rights") return RunRights(s);
  if (which == "classes") return RunClasses(s);
  if (which == "filters") return RunFilters(s);
  s.ExpectPositionals(1, "");
  if (words.has("period-condition") && !words.has("data-way")) {
    throw UsageError("--period-condition needs --data-way");
  }

  const int32_t cls = IntOption(words, "class", 1);
  const int32_t filter = IntOption(words, "filter", 0);
  const int32_t item_class = IntOption(words, "item-class", 1);
  const int32_t user = IntOption(words, "user", 1);
  const bool rights = words.has("rights");
  if (filter == 0) {
    for (const char* o : {"condition", "sort"}) {
      if (words.has(o)) {
        throw UsageError("--" + std::string(o) +
                         " applies only together with a saved filter (--filter N); without "
                         "one the statement leaves it out");
      }
    }
  }
  if (words.has("user") && !rights) {
    throw UsageError("--user applies with --rights (the user whose data rights apply)");
  }
  const std::string condition = words.get("condition").value_or("");
  const std::string period_condition = words.get("period-condition").value_or("");
  const bool roster = !words.has("data-way");
  const bool sort = words.has("sort");
  const bool all_columns = !words.has("short");
  std::string class_list;
  if (auto list = words.get("class-list")) class_list = ClassList(*list);

  auto ds = MakeDataSource(s);
  CheckClassExists(*ds, cls, "--class");
  CheckFilterExists(*ds, filter);
  CheckItemClassExists(*ds, item_class);
  if (rights) CheckUserExists(*ds, user, "--user");
  std::optional<int32_t> copy_class;
  if (auto c = words.get("copy-class")) {
    copy_class = ParseInt32(*c, "--copy-class");
    CheckClassExists(*ds, *copy_class, "--copy-class");
  }
  const int32_t shown = copy_class.value_or(cls);
  const bool multi = (which == "pay-emp" || which == "pay-data") &&
                     ORVPAIns::PAEnums::GetPayClassMulti(*ds, shown) != 0;
  if (!class_list.empty() && !multi) {
    throw UsageError("--class-list applies to a combined class; class " + std::to_string(shown) +
                     " is a single class");
  }
  if (class_list.empty() && multi) {
    // A combined class needs its classes; take those `sql classes` lists.
    class_list = DefaultClassList(*ds, filter);
  }

  // What the filter and sort builders write for each saved row, to explain a statement
  // that names a table it does not join.
  std::vector<ORVPAIns::PAEnums::SavedRowColumn> saved_rows;
  auto before = ORVPAIns::PAEnums::SetSavedRowObserver(
      [&saved_rows](const ORVPAIns::PAEnums::SavedRowColumn& row) { saved_rows.push_back(row); });
  struct Restore {
    ORVPAIns::PAEnums::SavedRowObserver observer;
    ~Restore() { ORVPAIns::PAEnums::SetSavedRowObserver(std::move(observer)); }
  } restore{std::move(before)};

  std::string sql;
  if (which == "tax-emp") {
    sql = ORVPAIns::PAEnums::GetTaxEmpSql(*ds, cls, filter, item_class, condition, user, rights);
  } else if (which == "tax-emp-sorted") {
    sql = ORVPAIns::PAEnums::GetTaxEmpSortedSql(*ds, cls, filter, item_class, condition, user,
                                                rights);
  } else if (which == "pay-emp") {
    std::shared_ptr<orv::Dictionary> params;
    if (copy_class || words.has("copy-period")) {
      params = std::make_shared<orv::Dictionary>();
      if (copy_class) params->SetValue("CopyClsID", orv::Variant(*copy_class));
      if (auto p = words.get("copy-period")) ReadCopyPeriod(*ds, *p, *params);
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
  if (const auto lines = UnjoinedRows(sql, which, saved_rows); !lines.empty()) {
    for (const auto& line : lines) s.err() << "orvpains: " << line << '\n';
    s.err() << "orvpains: the database would refuse the statement (no such column), so it was "
               "not run; without --run it is shown as built\n";
    return kExitCallFailed;
  }
  auto cn = ds->Connection();
  auto rs = cn->Execute(sql);
  cn->Close();
  PrintRows(s, rs);
  return kExitOk;
}

// The routines run as inside a call of the component: in an object context that joins a
// transaction when there is one (the security service reads the caller from it).
int RunSql(Session& s) {
  // The scope must be a named local that lives until RunSqlInContext returns, because the routines
  // look for the object context while they build the statement. It also ends when an exception
  // leaves this method.
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  return RunSqlInContext(s);
}

}  // namespace

Verb SqlVerb() {
  return {"sql",
          "sql WHAT",
          "show (or --run) the payroll statements of a class, filter and user",
          kSqlHelp,
          {{"class", true, 0, false, "N"},
           {"filter", true, 0, false, "N"},
           {"item-class", true, 0, false, "N"},
           {"user", true, 0, false, "N"},
           {"rights", false},
           {"condition", true, 0, false, "TEXT"},
           {"class-list", true, 0, false, "TEXT"},
           {"period-condition", true, 0, false, "TEXT"},
           {"data-table", true, 0, false, "TEXT"},
           {"copy-class", true, 0, false, "N"},
           {"copy-period", true, 0, false, "TEXT"},
           {"data-way", false},
           {"sort", false},
           {"short", false},
           {"run", false}},
          &RunSql,
          {"tax-emp", "tax-emp-sorted", "pay-emp", "pay-data", "classes", "rights", "filters"}};
}

}  // namespace orvhost
