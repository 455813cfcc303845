// Running statements on a connection: binding parameters, reading every result, typing
// the values.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/data/column_types.h"
#include "platform/data/connection_impl.h"
#include "platform/data/statement_trace.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/sqlite/native_connection.h"
#include "platform/sqlite/sqlite_support.h"

namespace orv::ado::detail {

using odbc::Check;
using odbc::Handle;
using odbc::Sink;

namespace {

// ---------------------------------------------------------------------------------------
// Reading values

enum class Read { Text, WideText, Binary, Int32, Double, Bit, Timestamp };

struct ColumnPlan {
  Read read = Read::Text;
  // For columns read as text: how the texts are typed afterwards.
  std::optional<ColumnKind> kind;
  // An expression column of a driver that guesses its type from the first row: the guess.
  bool expression = false;
  bool guessed_text = false;
  int32_t ado_type = adVarChar;
  // What the driver describes: the column's SQL type and size (characters of a text,
  // bytes of a binary value; 0 when unknown).
  SQLSMALLINT sql_type = SQL_VARCHAR;
  SQLULEN size = 0;
};

std::string ColumnText(const Handle& st, SQLUSMALLINT col, SQLUSMALLINT field, const Sink& sink) {
  char buf[512] = {0};
  SQLSMALLINT length = 0;
  Check(SQLColAttribute(st.get(), col, field, buf, sizeof buf, &length, nullptr), st, sink,
        "column description");
  return std::string(buf, strnlen(buf, sizeof buf));
}

Date DateOf(const SQL_TIMESTAMP_STRUCT& ts) {
  Date d = Date::FromParts(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second);
  if (ts.fraction != 0 && d.serial >= 0) d.serial += ts.fraction / 1e9 / 86400.0;
  return d;
}

// Reads a character, wide or binary value whole, piece by piece. The first piece is small
// (the driver may pad the whole buffer); when the driver tells the full length, the rest
// comes in one piece of just that size.
void ReadLong(const Handle& st, SQLUSMALLINT col, Read read, const Sink& sink, std::string& bytes,
              ColumnStore& out) {
  const SQLSMALLINT c_type = read == Read::Text       ? SQL_C_CHAR
                             : read == Read::WideText ? SQL_C_WCHAR
                                                      : SQL_C_BINARY;
  // The terminator the driver writes after each piece.
  const size_t terminator = read == Read::Text ? 1 : read == Read::WideText ? 2 : 0;
  alignas(char16_t) char first_piece[256];
  std::vector<char> piece;
  char* buf = first_piece;
  size_t size = sizeof first_piece;
  bytes.clear();
  for (bool first = true;; first = false) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(st.get(), col, c_type, buf, static_cast<SQLLEN>(size), &ind);
    if (rc == SQL_NO_DATA && !first) break;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) Check(rc, st, sink, "reading a value");
    if (ind == SQL_NULL_DATA) {
      out.AppendNull();
      return;
    }
    const size_t room = size - terminator;
    const bool more = ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room;
    size_t got = more ? room : static_cast<size_t>(ind);
    if (read == Read::WideText) got -= got % 2;
    bytes.append(buf, got);
    if (!more) {
      if (rc == SQL_SUCCESS_WITH_INFO) Check(rc, st, sink, "reading a value");
      break;
    }
    // SQL_SUCCESS_WITH_INFO 01004: the rest follows in the next piece.
    size_t next = ind == SQL_NO_TOTAL ? 65536 : static_cast<size_t>(ind) - got + terminator;
    piece.resize(std::max<size_t>(next, 16));
    buf = piece.data();
    size = piece.size();
  }
  if (read == Read::Binary) {
    out.AppendBytes(bytes.data(), bytes.size());
  } else if (read == Read::WideText) {
    std::u16string wide(bytes.size() / 2, u'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
    out.AppendText(odbc::Utf16ToUtf8(wide));
  } else {
    out.AppendText(bytes);
  }
}

Variant ReadCell(const Handle& st, SQLUSMALLINT col, Read read, const Sink& sink) {
  SQLLEN ind = 0;
  switch (read) {
    case Read::Int32: {
      SQLINTEGER v = 0;
      Check(SQLGetData(st.get(), col, SQL_C_SLONG, &v, sizeof v, &ind), st, sink,
            "reading a value");
      if (ind == SQL_NULL_DATA) return Variant::Null();
      return Variant(static_cast<int32_t>(v));
    }
    case Read::Double: {
      double v = 0;
      Check(SQLGetData(st.get(), col, SQL_C_DOUBLE, &v, sizeof v, &ind), st, sink,
            "reading a value");
      if (ind == SQL_NULL_DATA) return Variant::Null();
      return Variant(v);
    }
    case Read::Bit: {
      unsigned char v = 0;
      Check(SQLGetData(st.get(), col, SQL_C_BIT, &v, sizeof v, &ind), st, sink, "reading a value");
      if (ind == SQL_NULL_DATA) return Variant::Null();
      return Variant(v != 0);
    }
    case Read::Timestamp: {
      SQL_TIMESTAMP_STRUCT v{};
      Check(SQLGetData(st.get(), col, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &ind), st, sink,
            "reading a value");
      if (ind == SQL_NULL_DATA) return Variant::Null();
      return Variant(DateOf(v));
    }
    case Read::Text:
    case Read::WideText:
    case Read::Binary:
      break;
  }
  return Variant();  // read by ReadLong
}

// How to read a column whose described type the driver reports faithfully.
ColumnPlan PlanDescribed(SQLSMALLINT sql_type, SQLSMALLINT scale, const std::string& type_name,
                         const odbc::DriverTraits& traits) {
  ColumnPlan p;
  switch (sql_type) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
      p.read = Read::Int32;
      p.ado_type = adInteger;
      break;
    case SQL_BIGINT:
      p.kind = ColumnKind::Integer;  // I4 when every value fits, Double otherwise
      break;
    case SQL_BIT:
      p.read = Read::Bit;
      p.ado_type = adBoolean;
      break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      p.read = Read::Double;
      p.ado_type = adDouble;
      break;
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
      // Read as text so that money keeps every digit.
      const std::string t = LCase(type_name);
      const bool money = t.find("money") != std::string::npos;
      p.kind = (money || scale <= 4) ? ColumnKind::Currency : ColumnKind::Double;
      break;
    }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      p.read = Read::Timestamp;
      p.ado_type = adDBTimeStamp;
      break;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      p.read = traits.wide_texts_as_utf16 ? Read::WideText : Read::Text;
      p.ado_type = adVarWChar;
      break;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      p.read = Read::Binary;
      p.ado_type = 204;  // adVarBinary
      break;
    default:  // texts, and types without a closer match (times, GUIDs): their text
      p.read = Read::Text;
      p.ado_type = adVarChar;
      break;
  }
  return p;
}

