// Saved employee filters as clauses (GetEmpFilterSql, GetPayDataFilterSql,
// GetBasicEmpFilterSql) and sort orders (GetSortOrderSql), built from rows saved in a small
// SQLite database: whatever the rows hold, a clause either is refused with the errors the
// builders document or tokenises into the shape of the clause built from the same rows
// with every value emptied, each value standing as one literal holding exactly the value
// as stored (alone, or within the "%" of a LIKE) or as one number. A sort order is a list
// of column references, each alone or followed by DESC, joined by single commas.
//
// Input: byte 0 the builder, its two flags and the language; byte 1 the number of filter
// rows (up to 4) and sort rows (up to 3); per filter row a property byte, FComp, FMore,
// and the lengths of Fleft, Fright and FValue (each 15 for Null), then the three texts;
// per sort row a property byte and the direction.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PAEnums/EmpFilterSql.h"
#include "PAEnums/SortOrderSql.h"
#include "clause_check.h"
#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "fuzz_target.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/runtime/variant.h"
#include "suite/suite_module.h"

namespace {

using orv::Variant;
using orv::dialect::Token;
using orv::dialect::TokenKind;

constexpr int32_t kFilter = 1;

// Property ids that reach every branch of the column mapping: the class properties of the
// fixture (department, texts, group, bank, Boolean, date, number), unknown ones, tax
// properties (known, unknown, the tax rate), payroll items (number, Boolean, cost centre,
// text, unknown) and the fixed columns.
constexpr int32_t kProps[] = {1,   2,    3,    5,    6,    7,    8,    9,    10,   11,  81,
                              82,  501,  504,  513,  550,  601,  602,  603,  604,  605, 606,
                              607, 1001, 1011, 1020, 1021, 1099, 7777, 7778, 7779, 0,   -5};

struct Database {
  std::string dir;
  std::string path;
  std::shared_ptr<orv::ado::Connection> cn;
};

// Made once and never destroyed: the data layer's own objects are gone by the time static
// objects are destroyed at exit.
Database& Db() {
  static Database& db = *[] {
    auto* p = new Database;
    Database& d = *p;
    // In memory where the system has it: the rows are rewritten for every input.
    std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "orvfuzz-filter-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    d.dir = pattern;
    d.path = d.dir + "/payroll.db";
    d.cn = std::make_shared<orv::ado::Connection>();
    d.cn->Open("Driver=SQLite3;Database=" + d.path + ";NoCreat=0");
    // Only the tables the builders read, as the payroll schema declares them: a small
    // schema keeps the connection that each builder opens cheap.
    for (const char* sql : {
             "CREATE TABLE t_PA_Item (FItemID INTEGER NOT NULL PRIMARY KEY, FItemClassID "
             "INTEGER NOT NULL, FNumber VARCHAR(80) COLLATE NOCASE NOT NULL, FName VARCHAR(80) "
             "COLLATE NOCASE NOT NULL, FFullName VARCHAR(255) COLLATE NOCASE NULL, FParentID "
             "INTEGER NOT NULL DEFAULT 0, FLevel INTEGER NOT NULL DEFAULT 1, FDetail INTEGER NOT "
             "NULL DEFAULT 1)",
             "CREATE TABLE t_PA_ItemPropDesc (FItemClassID INTEGER NOT NULL, FPropID INTEGER NOT "
             "NULL, FName VARCHAR(80) COLLATE NOCASE NOT NULL, FSQLColumnName VARCHAR(128) "
             "COLLATE NOCASE NOT NULL, FDataType INTEGER NOT NULL, PRIMARY KEY (FItemClassID, "
             "FPropID))",
             "CREATE TABLE t_PaItem (FItemID INTEGER NOT NULL PRIMARY KEY, FNumber VARCHAR(30) "
             "COLLATE NOCASE NOT NULL, FItemName VARCHAR(80) COLLATE NOCASE NOT NULL, FFieldType "
             "INTEGER NOT NULL DEFAULT 0, FEmpField VARCHAR(128) COLLATE NOCASE NOT NULL, "
             "FDataType INTEGER NOT NULL)",
             "CREATE TABLE t_PAEmpFilter (FEntryID INTEGER PRIMARY KEY AUTOINCREMENT, FFilterID "
             "INTEGER NOT NULL, FPROPID INTEGER NOT NULL, Fleft VARCHAR(20) COLLATE NOCASE NULL, "
             "FComp INTEGER NULL, FValue VARCHAR(255) COLLATE NOCASE NULL, Fright VARCHAR(20) "
             "COLLATE NOCASE NULL, FMore INTEGER NULL)",
             "CREATE TABLE t_PASortItem (FEntryID INTEGER PRIMARY KEY AUTOINCREMENT, FFilterID "
             "INTEGER NOT NULL, FPROPID INTEGER NOT NULL, FSortAsc INTEGER NOT NULL DEFAULT 1)",
             // Departments without sub-departments, so that a department condition's list
             // holds the value alone.
             "INSERT INTO t_PA_Item (FItemID, FItemClassID, FNumber, FName, FParentID, FLevel, "
             "FDetail) VALUES (10, 2, '01', 'Head office', 0, 1, 1), (14, 2, '02', 'Works', 0, "
             "1, 1)",
             "INSERT INTO t_PA_ItemPropDesc (FItemClassID, FPropID, FName, FSQLColumnName, "
             "FDataType) VALUES (1, 1, 'Department', 'FItemDepID', 3), (1, 2, 'Duty', 'FDuty', "
             "200), (1, 3, 'Degree', 'FDegree', 200), (1, 5, 'Group', 'FEmpGroupID', 3), "
             "(1, 6, 'Bank', 'FBankID', 3), (1, 7, 'Part time', 'FIsPartTime', 11), "
             "(1, 8, 'Hired', 'FHireDate', 135), (1, 9, 'Position', 'FPositionIndex', 3), "
             "(1, 10, 'Left', 'FLeaveDate', 7), (1, 1001, 'Alias', 'FPositionIndex', 5), "
             "(88, 1, 'Taxable', 'FTaxIncome', 6), (88, 4, 'Tax', 'FTax', 6)",
             "INSERT INTO t_PaItem (FItemID, FNumber, FItemName, FFieldType, FEmpField, "
             "FDataType) VALUES (1, '001', 'Base', 1, 'F1', 6), (11, '011', 'Paid', 1, 'F11', "
             "11), (20, '020', 'Cost centre', 2, 'FCostCenterID', 200), (21, '021', 'Duty', 1, "
             "'FDuty', 200), (30, '030', 'Memo', 0, 'FMemo', 200)",
         })
      d.cn->Execute(sql);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Db().dir, ec);
    });
    orvsuite::RegisterLinkedClasses();  // the string builder of GetEmpFilterSql
    return p;
  }();
  return db;
}

