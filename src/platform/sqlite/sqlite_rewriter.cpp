// Statement-level rewriting for the SQLite dialect: SET, DECLARE, variable assignment,
// SELECT ... INTO, temporary tables, transactions and RETURN. Expressions and clauses go
// through ExprRewriter.
#include "platform/sqlite/sqlite_rewriter.h"

#include <cctype>
#include <charconv>

#include "platform/dialect/dialect_error.h"
#include "platform/sqlite/expression_rewriter.h"
#include "platform/sqlite/view_changes.h"

namespace orv::dialect::sqlite {
namespace {

using Tokens = std::vector<Token>;
using Statements = std::vector<Statement>;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 may have.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Takes the blanks off both ends; a fragment of blanks alone gives an empty sql. The parameter
// indices are copied as they are, since trimming removes no "?".
Statement ToStatement(const Fragment& f) {
  size_t b = f.text.find_first_not_of(' ');
  size_t e = f.text.find_last_not_of(' ');
  Statement s;
  if (b != std::string::npos) s.sql = f.text.substr(b, e - b + 1);
  s.param_indices = f.params;
  return s;
}

Token Synthetic(TokenKind kind, std::string text, bool space = true) {
  return Token{kind, std::move(text), space, -1};
}

// Tokens [b, e) of `t` with `insert` placed before index `at`.
Tokens WithInserted(const Tokens& t, size_t b, size_t e, size_t at, const Token& insert) {
  // Needs b <= at <= e. The result is numbered from 0, so callers rewrite it by its own size and
  // no longer by the indices of `t`.
  Tokens out(t.begin() + b, t.begin() + at);
  out.push_back(insert);
  out.insert(out.end(), t.begin() + at, t.begin() + e);
  return out;
}

// The first clause keyword after a select list, at depth 0.
size_t ClauseAfterList(const Tokens& t, size_t b, size_t e) {
  // Gives e when no clause follows. Keywords inside parentheses are passed over, so in "SELECT
  // (SELECT 1 FROM a) FROM b" the list ends at the second FROM.
  return FindAtDepth0(t, b, e, [](const Token& tok) {
    return IsAnyWord(tok, {"into", "from", "where", "group", "having", "order", "union", "except",
                           "intersect", "option"});
  });
}

std::string VariableRow(const std::string& name) {
  return " WHERE orv_name = " + QuoteLiteral(VariableKey(name));
}

// An assignment of `value` (no FROM) to variable `name`.
Statement AssignValue(const std::string& name, const SqlType& type, const Fragment& value,
                      const ValueInfo& info) {
  // The value is cast when it is stored, so the row holds the variable's declared type whatever
  // the expression gave. As this is an UPDATE, the variable's row must already be there:
  // DeclareStatement or RewriteDeclare inserts it.
  return ToStatement(Fragment(std::string("UPDATE ") + kVariableTable + " SET orv_value = ") +
                     CastTo(value, type, info.num) + VariableRow(name));
}

// Tokens [b, e) rewritten by `rw`, and what is known of their value.
std::pair<Fragment, ValueInfo> Value(const ExprRewriter& rw, size_t b, size_t e) {
  ValueInfo info;
  Fragment f = rw.Range(b, e, nullptr, &info);
  return {f, info};
}

Statements RewriteSet(const Tokens& t, TokenRange r, const Scope& scope) {
  size_t i = r.begin + 1;
  if (i >= r.end) Unsupported("SET without an option");
  const Token& what = t[i];
  if (IsWord(what, "nocount") && i + 2 == r.end && IsAnyWord(t[i + 1], {"on", "off"})) {
    return {};  // SQLite reports no row counts as result sets
  }
  if (IsWord(what, "transaction") && i + 3 < r.end && IsWord(t[i + 1], "isolation") &&
      IsWord(t[i + 2], "level")) {
    // The words are joined in lower case with one blank between them, so the comparisons below do
    // not depend on how the level was spaced or written.
    std::string level;
    for (size_t k = i + 3; k < r.end; ++k) level += (level.empty() ? "" : " ") + Lower(t[k].text);
    if (level == "read uncommitted") return {ToStatement(Fragment("PRAGMA read_uncommitted=1"))};
    // SQLite's own transactions are serializable, so the stricter levels ask for no more than that
    // reading uncommitted data is turned off.
    if (level == "read committed" || level == "repeatable read" || level == "serializable" ||
        level == "snapshot")
      return {ToStatement(Fragment("PRAGMA read_uncommitted=0"))};
    Unsupported("the isolation level " + level);
  }
  if (what.kind == TokenKind::kVariable && i + 2 < r.end) {
    const SqlType& type = scope.Lookup(what.text);
    const Token& op = t[i + 1];
    if (IsOp(op, "=")) {
      ExprRewriter rw(t, scope);
      auto [value, info] = Value(rw, i + 2, r.end);
      return {AssignValue(what.text, type, value, info)};
    }
    if (op.kind == TokenKind::kOperator && op.text.size() == 2 && op.text[1] == '=') {
      // SET @v += x  ->  SET @v = @v + (x)
      Tokens expr{what, Synthetic(TokenKind::kOperator, op.text.substr(0, 1)),
                  Synthetic(TokenKind::kOperator, "(")};
      // The parentheses keep the right side whole: with @n = 4, "SET @n *= 2 + 3" becomes 4 * (2 +
      // 3) = 20, where the bare tokens would give 11.
      expr.insert(expr.end(), t.begin() + i + 2, t.begin() + r.end);
      expr.push_back(Synthetic(TokenKind::kOperator, ")", false));
      ExprRewriter rw(expr, scope);
      auto [value, info] = Value(rw, 0, expr.size());
      return {AssignValue(what.text, type, value, info)};
    }
  }
  Unsupported("SET " + what.text);
}

// Each item gives one INSERT into the variable table and one entry in the scope. The two belong
// together: the entry lets later statements look up the type, and the row is what their UPDATE or
// subquery finds.
Statements RewriteDeclare(const Tokens& t, TokenRange r, Scope& scope) {
  Statements out;
  ExprRewriter rw(t, scope);
  for (TokenRange item : SplitAtCommas(t, r.begin + 1, r.end)) {
    size_t k = item.begin;
    if (k >= item.end || t[k].kind != TokenKind::kVariable || t[k].text.rfind("@@", 0) == 0)
      Unsupported("DECLARE without a variable name");
    const std::string name = t[k++].text;
    if (k < item.end && IsWord(t[k], "as")) ++k;
    if (k < item.end && IsAnyWord(t[k], {"table", "cursor"}))
      Unsupported("DECLARE ... " + Upper(t[k].text));
    // A character type declared without a length holds one character.
    SqlType type = ParseType(t, k, item.end, 1);
    // A variable without an initial value still gets its row, holding NULL; without the row a
    // later assignment would update nothing.
    Fragment value("NULL");
    if (k < item.end) {
      if (!IsOp(t[k], "=")) Unsupported("DECLARE " + name + " followed by " + t[k].text);
      auto [v, info] = Value(rw, k + 1, item.end);
      value = CastTo(v, type, info.num);
    }
    // Declared only once its own initial value has been rewritten. A name that the batch has
    // already declared, in any case, raises an error here.
    scope.Declare(name, type);
    out.push_back(ToStatement(Fragment(std::string("INSERT INTO ") + kVariableTable +
                                       " (orv_name, orv_value) VALUES (" +
                                       QuoteLiteral(VariableKey(name)) + ", ") +
                              value + ")"));
  }
  return out;
}

// SELECT @a = x, @b = y [FROM ...]: each variable takes the value of the first row; with no
// row the variables keep their values, as in SQL Server.
Statements RewriteAssignSelect(const Tokens& t, TokenRange r, size_t list_begin, const Scope& scope,
                               bool single_top) {
  // Each assignment becomes a statement of its own and they run in order, so a later item reads
  // the value an earlier one has just stored. TOP is not carried over, as list_begin lies behind
  // it; the LIMIT 1 below takes its place.
  ExprRewriter rw(t, scope);
  size_t list_end = ClauseAfterList(t, list_begin, r.end);
  // Everything from the first clause on, repeated for each variable. It is empty for a plain
  // "SELECT @a = 1", which then needs no subquery.
  TokenRange rest{list_end, r.end};
  auto has = [&](std::initializer_list<std::string_view> words) {
    return FindAtDepth0(t, rest.begin, rest.end,
                        [&](const Token& tok) { return IsAnyWord(tok, words); }) != rest.end;
  };
  if (has({"union", "except", "intersect"})) Unsupported("a variable assignment from a UNION");
  if (has({"into"})) Unsupported("a variable assignment with INTO");
  // SQL Server leaves the value of the last row read; that is the first row only when
  // there is no order or the order is cut to one row.
  if (has({"order"}) && !single_top) Unsupported("a variable assignment from an ordered select");
  Statements out;
  for (TokenRange item : SplitAtCommas(t, list_begin, list_end)) {
    // The shortest assignment is three tokens: the variable, "=" and a value. One item of another
    // form makes the whole select fail, since a select cannot both assign and return rows.
    if (item.end - item.begin < 3 || t[item.begin].kind != TokenKind::kVariable ||
        !IsOp(t[item.begin + 1], "="))
      Unsupported("a variable assignment mixed with result columns");
    const std::string& name = t[item.begin].text;
    const SqlType& type = scope.Lookup(name);
    TokenRange expr{item.begin + 2, item.end};
    auto [value, info] = Value(rw, expr.begin, expr.end);
    if (rest.empty()) {
      out.push_back(AssignValue(name, type, value, info));
      continue;
    }
    // For "SELECT @n = Price FROM Items WHERE Id = 7" the subquery fetches Price with LIMIT 1, and
    // the same select is repeated inside EXISTS. Without the EXISTS a select that finds no row
    // would yield NULL and wipe the old value of @n. Parameters in the repeated part are listed
    // twice, once for each "?" in the text.
    Fragment f = Fragment(std::string("UPDATE ") + kVariableTable + " SET orv_value = (SELECT ") +
                 CastTo(value, type, info.num) + rw.Range(rest) + " LIMIT 1)" + VariableRow(name) +
                 " AND EXISTS (SELECT " + TrimLeft(rw.Range(expr)) + rw.Range(rest) + ")";
    out.push_back(ToStatement(f));
  }
  return out;
}

// The declared type a "#" table's column takes from what the rewriter knows of its value;
// "" leaves SQLite's.
std::string DeclaredFor(const ValueInfo& info) {
  // A declared type that is already known goes first, as it says more than the general kind of the
  // value: the switch below can only tell dates, texts and three sorts of number apart.
  if (!info.declared.empty()) return info.declared;
  switch (info.type) {
    case ValueType::kDate:
      return "DATETIME";
    case ValueType::kText:
      return "TEXT";
    case ValueType::kNumber:
      return info.num == NumKind::kInt || info.num == NumKind::kBigInt ? "INTEGER"
             : info.num == NumKind::kDec                               ? "NUMERIC"
                                                                       : "REAL";
    case ValueType::kUnknown:
      break;
  }
  return "";
}

// Sorts a select into one of three: an assignment of variables, a plain query, or SELECT ... INTO,
// which makes a table. The assignment is looked for first, because its list would otherwise be
// taken for result columns.
Statements RewriteSelect(const Tokens& t, TokenRange r, Scope& scope) {
  size_t i = r.begin + 1;
  bool single_top = false;
  // TOP and its count are stepped over only to see what the list begins with. A query that is no
  // assignment is rewritten from r.begin, so its TOP still reaches the ExprRewriter.
  if (i < r.end && IsWord(t[i], "top")) {
    single_top = i + 1 < r.end && t[i + 1].text == "1";
    i += 2;
  }
  if (i + 1 < r.end && t[i].kind == TokenKind::kVariable && IsOp(t[i + 1], "="))
    return RewriteAssignSelect(t, r, i, scope, single_top);
  if (i + 1 < r.end && t[i].kind == TokenKind::kVariable && t[i + 1].kind == TokenKind::kOperator &&
      t[i + 1].text.size() == 2 && t[i + 1].text[1] == '=')
    Unsupported("SELECT " + t[i].text + " " + t[i + 1].text);
  size_t clause = ClauseAfterList(t, r.begin + 1, r.end);
  if (clause == r.end || !IsWord(t[clause], "into")) {
    ExprRewriter rw(t, scope);
    Statement st = ToStatement(rw.Range(r));
    st.result_kinds = rw.ResultKinds();
    return {st};
  }
  // SELECT ... INTO target FROM ...  ->  CREATE [TEMP] TABLE target AS SELECT ... FROM ...
  if (clause + 1 >= r.end) Unsupported("SELECT ... INTO without a table");
  const Token& target = t[clause + 1];
  // INTO and its target, one token each, are left out: "SELECT a INTO #t FROM b" becomes the query
  // "SELECT a FROM b", and the target moves to the head of the new statement.
  Tokens query(t.begin() + r.begin, t.begin() + clause);
  query.insert(query.end(), t.begin() + clause + 2, t.begin() + r.end);
  ExprRewriter rw(query, scope);
  std::string head;
  const bool temp = target.kind == TokenKind::kTempName;
  if (temp) {
    // A "##" table is shared between connections in SQL Server, while a temporary table of SQLite
    // is seen only by the connection that made it.
    if (target.text.rfind("##", 0) == 0) Unsupported("the global temporary table " + target.text);
    // The name keeps its "#", so it has to be quoted for SQLite to read it as a name.
    head = "CREATE TEMP TABLE " + QuoteIdent(target.text) + " AS ";
  } else if (target.kind == TokenKind::kWord || target.kind == TokenKind::kQuotedIdent ||
             target.kind == TokenKind::kBracketIdent) {
    head = "CREATE TABLE " + QuoteIdent(target.text) + " AS ";
  } else {
    Unsupported("SELECT ... INTO " + target.text);
  }
  Statement st = ToStatement(Fragment(head) + TrimLeft(rw.Range(0, query.size())));
  if (temp) {
    // The runner remakes the table with the case-insensitive collation that SQL Server's
    // temporary tables take from the database.
    st.temp_table = target.text;
    st.rebuild = true;
    TableColumns columns;
    for (const SelectItem& item : rw.ResultItems()) {
      // A star stands for a number of columns not known here, so no item after it could be matched
      // to its position. The types end at that point: "SELECT a, *, b" records only that of a.
      if (item.star) break;
      st.column_types.push_back(DeclaredFor(item.info));
      // An item without a name keeps its place in column_types, which goes by position, but cannot
      // be looked up by name later in the batch.
      if (!item.name.empty()) columns[Lower(item.name)] = st.column_types.back();
    }
    scope.MadeTempTable(Lower(target.text), &columns);
  }
  return {st};
}

// Refuses the forms that have no counterpart, then supplies the INTO that SQL Server lets the
// caller leave out and SQLite requires: "INSERT t VALUES (1)" becomes "INSERT INTO t VALUES (1)".
Statements RewriteInsert(const Tokens& t, TokenRange r, const Scope& scope) {
  if (FindAtDepth0(t, r.begin, r.end, [](const Token& tok) {
        return IsAnyWord(tok, {"exec", "execute"});
      }) != r.end)
    Unsupported("INSERT ... EXEC (SQLite has no stored procedures)");
  if (r.begin + 1 < r.end && IsWord(t[r.begin + 1], "top")) Unsupported("INSERT TOP");
  {
    // Steps over INTO and "dbo." to reach the target's name. Asking for the column kViewDefinition
    // is how a view is told from a table: NativeSchema answers it for views alone and gives null
    // for a table or an unknown name.
    size_t k = r.begin + 1;
    if (k < r.end && IsWord(t[k], "into")) ++k;
    if (k + 2 < r.end && IsWord(t[k], "dbo") && IsOp(t[k + 1], ".")) k += 2;
    if (k < r.end && scope.ColumnType(Lower(t[k].text), kViewDefinition))
      Unsupported("INSERT through the view " + t[k].text + " (SQLite changes no view)");
  }
  if (r.begin + 1 < r.end && !IsWord(t[r.begin + 1], "into")) {
    Tokens with_into =
        WithInserted(t, r.begin, r.end, r.begin + 1, Synthetic(TokenKind::kWord, "INTO"));
    ExprRewriter rw(with_into, scope);
    return {ToStatement(rw.Range(0, with_into.size()))};
  }
  ExprRewriter rw(t, scope);
  return {ToStatement(rw.Range(r))};
}

Statements RewriteDelete(const Tokens& t, TokenRange r, const Scope& scope) {
  // A delete through a view is handled first and in full by RewriteViewChange; the checks and the
  // rewriting below see only what it leaves alone.
  if (auto through_view = RewriteViewChange(t, r, scope)) return *through_view;
  size_t i = r.begin + 1;
  if (i < r.end && IsWord(t[i], "top")) Unsupported("DELETE TOP");
  // Finds the optional FROM right after DELETE, then any other at depth 0. "DELETE Items WHERE Id
  // = 3" has neither and gets its FROM inserted, while "DELETE a FROM a JOIN b ..." has one
  // further on and is refused. A FROM within a parenthesised subquery does not count.
  size_t first_from = i < r.end && IsWord(t[i], "from") ? i : r.end;
  size_t second_from = FindAtDepth0(t, first_from == r.end ? i : first_from + 1, r.end,
                                    [](const Token& tok) { return IsWord(tok, "from"); });
  if (second_from != r.end) Unsupported("DELETE with a joined FROM");
  if (first_from == r.end) {
    Tokens with_from = WithInserted(t, r.begin, r.end, i, Synthetic(TokenKind::kWord, "FROM"));
    ExprRewriter rw(with_from, scope);
    return {ToStatement(rw.Range(0, with_from.size()))};
  }
  ExprRewriter rw(t, scope);
  return {ToStatement(rw.Range(r))};
}

Statements RewriteUpdate(const Tokens& t, TokenRange r, const Scope& scope) {
  if (auto through_view = RewriteViewChange(t, r, scope)) return *through_view;
  if (r.begin + 1 < r.end && IsWord(t[r.begin + 1], "top")) Unsupported("UPDATE TOP");
  // Only a FROM at depth 0 is refused, so "UPDATE a SET x = (SELECT MAX(y) FROM b)" passes.
  if (FindAtDepth0(t, r.begin + 1, r.end, [](const Token& tok) { return IsWord(tok, "from"); }) !=
      r.end)
    Unsupported("UPDATE ... FROM");
  ExprRewriter rw(t, scope);
  return {ToStatement(rw.Range(r))};
}

// Goes through the definitions one by one, because each column's type needs care of its own: it is
// recorded for the statements that follow, its "(max)" is dropped and text gets a collation. The
// other parts go through the ExprRewriter.
Statements RewriteCreateTable(const Tokens& t, TokenRange r, Scope& scope) {
  size_t i = r.begin + 2;  // after CREATE TABLE
  // "IF NOT EXISTS" is SQLite's own form and means the same there.
  bool if_not_exists =
      i + 2 < r.end && IsWord(t[i], "IF") && IsWord(t[i + 1], "NOT") && IsWord(t[i + 2], "EXISTS");
  if (if_not_exists) i += 3;
  if (i >= r.end) Unsupported("CREATE TABLE without a name");
  const Token& name = t[i];
  bool temp = name.kind == TokenKind::kTempName;
  if (temp && name.text.rfind("##", 0) == 0) Unsupported("the global temporary table " + name.text);
  if (i + 1 >= r.end || !IsOp(t[i + 1], "(")) Unsupported("CREATE TABLE without columns");
  // The closing parenthesis has to be the last token, so options such as a filegroup after the
  // columns are refused instead of being lost.
  size_t close = MatchParen(t, i + 1, r.end);
  if (close + 1 != r.end) Unsupported("CREATE TABLE with options after its columns");
  ExprRewriter rw(t, scope);
  Fragment f(std::string("CREATE ") + (temp ? "TEMP " : "") + "TABLE " +
             (if_not_exists ? "IF NOT EXISTS " : "") +
             (name.kind == TokenKind::kWord ? name.text : QuoteIdent(name.text)) + " (");
  bool first = true;
  TableColumns columns;
  for (TokenRange def : SplitAtCommas(t, i + 2, close)) {
    if (def.empty()) Unsupported("an empty column definition");
    if (!first) f += ",";
    first = false;
    // A definition that begins with one of these words is a constraint on the table, not a column,
    // so no type is read from it.
    if (IsAnyWord(t[def.begin], {"constraint", "primary", "unique", "foreign", "check"})) {
      f += rw.Range(def);
      continue;
    }
    if (FindAtDepth0(t, def.begin, def.end,
                     [](const Token& tok) { return IsWord(tok, "identity"); }) != def.end)
      Unsupported("an IDENTITY column");
    f += rw.Range(def.begin, def.begin + 1);  // the column name
    size_t k = def.begin + 1;
    size_t type_begin = k;
    // ParseType moves k past the type and its size, while type_begin stays on the type's name; the
    // tokens between them are the size as written.
    SqlType type = ParseType(t, k, def.end, 1);
    // Only the name of the type is kept: a column declared varchar(10) is recorded as varchar.
    columns[Lower(t[def.begin].text)] = t[type_begin].text;
    // The type as written, without "(max)", which SQLite does not read.
    f += std::string(Space(t[type_begin])) + t[type_begin].text;
    // type_begin + 2 is the first token inside the parentheses. For nvarchar(50) the tokens "(",
    // "50" and ")" are copied; for nvarchar(max) none are.
    if (type_begin + 1 < k && !IsWord(t[type_begin + 2], "max")) {
      for (size_t p = type_begin + 1; p < k; ++p) f += t[p].text;
    }
    f += rw.Range(k, def.end);
    bool has_collate = FindAtDepth0(t, k, def.end, [](const Token& tok) {
                         return IsWord(tok, "collate");
                       }) != def.end;
    // SQLite compares text by case unless a collation says otherwise, so text columns are given
    // NOCASE. A column that names its own collation keeps it.
    if (type.kind == SqlType::Kind::kText && !has_collate) f += " COLLATE NOCASE";
  }
  f += ")";
  Statement st = ToStatement(f);
  if (temp) {
    st.temp_table = name.text;
    // Records the columns at once, so that later statements of the same batch can ask for their
    // types before the table has been made.
    scope.MadeTempTable(Lower(name.text), &columns);
  }
  return {st};
}

// SQLite drops one table per statement, so "DROP TABLE a, b" becomes two, in the order written. IF
// EXISTS is repeated on each of them.
Statements RewriteDrop(const Tokens& t, TokenRange r, Scope& scope) {
  size_t i = r.begin + 1;
  if (i < r.end && IsAnyWord(t[i], {"index", "view"})) {
    ExprRewriter rw(t, scope);
    return {ToStatement(rw.Range(r))};
  }
  if (i >= r.end || !IsWord(t[i], "table")) Unsupported("this DROP statement");
  ++i;
  bool if_exists = i + 1 < r.end && IsWord(t[i], "if") && IsWord(t[i + 1], "exists");
  if (if_exists) i += 2;
  Statements out;
  for (TokenRange item : SplitAtCommas(t, i, r.end)) {
    if (item.end - item.begin != 1) Unsupported("DROP TABLE of a qualified name");
    const Token& name = t[item.begin];
    std::string sql = std::string("DROP TABLE ") + (if_exists ? "IF EXISTS " : "");
    std::string dropped;
    if (name.kind == TokenKind::kTempName) {
      if (name.text.rfind("##", 0) == 0) Unsupported("the global temporary table " + name.text);
      // The "temp." prefix limits the drop to the temporary schema, so a table of the same name in
      // the main database is not touched.
      sql += "temp." + QuoteIdent(name.text);
      dropped = name.text;
      // A null column list tells the scope that the table is gone, so later statements of the
      // batch no longer get the types of its old columns.
      scope.MadeTempTable(Lower(name.text), nullptr);
    } else if (name.kind == TokenKind::kWord) {
      sql += name.text;
    } else {
      sql += QuoteIdent(name.text);
    }
    Statement st = ToStatement(Fragment(sql));
    // Stays empty for an ordinary table.
    st.dropped_temp_table = dropped;
    out.push_back(st);
  }
  return out;
}

// At most one token may follow the optional TRAN, TRANSACTION or WORK, and it is taken as a name.
// BEGIN and COMMIT drop the name: "BEGIN TRAN t1" gives plain "BEGIN".
Statements RewriteTransaction(const Tokens& t, TokenRange r) {
  const Token& kw = t[r.begin];
  size_t i = r.begin + 1;
  bool tran = i < r.end && IsAnyWord(t[i], {"tran", "transaction", "work"});
  if (tran) ++i;
  bool named = i < r.end;
  if (i + 1 < r.end) Unsupported("this " + Upper(kw.text) + " statement");
  if (IsWord(kw, "begin")) {
    // BEGIN alone opens a block of statements in SQL Server but a transaction in SQLite, so
    // passing it on would change its meaning.
    if (!tran) Unsupported("a BEGIN ... END block");
    return {ToStatement(Fragment("BEGIN"))};
  }
  if (IsWord(kw, "commit")) return {ToStatement(Fragment("COMMIT"))};
  // A named ROLLBACK may mean a savepoint.
  if (named) Unsupported("ROLLBACK of a named transaction or savepoint");
  return {ToStatement(Fragment("ROLLBACK"))};
}

// The rewritten statements run one after the other with nothing to stop them midway, so a RETURN
// can only be honoured as the last one. There a bare RETURN needs no statement, and one with a
// value stores it in @RETURN_VALUE, which PrepareProcedureCall has declared and reads back at the
// end.
Statements RewriteReturn(const Tokens& t, TokenRange r, const Scope& scope, StatementRole role) {
  if (!role.last) Unsupported("RETURN before the end of the batch");
  if (r.begin + 1 == r.end) return {};
  if (!role.in_procedure) Unsupported("RETURN with a value outside a procedure");
  ExprRewriter rw(t, scope);
  SqlType int_type{SqlType::Kind::kInteger};
  auto [value, info] = Value(rw, r.begin + 1, r.end);
  return {AssignValue("@RETURN_VALUE", int_type, value, info)};
}

}  // namespace

void Scope::Declare(const std::string& name, SqlType type) {
  // emplace leaves an existing entry as it was and reports false, which is how a second
  // declaration is noticed.
  if (!vars_.emplace(VariableKey(name), type).second)
    DialectError("the variable " + name + " is declared twice");
}

const SqlType& Scope::Lookup(const std::string& name) const {
  auto found = vars_.find(VariableKey(name));
  if (found == vars_.end()) DialectError("the variable " + name + " is not declared");
  return found->second;
}

// The scope's map and the rows of the variable table must agree on this key. Lower case makes
// @Total and @TOTAL one variable, as the names of variables usually are in SQL Server.
std::string VariableKey(const std::string& name) { return Lower(name); }

const SchemaTables* Scope::TablesFor(const std::string& table) const {
  if (table.rfind('#', 0) == 0) {
    // Tables made in this batch are looked at before the dropped ones, and the order matters:
    // MadeTempTable does not take a name off the dropped list, so a "#" table dropped and then
    // made again is on both. One that was only dropped gives null, even if schema_.temp_tables
    // still lists it.
    if (batch_temp_.count(table)) return &batch_temp_;
    for (const std::string& d : batch_dropped_)
      if (d == table) return nullptr;
    return schema_.temp_tables;
  }
  return schema_.tables;
}

bool Scope::KnowsTable(const std::string& table) const {
  // The source answers for ordinary tables when there is one. Names that begin with "#" go through
  // TablesFor instead, since only the scope knows what the batch has made and dropped. ColumnType
  // divides them in the same way.
  if (schema_.source && table.rfind('#', 0) != 0) return schema_.source->HasTable(table);
  const SchemaTables* tables = TablesFor(table);
  return tables && tables->count(table) > 0;
}

const std::string* Scope::ColumnType(const std::string& table, const std::string& column) const {
  if (schema_.source && table.rfind('#', 0) != 0) return schema_.source->ColumnType(table, column);
  const SchemaTables* tables = TablesFor(table);
  if (!tables) return nullptr;
  auto t = tables->find(table);
  if (t == tables->end()) return nullptr;
  auto c = t->second.find(column);
  return c == t->second.end() ? nullptr : &c->second;
}

// A column list records a table as made, null records it as dropped. The callers pass the name in
// lower case, as the lookups compare it exactly.
void Scope::MadeTempTable(const std::string& table, const TableColumns* columns) {
  if (columns) {
    batch_temp_[table] = *columns;
  } else {
    batch_temp_.erase(table);
    batch_dropped_.push_back(table);
  }
}

// Reads the variable as a subquery on its row, cast to the storage class of its declared type;
// dates are held as text. A variable that is still NULL stays NULL, since a cast of NULL gives
// NULL. Binary values are read without a cast, so that their bytes stay as stored.
std::string ReadVariable(const std::string& name, const SqlType& type) {
  std::string row =
      std::string("(SELECT orv_value FROM ") + kVariableTable + VariableRow(name) + ")";
  switch (type.kind) {
    case SqlType::Kind::kText:
    case SqlType::Kind::kDate:
    case SqlType::Kind::kDateTime:
      return "CAST(" + row + " AS TEXT)";
    case SqlType::Kind::kInteger:
      return "CAST(" + row + " AS INTEGER)";
    case SqlType::Kind::kReal:
    case SqlType::Kind::kDecimal:
      return "CAST(" + row + " AS NUMERIC)";
    case SqlType::Kind::kBinary:
      return row;
  }
  return row;
}

// Reads a type name and its optional size, and leaves `i` on the first token after them, where the
// callers go on. `default_length` serves the four char types when they have no size. An unknown
// name is refused, not guessed.
SqlType ParseType(const Tokens& t, size_t& i, size_t end, int default_length) {
  if (i >= end || (t[i].kind != TokenKind::kWord && t[i].kind != TokenKind::kBracketIdent))
    Unsupported("a missing data type");
  const Token& name_token = t[i];
  const std::string name = Lower(t[i].text);
  ++i;
  std::vector<std::string> args;
  if (i < end && IsOp(t[i], "(")) {
    size_t close = MatchParen(t, i, end);
    for (size_t k = i + 1; k < close; ++k) {
      // The commas are left out, so args holds only the sizes: decimal(10, 2) gives "10" and "2",
      // and number_arg(1, 0) reads the scale 2.
      if (!IsOp(t[k], ",")) args.push_back(Lower(t[k].text));
    }
    i = close + 1;
  }
  // The leading whole number of a size argument ("10" of varchar(10)); 0 when the argument
  // does not begin with one. A number beyond the range of int is refused, never wrapped.
  auto number_arg = [&](size_t k, int fallback) {
    if (k >= args.size()) return fallback;
    // A length of 0 means no limit, the same as text and ntext are given below.
    if (args[k] == "max") return 0;
    std::string_view a = args[k];
    // from_chars does not accept a leading "+", so it is taken off first. The check for "-" after
    // it keeps "+-5" from being read as -5.
    if (!a.empty() && a.front() == '+') {
      a.remove_prefix(1);
      if (!a.empty() && a.front() == '-') return 0;
    }
    int v = 0;
    auto r = std::from_chars(a.data(), a.data() + a.size(), v);
    if (r.ec == std::errc::result_out_of_range)
      Unsupported("the data type " + name_token.text + " with the out-of-range size " + args[k]);
    return r.ec == std::errc() ? v : 0;
  };
  SqlType type;
  if (name == "char" || name == "varchar" || name == "nchar" || name == "nvarchar") {
    type = {SqlType::Kind::kText, number_arg(0, default_length), 0};
  } else if (name == "text" || name == "ntext" || name == "uniqueidentifier" || name == "xml") {
    type = {SqlType::Kind::kText, 0, 0};
  } else if (name == "sysname") {
    type = {SqlType::Kind::kText, 128, 0};
  } else if (name == "int" || name == "integer" || name == "smallint" || name == "tinyint" ||
             name == "bigint" || name == "bit") {
    // The integer types share one kind but keep their name in the last field; "integer" is
    // recorded as "int".
    type = {SqlType::Kind::kInteger, 0, 0,
            name == "bigint"     ? "bigint"
            : name == "smallint" ? "smallint"
            : name == "tinyint"  ? "tinyint"
            : name == "bit"      ? "bit"
                                 : "int"};
  } else if (name == "float" || name == "real") {
    type = {SqlType::Kind::kReal, 0, 0};
  } else if (name == "decimal" || name == "numeric" || name == "dec") {
    // Only the scale is kept, 0 when it is not given; the precision is read past. The money types
    // below have a fixed scale of 4.
    type = {SqlType::Kind::kDecimal, 0, number_arg(1, 0)};
  } else if (name == "money" || name == "smallmoney") {
    type = {SqlType::Kind::kDecimal, 0, 4};
  } else if (name == "date") {
    type = {SqlType::Kind::kDate, 0, 0};
  } else if (name == "datetime" || name == "smalldatetime" || name == "datetime2" ||
             name == "datetimeoffset") {
    type = {SqlType::Kind::kDateTime, 0, 0};
  } else if (name == "binary" || name == "varbinary" || name == "image") {
    type = {SqlType::Kind::kBinary, 0, 0};
  } else {
    Unsupported("the data type " + name_token.text);
  }
  return type;
}

// Chooses the rewriting by the statement's first word. The result may be empty (SET NOCOUNT ON) or
// hold several statements (a DECLARE of two variables), so callers must not count on one for one.
// `scope` is changed by DECLARE, SELECT ... INTO, CREATE TABLE and DROP TABLE.
std::vector<Statement> RewriteStatement(const Tokens& t, TokenRange r, Scope& scope,
                                        StatementRole role) {
  const Token& first = t[r.begin];
  if (first.kind != TokenKind::kWord) {
    if (IsOp(first, "(") || IsOp(first, "{")) {
      ExprRewriter rw(t, scope);
      return {ToStatement(rw.Range(r))};
    }
    Unsupported("a statement that begins with " + first.text);
  }
  const std::string kw = Lower(first.text);
  if (kw == "set") return RewriteSet(t, r, scope);
  if (kw == "declare") return RewriteDeclare(t, r, scope);
  if (kw == "select") return RewriteSelect(t, r, scope);
  if (kw == "insert") return RewriteInsert(t, r, scope);
  if (kw == "update") return RewriteUpdate(t, r, scope);
  if (kw == "delete") return RewriteDelete(t, r, scope);
  if (kw == "create") {
    if (r.begin + 1 < r.end && IsWord(t[r.begin + 1], "table"))
      return RewriteCreateTable(t, r, scope);
    if (r.begin + 1 < r.end && IsAnyWord(t[r.begin + 1], {"procedure", "proc", "function"}))
      Unsupported("CREATE " + Upper(t[r.begin + 1].text));
    ExprRewriter rw(t, scope);  // index, view, or a statement in SQLite's own words
    return {ToStatement(rw.Range(r))};
  }
  if (kw == "drop") return RewriteDrop(t, r, scope);
  if (kw == "truncate") {
    // Exactly three tokens are accepted, TRUNCATE TABLE and a bare name. SQLite has no TRUNCATE,
    // so "TRUNCATE TABLE Items" becomes "DELETE FROM Items".
    if (r.end - r.begin != 3 || !IsWord(t[r.begin + 1], "table"))
      Unsupported("this TRUNCATE statement");
    ExprRewriter rw(t, scope);
    return {ToStatement(Fragment("DELETE FROM ") + TrimLeft(rw.Range(r.begin + 2, r.end)))};
  }
  if (kw == "alter" || kw == "with") {
    ExprRewriter rw(t, scope);
    return {ToStatement(rw.Range(r))};
  }
  if (kw == "begin" || kw == "commit" || kw == "rollback") return RewriteTransaction(t, r);
  if (kw == "return") return RewriteReturn(t, r, scope, role);
  if (kw == "exec" || kw == "execute") Unsupported("EXEC (SQLite has no stored procedures)");
  // These words are refused by name, because a plan is a plain list of statements without
  // branches, loops or cursors, and the error then says which statement was the trouble.
  if (kw == "if" || kw == "while" || kw == "print" || kw == "raiserror" || kw == "merge" ||
      kw == "goto" || kw == "waitfor" || kw == "use" || kw == "grant" || kw == "deny" ||
      kw == "revoke" || kw == "open" || kw == "fetch" || kw == "close" || kw == "deallocate")
    Unsupported("the statement " + Upper(first.text));
  // Anything else goes to SQLite with its expressions rewritten; a misspelt statement gets
  // the driver's own syntax error, as SQL Server would report it.
  ExprRewriter rw(t, scope);
  return {ToStatement(rw.Range(r))};
}

}  // namespace orv::dialect::sqlite