// How to read a column of a driver that guesses types from the first row: as text, typed
// afterwards by the declared type of the table column, or by the values of an expression.
ColumnPlan PlanFromText(const std::string& table_name, const std::string& type_name) {
  ColumnPlan p;
  if (!table_name.empty()) {
    p.kind = KindOfDeclaredType(type_name);
  } else {
    p.expression = true;
    const std::string t = LCase(type_name);
    p.guessed_text = t.find("char") != std::string::npos || t.find("text") != std::string::npos;
    p.kind = t.find("blob") != std::string::npos ? ColumnKind::Binary : ColumnKind::Integer;
  }
  if (p.kind == ColumnKind::Binary) p.read = Read::Binary;
  return p;
}

// ---------------------------------------------------------------------------------------
// Fetching in blocks: every column bound to an array of values, many rows per SQLFetch.

// Texts and binary values up to this many characters (bytes) are bound; a longer or
// unbounded column makes the statement fetch row by row with SQLGetData.
constexpr SQLULEN kLongestBoundColumn = 2000;
// The memory of one block's buffers, and the most rows a block holds.
constexpr size_t kBlockBytes = size_t{256} << 10;
constexpr size_t kMostBlockRows = 512;

// True when the statements of this process are to fetch row by row whatever the driver
// supports: the environment variable ORVPAINS_FETCH_ROW_BY_ROW is set to "1". Meant for
// tests and measurements, which run the same results through both ways of fetching.
bool RowByRowForced() {
  const char* v = std::getenv("ORVPAINS_FETCH_ROW_BY_ROW");
  return v && v[0] == '1' && v[1] == '\0';
}

bool IsLongType(SQLSMALLINT sql_type) {
  return sql_type == SQL_LONGVARCHAR || sql_type == SQL_WLONGVARCHAR ||
         sql_type == SQL_LONGVARBINARY;
}

struct BoundColumn {
  SQLSMALLINT c_type = SQL_C_CHAR;
  size_t width = 0;  // bytes of one row's value, a text's terminator included
  std::vector<char> values;
  std::vector<SQLLEN> lengths;
};

// The binding of one column for a block, or nothing when the column is long or of
// unknown size.
std::optional<BoundColumn> BindingFor(const ColumnPlan& p) {
  BoundColumn b;
  switch (p.read) {
    case Read::Int32:
      b.c_type = SQL_C_SLONG;
      b.width = sizeof(SQLINTEGER);
      return b;
    case Read::Double:
      b.c_type = SQL_C_DOUBLE;
      b.width = sizeof(double);
      return b;
    case Read::Bit:
      b.c_type = SQL_C_BIT;
      b.width = 1;
      return b;
    case Read::Timestamp:
      b.c_type = SQL_C_TYPE_TIMESTAMP;
      b.width = sizeof(SQL_TIMESTAMP_STRUCT);
      return b;
    case Read::Text:
    case Read::WideText:
    case Read::Binary:
      break;
  }
  if (IsLongType(p.sql_type) || p.size == 0 || p.size > kLongestBoundColumn) return std::nullopt;
  if (p.read == Read::Text) {
    // A character may take four bytes of UTF-8; a number's text may be longer than the
    // size described (a database without fixed types), so there is room for one.
    b.c_type = SQL_C_CHAR;
    b.width = std::max<size_t>(p.size * 4, 64) + 1;
  } else if (p.read == Read::WideText) {
    b.c_type = SQL_C_WCHAR;
    b.width = (p.size * 2 + 1) * 2;  // UTF-16 units, surrogate pairs, the terminator
  } else {
    b.c_type = SQL_C_BINARY;
    b.width = p.size;
  }
  return b;
}