struct FilterRow {
  int32_t prop;
  Variant left, comp, value, right, more;
};

// Replaces the filter's rows by `rows`, in this order, in one statement; the texts travel
// as bound parameters, so that each arrives as written.
void SaveRows(const std::vector<FilterRow>& rows) {
  auto& cn = Db().cn;
  cn->Execute("DELETE FROM t_PAEmpFilter");
  if (rows.empty()) return;
  std::string sql =
      "INSERT INTO t_PAEmpFilter (FFilterID, FPROPID, Fleft, FComp, FValue, Fright, FMore) "
      "VALUES ";
  for (size_t i = 0; i < rows.size(); ++i)
    sql += i ? ", (?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?)";
  orv::ado::Command cmd;
  cmd.SetActiveConnection(cn);
  cmd.SetCommandType(orv::ado::adCmdText);
  cmd.SetCommandText(sql);
  auto add = [&](int32_t type, const Variant& v) {
    cmd.GetParameters().Append(cmd.CreateParameter("", type, orv::ado::adParamInput, 0, v));
  };
  for (const FilterRow& r : rows) {
    add(orv::ado::adInteger, Variant(kFilter));
    add(orv::ado::adInteger, Variant(r.prop));
    add(orv::ado::adVarChar, r.left);
    add(orv::ado::adInteger, r.comp);
    add(orv::ado::adVarChar, r.value);
    add(orv::ado::adVarChar, r.right);
    add(orv::ado::adInteger, r.more);
  }
  cmd.Execute();
}

// The values as the builders read them back, in their order ("" for Null).
std::vector<std::string> StoredValues() {
  std::vector<std::string> out;
  auto rs = Db().cn->Execute("SELECT FValue FROM t_PAEmpFilter WHERE FFilterID = 1");
  for (const auto& row : rs->Rows()) out.push_back(row[0].is_null() ? "" : row[0].to_string());
  rs->Close();
  return out;
}

std::shared_ptr<ORVPAIns::CDataSource> DataSource(const std::string& language) {
  auto parser = std::make_shared<ORVPAIns::CParse>();
  parser->ParseString("ConnectString={Driver=SQLite3;Database=" + Db().path +
                      "};DBMS Name=SQLite;DBMS Version=3.40;Language=" + language +
                      ";UserName=fuzz;UserID=1;IP=127.0.0.1;MachineName=fuzzhost");
  auto ds = std::make_shared<ORVPAIns::CDataSource>();
  ds->SetParseObject(parser);
  return ds;
}