// Whether a statement may run a second time to give its rows again, on a data source
// that gives one result per statement: a query that begins with SELECT (a text that
// begins otherwise may change data as it returns rows). Where a statement may give
// several results, a batch that begins with SELECT may go on to change data, so its rows
// are fetched row by row.
bool IsPlainQuery(std::string_view sql) {
  const std::optional<std::string_view> word = LeadingWord(sql);
  return word && EqualsNoCase(*word, "select");
}

// Binds every column to arrays of `rows` values and asks the driver for blocks of that
// many rows. False, with nothing bound, when the driver does not take (or does not keep)
// the block size.
bool StartBlocks(const Handle& st, std::vector<BoundColumn>& bound, size_t rows, SQLULEN& fetched,
                 std::vector<SQLUSMALLINT>& status, const Sink& sink) {
  if (!SQL_SUCCEEDED(SQLSetStmtAttr(st.get(), SQL_ATTR_ROW_ARRAY_SIZE,
                                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0))) {
    return false;
  }
  SQLULEN kept = 0;
  if (!SQL_SUCCEEDED(SQLGetStmtAttr(st.get(), SQL_ATTR_ROW_ARRAY_SIZE, &kept, 0, nullptr)) ||
      kept != rows) {
    SQLSetStmtAttr(st.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
    return false;
  }
  status.assign(rows, SQL_ROW_NOROW);
  Check(SQLSetStmtAttr(st.get(), SQL_ATTR_ROW_BIND_TYPE,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_BIND_BY_COLUMN)), 0),
        st, sink, "setting the column-wise binding");
  Check(SQLSetStmtAttr(st.get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), st, sink,
        "setting the fetched-rows counter");
  Check(SQLSetStmtAttr(st.get(), SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), st, sink,
        "setting the row status array");
  for (size_t c = 0; c < bound.size(); ++c) {
    BoundColumn& b = bound[c];
    b.values.assign(b.width * rows, 0);
    b.lengths.assign(rows, 0);
    Check(SQLBindCol(st.get(), static_cast<SQLUSMALLINT>(c + 1), b.c_type, b.values.data(),
                     static_cast<SQLLEN>(b.width), b.lengths.data()),
          st, sink, "binding a result column");
  }
  return true;
}

// Appends the value of row `row` of a block to `out`; false when the driver cut it to
// the buffer (the full value is longer than the binding holds).
bool TakeBound(const BoundColumn& b, size_t row, ColumnStore& out) {
  const SQLLEN length = b.lengths[row];
  if (length == SQL_NULL_DATA) {
    out.AppendNull();
    return true;
  }
  const char* v = b.values.data() + row * b.width;
  switch (b.c_type) {
    case SQL_C_SLONG: {
      SQLINTEGER x;
      std::memcpy(&x, v, sizeof x);
      out.AppendFixed(VarType::I4, static_cast<int32_t>(x));
      return true;
    }
    case SQL_C_DOUBLE: {
      double x;
      std::memcpy(&x, v, sizeof x);
      out.Append(Variant(x));
      return true;
    }
    case SQL_C_BIT:
      out.Append(Variant(v[0] != 0));
      return true;
    case SQL_C_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, v, sizeof ts);
      out.Append(Variant(DateOf(ts)));
      return true;
    }
    default:
      break;
  }
  const size_t terminator = b.c_type == SQL_C_CHAR ? 1 : b.c_type == SQL_C_WCHAR ? 2 : 0;
  if (length == SQL_NO_TOTAL || static_cast<size_t>(length) + terminator > b.width) return false;
  const auto n = static_cast<size_t>(length);
  if (b.c_type == SQL_C_CHAR) {
    out.AppendText(std::string_view(v, n));
  } else if (b.c_type == SQL_C_WCHAR) {
    std::u16string wide(n / 2, u'\0');
    std::memcpy(wide.data(), v, wide.size() * 2);
    out.AppendText(odbc::Utf16ToUtf8(wide));
  } else {
    out.AppendBytes(v, n);
  }
  return true;
}

// `watched`: the first-row record of the database's extension before the statement ran
// (see FirstRowStorageClasses), or nothing. `may_block`: whether the rows may come in
// blocks; when a block cuts a value, `cut` is set and the rows read are not complete (the
// caller runs the statement again row by row).
RowSet FetchAll(const Handle& st, SQLSMALLINT column_count, const Sink& sink,
                const odbc::DriverTraits& traits, std::string_view result_kinds,
                std::optional<uint64_t> watched, bool may_block, bool& cut) {
  RowSet rs;
  std::vector<ColumnPlan> plans;
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(column_count); ++c) {
    std::vector<char> name(256);
    SQLSMALLINT name_length = 0, sql_type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    Check(SQLDescribeCol(st.get(), c, reinterpret_cast<SQLCHAR*>(name.data()),
                         static_cast<SQLSMALLINT>(name.size()), &name_length, &sql_type, &size,
                         &scale, &nullable),
          st, sink, "column description");
    if (static_cast<size_t>(name_length) >= name.size()) {
      name.resize(static_cast<size_t>(name_length) + 1);
      Check(SQLDescribeCol(st.get(), c, reinterpret_cast<SQLCHAR*>(name.data()),
                           static_cast<SQLSMALLINT>(name.size()), &name_length, &sql_type, &size,
                           &scale, &nullable),
            st, sink, "column description");
    }
    const std::string type_name = ColumnText(st, c, SQL_DESC_TYPE_NAME, sink);
    ColumnPlan plan = traits.column_types_from_first_row
                          ? PlanFromText(ColumnText(st, c, SQL_DESC_TABLE_NAME, sink), type_name)
                          : PlanDescribed(sql_type, scale, type_name, traits);
    plan.sql_type = sql_type;
    plan.size = size;
    rs.columns.push_back(
        {std::string(name.data(), strnlen(name.data(), name.size())), plan.ado_type});
    plans.push_back(plan);
  }

  rs.data.resize(plans.size());
  // The storage classes of the first row, where the extension recorded them: the driver
  // describes an expression by its first value only when it reads the whole result at
  // once, and as varchar when it streams.
  auto note_first_row = [&] {
    if (!watched) return;
    uint64_t serial = 0;
    std::vector<int> classes(plans.size());
    if (FirstRowStorageClasses(serial, classes) && serial != *watched &&
        classes.size() == plans.size()) {
      for (size_t c = 0; c < plans.size(); ++c)
        if (plans[c].expression) plans[c].guessed_text = classes[c] == 3;  // SQLITE_TEXT
    }
  };

  // In blocks when every column has a bounded size and the driver takes the block size.
  std::vector<BoundColumn> bound;
  size_t row_bytes = 0;
  bool block = may_block && !RowByRowForced();
  for (size_t c = 0; block && c < plans.size(); ++c) {
    std::optional<BoundColumn> b = BindingFor(plans[c]);
    if (!b) block = false;
    if (b) {
      row_bytes += b->width + sizeof(SQLLEN);
      bound.push_back(std::move(*b));
    }
  }
  SQLULEN fetched = 0;
  std::vector<SQLUSMALLINT> status;
  const size_t block_rows =
      std::clamp<size_t>(kBlockBytes / std::max<size_t>(row_bytes, 1), 1, kMostBlockRows);
  if (block) block = block_rows > 1 && StartBlocks(st, bound, block_rows, fetched, status, sink);
  for (bool first = block;; first = false) {
    if (!block) break;
    SQLRETURN rc = SQLFetch(st.get());
    if (rc == SQL_NO_DATA) break;
    if (rc == SQL_SUCCESS_WITH_INFO) {
      // A row that failed fails the statement, as an error of the fetch would.
      for (SQLULEN r = 0; r < fetched; ++r)
        if (status[r] == SQL_ROW_ERROR) rc = SQL_ERROR;
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) Check(rc, st, sink, "fetching rows");
    if (first) note_first_row();
    for (SQLULEN r = 0; r < fetched; ++r) {
      if (status[r] == SQL_ROW_NOROW || status[r] == SQL_ROW_DELETED) continue;
      for (size_t c = 0; c < bound.size(); ++c) {
        if (!TakeBound(bound[c], r, rs.data[c])) {
          cut = true;  // the cut's warning goes with the rows: the query runs again
          return rs;
        }
      }
    }
    // The block's warnings, once its values are known to be whole.
    if (rc == SQL_SUCCESS_WITH_INFO) Check(rc, st, sink, "fetching rows");
  }

  std::string bytes;  // one buffer for every long value
  for (bool first = true;; first = false) {
    if (block) break;
    SQLRETURN rc = Check(SQLFetch(st.get()), st, sink, "fetching a row");
    if (rc == SQL_NO_DATA) break;
    if (first) note_first_row();
    for (size_t c = 0; c < plans.size(); ++c) {
      const auto col = static_cast<SQLUSMALLINT>(c + 1);
      const Read read = plans[c].read;
      if (read == Read::Text || read == Read::WideText || read == Read::Binary) {
        ReadLong(st, col, read, sink, bytes, rs.data[c]);
      } else {
        rs.data[c].Append(ReadCell(st, col, read, sink));
      }
    }
  }

  for (size_t c = 0; c < plans.size(); ++c) {
    const ColumnPlan& p = plans[c];
    if (!p.kind) continue;
    ColumnKind kind = *p.kind;
    if (p.expression && kind != ColumnKind::Binary) {
      // The driver's guess stands for the first row's value only: a text there means a
      // text column. Otherwise the texts themselves decide, taking as numbers only texts
      // in the database's own rendering of numbers: a later row's text "001" or "1.50"
      // is a text, and keeps the whole column text.
      const bool first_known = !rs.data[c].empty() && !rs.data[c].IsNull(0);
      kind = KindOfExpression(first_known && p.guessed_text, result_kinds, c);
    }
    rs.columns[c].type = TypeTextColumn(rs.data[c], kind);
  }
  return rs;
}

// ---------------------------------------------------------------------------------------
// Binding parameters

struct Buffer {
  std::vector<unsigned char> data;
  SQLLEN ind = 0;
  SQLSMALLINT c_type = SQL_C_CHAR;
};

SQL_TIMESTAMP_STRUCT TimestampOf(const Date& d) {
  int y, m, day, h, mi, s;
  d.ToParts(y, m, day, h, mi, s);
  SQL_TIMESTAMP_STRUCT ts{};
  ts.year = static_cast<SQLSMALLINT>(y);
  ts.month = static_cast<SQLUSMALLINT>(m);
  ts.day = static_cast<SQLUSMALLINT>(day);
  ts.hour = static_cast<SQLUSMALLINT>(h);
  ts.minute = static_cast<SQLUSMALLINT>(mi);
  ts.second = static_cast<SQLUSMALLINT>(s);
  return ts;
}