using BuilderFn = std::string (*)(ORVPAIns::CDataSource&, int32_t, int32_t, bool, bool);

// The clause, or nullopt when the builder refuses the rows with a documented error (6: a
// number beyond a double; 94: Null where the department condition needs a value; the
// sub-department statement's conversion error for a literal that is no number, and
// SQLite's refusal of a literal holding the character 0).
std::optional<std::string> Build(BuilderFn fn, ORVPAIns::CDataSource& ds, bool no_tax, bool master,
                                 bool a_value_holds_zero) {
  try {
    return fn(ds, kFilter, 1, no_tax, master);
  } catch (const orv::ComError& e) {
    const std::string& d = e.description();
    if (e.number() == orv::err::kOverflow || e.number() == orv::err::kInvalidNull ||
        orvfuzz::IsConversionError(d) ||
        (a_value_holds_zero && d.find("unrecognized token") != std::string::npos))
      return std::nullopt;
    std::fprintf(stderr, "error %d: %s\n", e.number(), d.c_str());
    FUZZ_CHECK(!"the builder raised an error it does not document");
  }
  return std::nullopt;
}

// The tokens with every value as one token: a sign and the number after it are joined
// (the fixed text of a clause has no "+" or "-"), numbers and literals alike kept.
std::vector<Token> Values(std::vector<Token> tokens) {
  std::vector<Token> out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind == TokenKind::kOperator &&
        (tokens[i].text == "-" || tokens[i].text == "+") && i + 1 < tokens.size() &&
        tokens[i + 1].kind == TokenKind::kNumber) {
      continue;
    }
    out.push_back(std::move(tokens[i]));
  }
  return out;
}

bool IsValue(const Token& t) {
  return t.kind == TokenKind::kNumber || t.kind == TokenKind::kString ||
         t.kind == TokenKind::kNString;
}

// The hostile clause against the emptied one: non-values alike in kind and text, one value
// for one value; a literal that differs from the emptied one holds a stored value (or its
// leading number, which the number codes write) where the emptied one holds nothing.
void CheckShape(const std::string& clause, const std::string& emptied,
                const std::vector<std::string>& stored) {
  const auto v = Values(orvfuzz::ClauseTokens(clause));
  const auto h = Values(orvfuzz::ClauseTokens(emptied));
  bool same = v.size() == h.size();
  size_t next = 0;
  for (size_t i = 0; same && i < v.size(); ++i) {
    if (IsValue(v[i]) != IsValue(h[i])) {
      same = false;
    } else if (!IsValue(v[i])) {
      same = v[i].kind == h[i].kind && v[i].text == h[i].text;
    } else if (v[i].kind != TokenKind::kNumber && h[i].kind != TokenKind::kNumber) {
      const std::string vv = orv::dialect::LiteralValue(v[i]);
      const std::string hv = orv::dialect::LiteralValue(h[i]);
      if (vv == hv) continue;
      bool found = false;
      for (size_t r = next; r < stored.size() && !found; ++r) {
        const std::string forms[] = {stored[r], orv::FormatNumber(orv::Val(stored[r]))};
        for (const std::string& t : forms) {
          // The emptied value stands as nothing, or as the number a code writes for it
          // (0, or 2 for a tax rate); a LIKE wraps it in "%" on both sides, or after it
          // for a department number.
          const bool contains = hv.size() >= 2 && hv.front() == '%' && hv.back() == '%';
          const bool prefix = !contains && !hv.empty() && hv.back() == '%';
          if (vv == (contains ? "%" + t + "%" : prefix ? t + "%" : t)) {
            found = true;
            next = r + 1;
            break;
          }
        }
      }
      same = found;
    }
  }
  if (!same) {
    std::fprintf(stderr, "clause:  [%s]\nemptied: [%s]\n", clause.c_str(), emptied.c_str());
    FUZZ_CHECK(!"the clause does not have the shape of the clause of emptied values");
  }
}