template <class T>
void Put(Buffer& b, const T& v) {
  b.data.resize(sizeof(T));
  std::memcpy(b.data.data(), &v, sizeof(T));
  b.ind = sizeof(T);
}

}  // namespace

std::string DateText(const Date& d) {
  int y, m, day, h, mi, s;
  d.ToParts(y, m, day, h, mi, s);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, day, h, mi, s);
  return buf;
}

bool IsTextType(int32_t type) {
  return type == adVarChar || type == adVarWChar || type == 129 /*adChar*/ ||
         type == 130 /*adWChar*/ || type == 201 /*adLongVarChar*/ || type == 203;
}

int32_t EffectiveType(const Parameter& p) {
  switch (p.Type()) {
    case adInteger:
    case adSmallInt:
    case adDouble:
    case adCurrency:
    case adBoolean:
    case adDBTimeStamp:
      return p.Type();
    default:
      break;
  }
  if (IsTextType(p.Type())) return p.Type();
  switch (p.Value().type()) {
    case VarType::I2:
    case VarType::I4:
    case VarType::UI1:
      return adInteger;
    case VarType::R4:
    case VarType::R8:
      return adDouble;
    case VarType::Currency:
      return adCurrency;
    case VarType::Bool:
      return adBoolean;
    case VarType::Date:
      return adDBTimeStamp;
    default:
      return adVarChar;
  }
}

void RequireFittingText(const Parameter& p, int32_t position, const std::string& text,
                        const Sink& sink) {
  if (p.Size() > 0 && IsTextType(p.Type()) &&
      odbc::Utf8Length(text) > static_cast<size_t>(p.Size())) {
    odbc::RaiseLayerError(sink, adErrParameterTooLong,
                          "Parameter " + std::to_string(position) +
                              (p.Name().empty() ? std::string() : " (" + p.Name() + ")") + " is " +
                              std::to_string(odbc::Utf8Length(text)) +
                              " characters long; its size is " + std::to_string(p.Size()) + ".");
  }
}

namespace {

void Bind(const Handle& st, SQLUSMALLINT pos, const Binding& b, Buffer& buf, const Sink& sink,
          const odbc::DriverTraits& traits) {
  const Parameter& p = *b.param;
  const int32_t dir = b.use_direction ? p.Direction() : adParamInput;
  const bool input = dir == adParamInput || dir == adParamInputOutput;
  const bool output = dir != adParamInput;
  const SQLSMALLINT io = dir == adParamInput         ? SQL_PARAM_INPUT
                         : dir == adParamInputOutput ? SQL_PARAM_INPUT_OUTPUT
                                                     : SQL_PARAM_OUTPUT;
  const Variant& value = p.Value();
  const bool null = !input || value.is_null() || value.is_empty();
  const int32_t type = EffectiveType(p);
  SQLSMALLINT sql_type = SQL_VARCHAR;
  SQLULEN column_size = 0;
  SQLSMALLINT digits = 0;

  switch (type) {
    case adInteger:
      buf.c_type = SQL_C_SLONG;
      sql_type = SQL_INTEGER;
      Put<SQLINTEGER>(buf, null ? 0 : value.to_i4());
      break;
    case adSmallInt:
      buf.c_type = SQL_C_SSHORT;
      sql_type = SQL_SMALLINT;
      Put<SQLSMALLINT>(buf, null ? 0 : value.to_i2());
      break;
    case adDouble:
    case adCurrency:
      buf.c_type = SQL_C_DOUBLE;
      sql_type = SQL_DOUBLE;
      Put<double>(buf, null ? 0.0 : value.to_r8());
      break;
    case adBoolean:
      buf.c_type = SQL_C_BIT;
      sql_type = SQL_BIT;
      Put<unsigned char>(buf, null ? 0 : (value.to_bool() ? 1 : 0));
      break;
    case adDBTimeStamp:
      if (traits.dates_bound_as_text) {
        // One canonical text, the form in which dates are stored and compared.
        std::string text = null ? std::string() : DateText(value.to_date());
        buf.c_type = SQL_C_CHAR;
        sql_type = SQL_VARCHAR;
        column_size = 19;
        buf.data.assign(text.begin(), text.end());
        buf.data.resize(32, 0);
        buf.ind = static_cast<SQLLEN>(text.size());
      } else {
        buf.c_type = SQL_C_TYPE_TIMESTAMP;
        sql_type = SQL_TYPE_TIMESTAMP;
        column_size = 23;
        digits = 3;
        Put(buf, null ? SQL_TIMESTAMP_STRUCT{} : TimestampOf(value.to_date()));
      }
      break;
    default: {
      std::string text = null ? std::string() : value.to_string();
      if (input && !null) RequireFittingText(p, b.position, text, sink);
      const size_t chars =
          std::max<size_t>({odbc::Utf8Length(text), static_cast<size_t>(std::max(p.Size(), 0)), 1});
      const bool wide = traits.wide_texts_as_utf16 &&
                        (p.Type() == adVarWChar || p.Type() == 130 || p.Type() == 203);
      if (wide) {
        std::u16string w = odbc::Utf8ToUtf16(text);
        buf.c_type = SQL_C_WCHAR;
        sql_type = chars > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        column_size = chars;
        size_t room = output ? (chars + 1) * 2 * 2 : (w.size() + 1) * 2;
        buf.data.assign(std::max(room, (w.size() + 1) * 2), 0);
        std::memcpy(buf.data.data(), w.data(), w.size() * 2);
        buf.ind = static_cast<SQLLEN>(w.size() * 2);
      } else {
        buf.c_type = SQL_C_CHAR;
        sql_type = chars > 8000 ? SQL_LONGVARCHAR : SQL_VARCHAR;
        column_size = std::max(chars, text.size());
        size_t room = output ? chars * 4 + 1 : text.size() + 1;
        buf.data.assign(std::max(room, text.size() + 1), 0);
        std::memcpy(buf.data.data(), text.data(), text.size());
        buf.ind = static_cast<SQLLEN>(text.size());
      }
      break;
    }
  }
  if (null) buf.ind = SQL_NULL_DATA;
  Check(SQLBindParameter(st.get(), pos, io, buf.c_type, sql_type, column_size, digits,
                         buf.data.data(), static_cast<SQLLEN>(buf.data.size()), &buf.ind),
        st, sink, "binding a parameter");
}

Variant ConvertTo(const Variant& v, int32_t type) {
  if (v.is_null() || v.is_empty()) return Variant::Null();
  switch (type) {
    case adInteger:
      return v.to_i4();
    case adSmallInt:
      return v.to_i2();
    case adDouble:
      return v.to_r8();
    case adCurrency:
      return v.to_currency();
    case adBoolean:
      return v.to_bool();
    case adDBTimeStamp:
      return v.to_date();
    default:
      return IsTextType(type) ? Variant(v.to_string()) : v;
  }
}

Variant ReadOutput(const Buffer& buf, int32_t type) {
  if (buf.ind == SQL_NULL_DATA) return Variant::Null();
  const unsigned char* d = buf.data.data();
  switch (buf.c_type) {
    case SQL_C_SLONG: {
      SQLINTEGER v;
      std::memcpy(&v, d, sizeof v);
      return ConvertTo(static_cast<int32_t>(v), type);
    }
    case SQL_C_SSHORT: {
      SQLSMALLINT v;
      std::memcpy(&v, d, sizeof v);
      return ConvertTo(static_cast<int16_t>(v), type);
    }
    case SQL_C_DOUBLE: {
      double v;
      std::memcpy(&v, d, sizeof v);
      return ConvertTo(v, type);
    }
    case SQL_C_BIT:
      return ConvertTo(d[0] != 0, type);
    case SQL_C_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT v;
      std::memcpy(&v, d, sizeof v);
      return DateOf(v);
    }
    case SQL_C_WCHAR: {
      size_t bytes = std::min(static_cast<size_t>(buf.ind), buf.data.size() - 2);
      std::u16string w(bytes / 2, u'\0');
      std::memcpy(w.data(), d, w.size() * 2);
      return ConvertTo(odbc::Utf16ToUtf8(w), type);
    }
    default: {
      size_t bytes = std::min(static_cast<size_t>(buf.ind), buf.data.size() - 1);
      return ConvertTo(std::string(reinterpret_cast<const char*>(d), bytes), type);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

void RecordRaised(Errors& errors, const ComError& e) {
  if (errors.Count() > 0) return;
  errors.Append(std::make_shared<Error>(e.number(), e.source(), e.description(), 0, ""));
}

void RequireOpen(Connection* cn) {
  if (cn && cn->State() == adStateOpen) return;
  odbc::Sink sink{cn ? &cn->GetErrors() : nullptr, nullptr, nullptr};
  odbc::RaiseLayerError(sink, adErrInvalidConnection,
                        "The connection cannot be used to perform this operation. It is either "
                        "closed or invalid in this context.");
}

bool IsBlank(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

std::optional<std::string_view> LeadingWord(std::string_view sql) {
  size_t i = 0;
  const size_t n = sql.size();
  for (;;) {
    while (i < n &&
           (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n' || sql[i] == '('))
      ++i;
    if (sql.substr(i, 2) == "--") {
      while (i < n && sql[i] != '\n') ++i;
    } else if (sql.substr(i, 2) == "/*") {
      const size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) return std::nullopt;
      i = end + 2;
    } else {
      break;
    }
  }
  size_t end = i;
  while (end < n && ((sql[end] >= 'A' && sql[end] <= 'Z') || (sql[end] >= 'a' && sql[end] <= 'z') ||
                     (sql[end] >= '0' && sql[end] <= '9') || sql[end] == '_'))
    ++end;
  return sql.substr(i, end - i);
}

void RaiseNoCommandText(Connection& cn) {
  odbc::RaiseLayerError(cn.impl().sink(&cn.GetErrors()), adErrNoCommandText,
                        "Command text was not set for the command object.");
}

namespace {

std::optional<RowSet> Execute(Connection& cn, std::string_view sql,
                              const std::vector<Binding>& bindings, int32_t timeout,
                              std::string_view result_kinds, bool may_block = true) {
  Connection::Impl& im = cn.impl();
  const Sink sink = im.sink(&cn.GetErrors());
  Handle st = odbc::Allocate(SQL_HANDLE_STMT, &im.dbc, sink);
  Check(SQLSetStmtAttr(st.get(), SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(timeout, 0))), 0),
        st, sink, "setting the query time-out");

  std::deque<Buffer> buffers;  // stable addresses for the driver
  for (size_t i = 0; i < bindings.size(); ++i) {
    buffers.emplace_back();
    Bind(st, static_cast<SQLUSMALLINT>(i + 1), bindings[i], buffers.back(), sink, im.traits);
  }

  std::optional<uint64_t> watched;
  if (im.traits.column_types_from_first_row) {
    uint64_t serial = 0;
    std::vector<int> classes;
    if (FirstRowStorageClasses(serial, classes)) watched = serial;
  }
  std::string text(sql);
  SQLRETURN rc = Check(SQLExecDirect(st.get(), reinterpret_cast<SQLCHAR*>(text.data()),
                                     static_cast<SQLINTEGER>(text.size())),
                       st, sink, "running a statement");
  std::optional<RowSet> last;
  for (;;) {
    if (rc != SQL_NO_DATA) {
      SQLSMALLINT columns = 0;
      Check(SQLNumResultCols(st.get(), &columns), st, sink, "describing a result");
      bool cut = false;
      if (columns > 0) {
        // Only a plain query may run again when a block cut a value.
        last = FetchAll(st, columns, sink, im.traits, result_kinds, watched,
                        may_block && im.one_result_per_statement && IsPlainQuery(sql), cut);
      }
      if (cut) {
        // A value longer than its column's described size: the rows read so far go, and
        // the query runs again, row by row.
        st.reset();
        return Execute(cn, sql, bindings, timeout, result_kinds, false);
      }
    }
    // Row counts and further results of a batch; output parameters arrive after the last.
    rc = Check(SQLMoreResults(st.get()), st, sink, "reading the next result");
    if (rc == SQL_NO_DATA) break;
  }

  for (size_t i = 0; i < bindings.size(); ++i) {
    Parameter& p = *bindings[i].param;
    if (bindings[i].use_direction && p.Direction() != adParamInput)
      p.SetValue(ReadOutput(buffers[i], p.Type()));
  }
  return last;
}

}  // namespace

std::optional<RowSet> RunStatement(Connection& cn, std::string_view sql,
                                   const std::vector<Binding>& bindings, int32_t timeout,
                                   std::string_view result_kinds) {
  StatementTrace trace(sql);
  trace.SetQueryTimeout(std::max(timeout, 0));
  std::optional<RowSet> last;
  if (cn.impl().native) {
    last = RunNativeStatement(cn, sql, bindings, timeout, result_kinds);
    trace.Done();
    return last;
  }
  bool inputs_only = true;
  for (const Binding& b : bindings)
    if (b.use_direction && b.param->Direction() != adParamInput) inputs_only = false;
  std::optional<std::string> streamed;
  if (cn.impl().traits.streams_only_without_parameters && !bindings.empty() && inputs_only)
    streamed = WithParameterCalls(sql, bindings.size());
  if (streamed) {
    // The values go to the database first, bound as they would be to the "?"; the
    // query itself then has no parameters, so that its rows are streamed.
    std::string hand_over = "select orv_set_params(";
    for (size_t i = 0; i < bindings.size(); ++i) hand_over += i ? ", ?" : "?";
    hand_over += ")";
    Execute(cn, hand_over, bindings, timeout, {});
    last = Execute(cn, *streamed, {}, timeout, result_kinds);
  } else {
    last = Execute(cn, sql, bindings, timeout, result_kinds);
  }
  trace.Done();
  return last;
}

namespace {

std::shared_ptr<Recordset> ToRecordset(std::optional<RowSet> rows, const Connection& cn) {
  if (!rows) return nullptr;
  auto rs = std::make_shared<Recordset>();
  rs->SetCursorLocation(cn.CursorLocation());
  rs->LoadColumns(std::move(rows->columns), std::move(rows->data));
  return rs;
}

std::vector<Binding> BindingsFor(Connection& cn, const dialect::Statement& s,
                                 const std::vector<std::shared_ptr<Parameter>>& params,
                                 bool use_direction) {
  std::vector<Binding> out;
  for (int index : s.param_indices) {
    if (index < 0 || static_cast<size_t>(index) >= params.size()) {
      odbc::RaiseLayerError(cn.impl().sink(&cn.GetErrors()), adErrInvalidArgument,
                            "The statement has more \"?\" placeholders than the command has "
                            "parameters (" +
                                std::to_string(params.size()) + ").");
    }
    out.push_back({params[static_cast<size_t>(index)].get(), index + 1, use_direction});
  }
  return out;
}

// The bare name of a procedure: "[dbo].[sp_X]" -> "sp_X".
std::string BareName(std::string_view name) {
  std::string_view last = name;
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) last = name.substr(dot + 1);
  std::string out;
  for (char c : last)
    if (c != '[' && c != ']' && c != '"') out.push_back(c);
  return out;
}

bool IsProcedureName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '[' || c == ']' || c == '@' || c == '#' ||
                    c == '$' || static_cast<unsigned char>(c) >= 0x80;
    if (!ok) return false;
  }
  return true;
}

// With ORVPAINS_TSQL_LOG set, every batch is appended to that file as its caller wrote it,
// before any dialect rewrites it, as "<bytes>\n<text>\n" (the T-SQL syntax check of the
// tests reads it: tests/tsql). One write per batch, so threads do not mix their texts.
void AppendToTsqlLog(std::string_view sql) {
  static const char* const file = std::getenv("ORVPAINS_TSQL_LOG");
  if (!file || !*file) return;
  const std::string record = std::to_string(sql.size()) + "\n" + std::string(sql) + "\n";
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, record.data(), record.size());
  ::close(fd);
}

}  // namespace