void CheckSortOrder(ORVPAIns::CDataSource& ds, bool no_tax) {
  std::string order;
  try {
    order = ORVPAIns::PAEnums::GetSortOrderSql(ds, kFilter, 1, no_tax);
  } catch (const orv::ComError& e) {
    std::fprintf(stderr, "error %d: %s\n", e.number(), e.description().c_str());
    FUZZ_CHECK(!"the sort order raised an error it does not document");
  }
  const auto tokens = orvfuzz::ClauseTokens(order);
  // key := word ("." word)* ; list := key [DESC] ("," key [DESC])*
  size_t i = 0;
  while (i < tokens.size()) {
    FUZZ_CHECK(tokens[i].kind == TokenKind::kWord);
    ++i;
    while (i + 1 < tokens.size() && orv::dialect::IsOp(tokens[i], ".") &&
           tokens[i + 1].kind == TokenKind::kWord)
      i += 2;
    if (i < tokens.size() && orv::dialect::IsWord(tokens[i], "DESC")) ++i;
    if (i == tokens.size()) break;
    FUZZ_CHECK(orv::dialect::IsOp(tokens[i], ","));
    ++i;
    FUZZ_CHECK(i < tokens.size());  // no trailing comma
  }
}

ORV_FUZZ_TARGET(emp_filter) {
  if (input.size() < 2) return;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(input[i]); };
  static const BuilderFn kBuilders[] = {&ORVPAIns::PAEnums::GetEmpFilterSql,
                                        &ORVPAIns::PAEnums::GetPayDataFilterSql,
                                        &ORVPAIns::PAEnums::GetBasicEmpFilterSql};
  static const char* const kLanguages[] = {"CHS", "CHT", "EN", "xx"};
  const BuilderFn builder = kBuilders[(byte(0) & 3) % 3];
  const bool no_tax = byte(0) & 4;
  const bool master = byte(0) & 8;
  const char* language = kLanguages[(byte(0) >> 4) & 3];
  const size_t filter_rows = (byte(1) & 15) % 5;
  const size_t sort_rows = (byte(1) >> 4) % 4;
  size_t at = 2;
  auto take = [&](size_t n) {
    std::string_view s = input.substr(std::min(at, input.size()), n);
    at += s.size();
    return s;
  };
  auto next_byte = [&]() -> unsigned char {
    std::string_view b = take(1);
    return b.empty() ? 0 : static_cast<unsigned char>(b[0]);
  };
  auto code = [](unsigned char b, int32_t count) {
    const int32_t c = b % (count + 2);
    return c == count ? Variant::Null() : Variant(int32_t{c == count + 1 ? 42 : c});
  };
  std::vector<FilterRow> rows;
  for (size_t r = 0; r < filter_rows; ++r) {
    FilterRow row;
    row.prop = kProps[next_byte() % std::size(kProps)];
    row.comp = code(next_byte(), 10);
    row.more = code(next_byte(), 5);
    const unsigned char lengths = next_byte();
    const unsigned char value_length = next_byte();
    auto text = [&](size_t n) { return n == 15 ? Variant::Null() : Variant(std::string(take(n))); };
    row.left = text(lengths & 15);
    row.right = text(lengths >> 4);
    row.value =
        value_length % 64 == 15 ? Variant::Null() : Variant(std::string(take(value_length % 64)));
    rows.push_back(std::move(row));
  }
  std::string sorts;
  for (size_t r = 0; r < sort_rows; ++r) {
    const unsigned char p = next_byte();
    const unsigned char asc = next_byte();
    sorts += std::string(r ? ", " : "") + "(1, " + std::to_string(kProps[p % std::size(kProps)]) +
             ", " + std::to_string(asc % 3) + ")";
  }

  Db().cn->Execute("DELETE FROM t_PASortItem");
  if (!sorts.empty())
    Db().cn->Execute("INSERT INTO t_PASortItem (FFilterID, FPROPID, FSortAsc) VALUES " + sorts);
  SaveRows(rows);
  const std::vector<std::string> stored = StoredValues();
  auto ds = DataSource(language);
  bool zero = false;
  for (const auto& row : rows)
    zero = zero || (row.value.is_string() && row.value.to_string().find('\0') != std::string::npos);
  const std::optional<std::string> clause = Build(builder, *ds, no_tax, master, zero);
  if (sort_rows) CheckSortOrder(*ds, no_tax);
  if (std::getenv("ORVFUZZ_SHOW"))
    std::fprintf(stderr, "clause: [%s]\n", clause ? clause->c_str() : "(refused)");
  if (!clause) return;
  if (!clause->empty()) FUZZ_CHECK(clause->front() == '(' && clause->back() == ')');

  // The same rows with every value emptied.
  Db().cn->Execute("UPDATE t_PAEmpFilter SET FValue = ''");
  const std::optional<std::string> expected = Build(builder, *ds, no_tax, master, false);
  FUZZ_CHECK(expected.has_value());
  CheckShape(*clause, *expected, stored);
}

}  // namespace