std::shared_ptr<Recordset> RunBatch(Connection& cn, std::string_view sql,
                                    const std::vector<std::shared_ptr<Parameter>>& params,
                                    int32_t timeout) {
  AppendToTsqlLog(sql);
  Connection::Impl& im = cn.impl();
  const bool emulated = im.dialect->EmulatesProcedures();
  const dialect::Schema schema = emulated ? SchemaOf(cn) : dialect::Schema{};
  dialect::Plan plan = im.dialect->PrepareBatch(sql, static_cast<int>(params.size()), schema);
  if (plan.changes_schema) ForgetSchema(cn);
  std::optional<RowSet> last;
  for (const auto& s : plan.statements) {
    if (IsBlank(s.sql)) continue;  // never hand an empty statement to the driver
    auto rows =
        RunStatement(cn, s.sql, BindingsFor(cn, s, params, !emulated), timeout, s.result_kinds);
    if (rows) last = std::move(rows);
    if (emulated) AfterSqliteStatement(cn, s, timeout);
  }
  return ToRecordset(std::move(last), cn);
}

std::shared_ptr<Recordset> RunProcedure(Connection& cn, std::string_view name_text,
                                        const std::vector<std::shared_ptr<Parameter>>& params,
                                        int32_t timeout) {
  Connection::Impl& im = cn.impl();
  const Sink sink = im.sink(&cn.GetErrors());
  const std::string name = TrimSpaces(name_text);
  if (!IsProcedureName(name)) {
    odbc::RaiseLayerError(sink, adErrErrorsInCommand,
                          "The stored procedure name is not a valid name.");
  }
  for (size_t i = 1; i < params.size(); ++i) {
    if (params[i]->Direction() == adParamReturnValue) {
      odbc::RaiseLayerError(sink, adErrInvalidArgument,
                            "A return-value parameter must be the first parameter.");
    }
  }
  const bool has_return = !params.empty() && params[0]->Direction() == adParamReturnValue;

  if (!im.dialect->EmulatesProcedures()) {
    std::string call = has_return ? "{? = call " : "{call ";
    call += name;
    const size_t args = params.size() - (has_return ? 1 : 0);
    if (args > 0) {
      call += "(";
      for (size_t i = 0; i < args; ++i) call += i ? ",?" : "?";
      call += ")";
    }
    call += "}";
    std::vector<Binding> bindings;
    for (size_t i = 0; i < params.size(); ++i)
      bindings.push_back({params[i].get(), static_cast<int32_t>(i + 1), true});
    return ToRecordset(RunStatement(cn, call, bindings, timeout), cn);
  }

  // Emulated: the definition is a row of the procedure table.
  const std::string lookup = "select FName, FParams, FBody from " +
                             std::string(im.dialect->ProcedureTable()) +
                             " where upper(FName) = upper(?)";
  const std::string bare = BareName(name);
  Parameter name_param("", adVarChar, adParamInput, 0, Variant(bare));
  std::optional<RowSet> found = RunStatement(cn, lookup, {{&name_param, 1, false}}, timeout);
  if (!found || found->RowTotal() == 0) {
    odbc::RaiseLayerError(sink, adErrErrorsInCommand,
                          "Could not find stored procedure '" + bare + "'.");
  }
  const std::vector<std::vector<Variant>> found_rows = found->Rows();
  const std::vector<Variant>* row = &found_rows.front();
  for (const auto& r : found_rows)
    if (r[0].is_string() && *r[0].get_if<std::string>() == bare) row = &r;
  auto text = [](const Variant& v) { return v.is_null() ? std::string() : v.to_string(); };
  dialect::ProcedureDefinition def{text((*row)[0]), text((*row)[1]), text((*row)[2])};
  std::vector<dialect::ProcedureArg> args;
  for (const auto& p : params) args.push_back({p->Direction()});
  dialect::Plan plan = im.dialect->PrepareProcedureCall(def, args);

  size_t outputs = 0;
  for (const auto& p : params)
    if (p->Direction() != adParamInput) ++outputs;
  // With outputs, the plan's last statement answers them; the rows before it are the
  // procedure's own.
  std::optional<RowSet> result, answer;
  for (size_t i = 0; i < plan.statements.size(); ++i) {
    const auto& s = plan.statements[i];
    if (IsBlank(s.sql)) continue;
    auto rows = RunStatement(cn, s.sql, BindingsFor(cn, s, params, false), timeout);
    if (outputs > 0 && i + 1 == plan.statements.size()) {
      answer = std::move(rows);
    } else if (rows) {
      result = std::move(rows);
    }
  }
  if (outputs > 0) {
    if (!answer || answer->RowTotal() == 0 || answer->columns.size() < outputs) {
      odbc::RaiseLayerError(
          sink, err::kDataAccess,
          "The stored procedure '" + bare + "' did not return its output values.");
    }
    size_t column = 0;
    for (const auto& p : params) {
      if (p->Direction() == adParamInput) continue;
      p->SetValue(ConvertTo(answer->data[column++].Get(0), p->Type()));
    }
  }
  return ToRecordset(std::move(result), cn);
}

}  // namespace orv::ado::detail
