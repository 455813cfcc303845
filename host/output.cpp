#include "host/output.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "host/json.h"
#include "host/text_width.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/collection.h"

namespace orvhost {

namespace {

using orv::Variant;
using orv::VarType;

// Decides right alignment and zero padding in tables. A Boolean is not a number here, so one in a
// column makes the whole column left-aligned.
bool IsNumber(const Variant& v) {
  switch (v.type()) {
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::Currency:
    case VarType::UI1:
      return true;
    default:
      return false;
  }
}

// Two upper-case digits per byte: the bytes 10 and 255 give "0x0AFF", and an empty array gives
// just "0x".
std::string HexBytes(const Variant::Bytes& bytes) {
  std::string s = "0x";
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    s += buf;
  }
  return s;
}

// Text of one table cell: the scalar text made visible, or a short note for objects.
std::string TableCell(const Variant& v) {
  if (v.is_object()) {
    orv::ObjectRef o = v.to_object();
    if (!o) return "Nothing";
    // A recordset inside a cell shows only its row count, since its rows would not fit on one
    // line.
    if (auto rs = orv::As<orv::ado::Recordset>(o)) {
      return "<Recordset: " + std::to_string(rs->RowTotal()) + " rows>";
    }
    return "<" + o->type_name() + ">";
  }
  // Control characters become visible escapes here, so a line break inside a text cannot split the
  // table row.
  return VisibleText(ScalarText(v, "NULL"));
}

// Lays out cells that are already text. `right` must have an entry for each header column, as it
// is indexed unchecked. Cells beyond the header's count are dropped, and missing ones in a short
// row print as blanks.
void WriteTable(std::ostream& out, const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right) {
  // Widths are measured once per cell: the table of a large result is mostly this loop.
  std::vector<size_t> width(header.size());
  std::vector<std::vector<size_t>> cell_width(rows.size());
  for (size_t c = 0; c < header.size(); ++c) width[c] = DisplayWidth(header[c]);
  for (size_t r = 0; r < rows.size(); ++r) {
    cell_width[r].resize(width.size(), 0);
    for (size_t c = 0; c < rows[r].size() && c < width.size(); ++c) {
      cell_width[r][c] = DisplayWidth(rows[r][c]);
      width[c] = std::max(width[c], cell_width[r][c]);
    }
  }
  std::string s;
  auto line = [&](const std::vector<std::string>& cells, auto&& width_of) {
    for (size_t c = 0; c < width.size(); ++c) {
      if (c) s += " | ";
      static const std::string kNone;
      const std::string& cell = c < cells.size() ? cells[c] : kNone;
      // The min keeps the unsigned subtraction from wrapping round to a huge pad.
      size_t pad = width[c] - std::min(width[c], width_of(c));
      // The last left-aligned column gets no trailing blanks.
      if (right[c]) s.append(pad, ' ');
      s += cell;
      if (!right[c] && c + 1 < width.size()) s.append(pad, ' ');
    }
    s += '\n';
  };
  line(header, [&](size_t c) { return DisplayWidth(header[c]); });
  for (size_t c = 0; c < width.size(); ++c) {
    // Three characters wide like " | ", so the crosses stand under the bars.
    if (c) s += "-+-";
    s.append(width[c], '-');
  }
  s += '\n';
  for (size_t r = 0; r < rows.size(); ++r) {
    line(rows[r], [&](size_t c) { return cell_width[r][c]; });
    if (s.size() > (1u << 16)) {
      out << s;
      s.clear();
    }
  }
  out << s;
}

void AppendNumber(std::string& out, const Variant& v) {
  if (v.type() == VarType::R8 || v.type() == VarType::R4) {
    double d = v.to_r8();
    // JSON has no spelling for these values. Only the two floating types can hold them, so the
    // other number types skip the test.
    if (std::isnan(d) || std::isinf(d)) {
      out += "null";
      return;
    }
  }
  out += v.to_string();
}

// Writes the text in either case; a null `not_utf8` just means that the caller does not count.
void Quote(std::string& out, std::string_view text, size_t* not_utf8) {
  if (!WriteJsonString(out, text) && not_utf8) ++*not_utf8;
}

// Writes the text gathered in `s` to `out` once it holds a block's worth; false once the
// stream has failed (a closed pipe, a full disk), when the caller stops writing.
bool Drain(std::ostream& out, std::string& s, bool all = false) {
  // Even when nothing is written yet the stream's state is returned, so an earlier failure still
  // stops the caller.
  if (!all && s.size() < (1u << 16)) return static_cast<bool>(out);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  s.clear();
  return static_cast<bool>(out);
}

// The JSON array of the recordset's rows. With `out`, the text goes there block by block
// as the rows are read; without, it all stays in `s`.
void AppendRecordsetJson(std::string& s, const orv::ado::Recordset& rs, bool one_per_line,
                         size_t* not_utf8, std::ostream* out = nullptr) {
  const auto& cols = rs.Columns();
  const size_t rows = rs.RowTotal();
  // The quoted column names, made once; a name that is not valid UTF-8 counts once per
  // row in which it is written.
  std::vector<std::string> keys;
  size_t bad_keys = 0;
  for (const auto& col : cols) {
    std::string key;
    if (!WriteJsonString(key, col.name)) ++bad_keys;
    keys.push_back(std::move(key));
  }
  s += '[';
  for (size_t r = 0; r < rows; ++r) {
    if (r) s += ',';
    if (one_per_line) s += "\n  ";
    s += '{';
    for (size_t c = 0; c < cols.size(); ++c) {
      if (c) s += ", ";
      s += keys[c];
      s += ": ";
      // A cell may itself hold an object, so AppendJson and this function can call each other to
      // any depth of nesting.
      AppendJson(s, rs.Cell(r, c), not_utf8);
    }
    s += '}';
    // Added per row, before the block may go out: two such names over three rows count 6, and a
    // recordset without rows counts none.
    if (not_utf8) *not_utf8 += bad_keys;
    // The array stays unclosed here, which does no harm as the stream has failed; WriteRecordset
    // tests the stream again before it goes on.
    if (out && !Drain(*out, s)) return;
  }
  // Only after at least one row, so that an empty recordset is written as "[]" on one line.
  if (one_per_line && rows > 0) s += '\n';
  s += ']';
}

// Each row as a block of "name | value" lines under "-[ RECORD N ]" and a rule as wide
// as the widest line, then "(N rows)".
void WriteExpanded(std::ostream& out, const orv::ado::Recordset& rs) {
  const auto& cols = rs.Columns();
  const size_t rows = rs.RowTotal();
  std::vector<std::string> names;
  size_t name_width = 0;
  for (const auto& c : cols) {
    names.push_back(VisibleText(c.name));
    name_width = std::max(name_width, DisplayWidth(names.back()));
  }
  std::string s;
  std::vector<std::string> cells(cols.size());
  for (size_t r = 0; r < rows; ++r) {
    size_t value_width = 0;
    for (size_t c = 0; c < cols.size(); ++c) {
      cells[c] = TableCell(rs.Cell(r, c));
      value_width = std::max(value_width, DisplayWidth(cells[c]));
    }
    std::string head = "-[ RECORD " + std::to_string(r + 1) + " ]";
    const size_t width = name_width + 3 + value_width;
    if (head.size() < width) head.append(width - head.size(), '-');
    s += head;
    s += '\n';
    for (size_t c = 0; c < cols.size(); ++c) {
      s += names[c];
      s.append(name_width - DisplayWidth(names[c]), ' ');
      s += cells[c].empty() ? " |" : " | ";
      s += cells[c];
      s += '\n';
    }
    if (!Drain(out, s)) return;
  }
  s += "(" + std::to_string(rows) + (rows == 1 ? " row)" : " rows)") + "\n";
  Drain(out, s, true);
}

}  // namespace

// Compares a lower-case copy of the name. `format` is assigned only on a match and keeps its value
// when the result is false.
bool ParseOutputFormat(std::string_view name, OutputFormat& format) {
  std::string n;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which bytes above 0x7F can be where char is signed.
  for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n == "table")
    format = OutputFormat::Table;
  else if (n == "csv")
    format = OutputFormat::Csv;
  else if (n == "json")
    format = OutputFormat::Json;
  else
    return false;
  return true;
}

std::string ScalarText(const Variant& v, std::string_view null_text) {
  switch (v.type()) {
    case VarType::Null:
      return std::string(null_text);
    // These give an empty text whatever `null_text` is; only Null uses the caller's word.
    case VarType::Empty:
    case VarType::Error:
      return "";
    case VarType::ByteArray:
      return HexBytes(*v.get_if<Variant::Bytes>());
    case VarType::Object: {
      orv::ObjectRef o = v.to_object();
      return o ? "<" + o->type_name() + ">" : "Nothing";
    }
    default:
      return v.to_string();
  }
}

// Quotes only when one of the four special characters occurs; edge blanks alone do not cause it.
// The text 5" nail becomes "5"" nail".
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string s = "\"";
  for (char c : text) {
    if (c == '"') s += '"';
    s += c;
  }
  s += '"';
  return s;
}

// Appends to `out` and recurses into containers, so a whole tree of values ends up in one string.
// Scalars finish inside the switch.
void AppendJson(std::string& out, const Variant& v, size_t* not_utf8) {
  switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Error:
      out += "null";
      return;
    case VarType::Bool:
      out += *v.get_if<bool>() ? "true" : "false";
      return;
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::Currency:
    case VarType::UI1:
      AppendNumber(out, v);
      return;
    // Only objects get past the switch; every other type has returned.
    case VarType::Object:
      break;
    // Whatever has no JSON type of its own, such as texts, dates and byte arrays, becomes a quoted
    // string of its scalar text.
    default:
      Quote(out, ScalarText(v), not_utf8);
      return;
  }
  orv::ObjectRef o = v.to_object();
  if (!o) {
    out += "null";
    return;
  }
  if (auto rs = orv::As<orv::ado::Recordset>(o)) {
    // No stream is passed, because the text around a nested recordset is still in `out` and must
    // go first. Its rows stay on one line.
    AppendRecordsetJson(out, *rs, false, not_utf8);
  } else if (auto d = orv::As<orv::Dictionary>(o)) {
    out += '{';
    int32_t n = d->Count();
    // Positions count from 1 in all three container types below. The key found at a position is
    // then used to look up the value.
    for (int32_t i = 1; i <= n; ++i) {
      if (i > 1) out += ", ";
      std::string key = d->KeyAt(i);
      Quote(out, key, not_utf8);
      out += ": ";
      AppendJson(out, d->Value(key), not_utf8);
    }
    out += '}';
  } else if (auto list = orv::As<orv::DictionaryList>(o)) {
    out += '[';
    for (int32_t i = 1; i <= list->Count(); ++i) {
      if (i > 1) out += ", ";
      AppendJson(out, Variant(list->Item(i)), not_utf8);
    }
    out += ']';
  } else if (auto coll = orv::As<orv::Collection>(o)) {
    out += '[';
    for (int32_t i = 1; i <= coll->Count(); ++i) {
      if (i > 1) out += ", ";
      AppendJson(out, coll->Item(i), not_utf8);
    }
    out += ']';
  } else {
    // An object of another type is named rather than refused, so one such value does not spoil the
    // rest of the document.
    Quote(out, "<" + o->type_name() + ">", not_utf8);
  }
}

void WriteRecordset(std::ostream& out, const orv::ado::Recordset& rs, OutputFormat format,
                    size_t* not_utf8, TableStyle style) {
  if (format == OutputFormat::Table && style.expanded) {
    WriteExpanded(out, rs);
    return;
  }
  const auto& cols = rs.Columns();
  const size_t rows = rs.RowTotal();
  std::string s;  // the block being written; goes out every 64 KiB
  if (format == OutputFormat::Json) {
    AppendRecordsetJson(s, rs, true, not_utf8, &out);
    if (!out) return;
    s += '\n';
    Drain(out, s, true);
    return;
  }
  if (format == OutputFormat::Csv) {
    for (size_t c = 0; c < cols.size(); ++c) {
      if (c) s += ',';
      s += CsvField(cols[c].name);
    }
    s += "\r\n";
    std::vector<const orv::ado::ColumnStore*> stored;
    for (size_t c = 0; c < cols.size(); ++c) stored.push_back(&rs.Data(c));
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < cols.size(); ++c) {
        if (c) s += ',';
        // A text goes out from where it is stored, without a copy.
        std::string_view text;
        if (stored[c]->TextAt(r, text)) {
          if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
            s.append(text);
          } else {
            s += CsvField(text);
          }
          continue;
        }
        const Variant v = stored[c]->Get(r);
        if (v.is_object()) {
          std::string json;
          AppendJson(json, v);
          s += CsvField(json);
        } else {
          s += CsvField(ScalarText(v));
        }
      }
      s += "\r\n";
      if (!Drain(out, s)) return;
    }
    Drain(out, s, true);
    return;
  }
  // Table: one pass over each stored column finds its alignment, its scale and its width;
  // a second makes the cells again as the lines are written.
  // A column is right-aligned when every value in it that is not Null is a number.
  // Amounts line up on their decimal point: in a right-aligned column of which some values
  // have a fraction type (Double, Single, Currency), every plain decimal text is given the
  // column's scale, the most decimals any of its values shows (at most four), so 11504.5
  // and 0 show as "11504.50" and "0.00". A value with more decimals keeps them all: nothing
  // is rounded.
  constexpr size_t kMaxScale = 4;
  auto plain_decimal = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("-0123456789.") == std::string::npos;
  };
  auto decimals = [](const std::string& t) {
    size_t dot = t.find('.');
    return dot == std::string::npos ? size_t{0} : t.size() - dot - 1;
  };
  struct Layout {
    bool right = false;
    size_t scale = 0;  // decimals every plain decimal number is shown with
    size_t width = 0;
  };
  std::vector<Layout> layout(cols.size());
  for (size_t c = 0; c < cols.size(); ++c) {
    bool any = false, all = true, fractional = false;
    size_t scale = 0;
    // The column's width were it shown with each scale 0..4.
    size_t width_at[kMaxScale + 1];
    for (auto& w : width_at) w = DisplayWidth(VisibleText(cols[c].name));
    for (size_t r = 0; r < rows; ++r) {
      const Variant v = rs.Cell(r, c);
      const std::string cell = TableCell(v);
      const size_t w = DisplayWidth(cell);
      const bool number = IsNumber(v);
      if (!v.is_null() && !v.is_empty()) {
        any = true;
        if (!number) all = false;
      }
      VarType t = v.type();
      if (t == VarType::R8 || t == VarType::R4 || t == VarType::Currency) fractional = true;
      if (number && plain_decimal(cell)) {
        const size_t have = decimals(cell);
        scale = std::max(scale, std::min(have, kMaxScale));
        for (size_t k = 0; k <= kMaxScale; ++k) {
          size_t shown = w;
          if (have < k)
            shown += (have == 0 && cell.find('.') == std::string::npos ? 1 : 0) + k - have;
          width_at[k] = std::max(width_at[k], shown);
        }
      } else {
        for (auto& wk : width_at) wk = std::max(wk, w);
      }
    }
    layout[c].right = any && all;
    layout[c].scale = layout[c].right && fractional ? scale : 0;
    layout[c].width = width_at[layout[c].scale];
  }
  if (!cols.empty()) {
    auto put = [&](const std::string& cell, size_t cell_width, size_t c) {
      if (c) s += " | ";
      const size_t pad = layout[c].width - std::min(layout[c].width, cell_width);
      // The last left-aligned column gets no trailing blanks.
      if (layout[c].right) s.append(pad, ' ');
      s += cell;
      if (!layout[c].right && c + 1 < cols.size()) s.append(pad, ' ');
    };
    for (size_t c = 0; c < cols.size(); ++c) {
      const std::string name = VisibleText(cols[c].name);
      put(name, DisplayWidth(name), c);
    }
    s += '\n';
    for (size_t c = 0; c < cols.size(); ++c) {
      if (c) s += "-+-";
      s.append(layout[c].width, '-');
    }
    s += '\n';
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < cols.size(); ++c) {
        const Variant v = rs.Cell(r, c);
        std::string cell = TableCell(v);
        const size_t scale = layout[c].scale;
        if (scale > 0 && IsNumber(v) && plain_decimal(cell)) {
          const size_t have = decimals(cell);
          if (have < scale) {
            if (cell.find('.') == std::string::npos) cell += '.';
            cell.append(scale - have, '0');
          }
        }
        put(cell, DisplayWidth(cell), c);
      }
      s += '\n';
      if (!Drain(out, s)) return;
    }
  }
  s += "(" + std::to_string(rows) + (rows == 1 ? " row)" : " rows)") + "\n";
  Drain(out, s, true);
}

void WriteValue(std::ostream& out, const Variant& v, OutputFormat format, size_t* not_utf8,
                TableStyle style) {
  if (format == OutputFormat::Json) {
    std::string s;
    orv::ObjectRef o = v.is_object() ? v.to_object() : nullptr;
    if (auto rs = orv::As<orv::ado::Recordset>(o)) {
      WriteRecordset(out, *rs, format, not_utf8);
      return;
    }
    AppendJson(s, v, not_utf8);
    out << s << '\n';
    return;
  }
  if (!v.is_object()) {
    std::string text = ScalarText(v, format == OutputFormat::Table ? "Null" : "");
    if (format == OutputFormat::Csv) {
      out << CsvField(text) << "\r\n";
    } else {
      out << VisibleText(text) << '\n';
    }
    return;
  }
  orv::ObjectRef o = v.to_object();
  if (!o) {
    out << (format == OutputFormat::Csv ? "\r\n" : "Nothing\n");
    return;
  }
  if (auto rs = orv::As<orv::ado::Recordset>(o)) {
    WriteRecordset(out, *rs, format, nullptr, style);
    return;
  }
  if (auto d = orv::As<orv::Dictionary>(o)) {
    int32_t n = d->Count();
    if (format == OutputFormat::Csv) {
      std::string s = "Key,Value\r\n";
      for (int32_t i = 1; i <= n; ++i) {
        std::string key = d->KeyAt(i);
        Variant value = d->Value(key);
        std::string text;
        if (value.is_object()) {
          AppendJson(text, value);
        } else {
          text = ScalarText(value);
        }
        s += CsvField(key) + "," + CsvField(text) + "\r\n";
      }
      out << s;
      return;
    }
    std::vector<std::vector<std::string>> rows;
    std::vector<std::pair<std::string, Variant>> nested;
    for (int32_t i = 1; i <= n; ++i) {
      std::string key = d->KeyAt(i);
      Variant value = d->Value(key);
      orv::ObjectRef inner = value.is_object() ? value.to_object() : nullptr;
      if (inner) {
        rows.push_back({VisibleText(key), "<" + inner->type_name() + ", below>"});
        nested.emplace_back(key, value);
      } else {
        rows.push_back({VisibleText(key), TableCell(value)});
      }
    }
    WriteTable(out, {"Key", "Value"}, rows, {false, false});
    for (const auto& [key, value] : nested) {
      out << '\n' << VisibleText(key) << ":\n";
      WriteValue(out, value, format, nullptr, style);
    }
    return;
  }
  if (auto list = orv::As<orv::DictionaryList>(o)) {
    for (int32_t i = 1; i <= list->Count(); ++i) {
      if (format == OutputFormat::Table) out << (i > 1 ? "\n" : "") << "[" << i << "]\n";
      WriteValue(out, Variant(list->Item(i)), format, nullptr, style);
    }
    return;
  }
  if (auto coll = orv::As<orv::Collection>(o)) {
    for (int32_t i = 1; i <= coll->Count(); ++i)
      WriteValue(out, coll->Item(i), format, nullptr, style);
    return;
  }
  out << (format == OutputFormat::Csv ? CsvField("<" + o->type_name() + ">") + "\r\n"
                                      : "<" + o->type_name() + ">\n");
}

bool NeedsPager(std::string_view text, int rows, int columns) {
  if (rows <= 0 || columns <= 0) return false;
  int lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (++lines >= rows) return true;
    // Cheap first: a line of no more bytes than columns is no wider than the window.
    if (end - start > static_cast<size_t>(columns) &&
        DisplayWidth(text.substr(start, end - start)) > static_cast<size_t>(columns)) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

Pager::Pager(std::ostream& out, bool may_page) : out_(out) {
  if (!may_page || &out != &std::cout || !::isatty(STDOUT_FILENO)) return;
  struct winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  const char* pager = std::getenv("PAGER");
  if (pager && !*pager) return;
  rows_ = ws.ws_row;
  columns_ = ws.ws_col;
  held_ = true;
}

Pager::~Pager() { Finish(); }

void Pager::Finish() {
  if (!held_) return;
  held_ = false;
  const std::string text = buffer_.str();
  buffer_.str(std::string());
  if (!NeedsPager(text, rows_, columns_)) {
    out_ << text << std::flush;
    return;
  }
  const char* env = std::getenv("PAGER");
  const std::string command = env ? env : "less -S";
  out_.flush();
  // The pager reads the text from a pipe; the terminal stays its standard output. While
  // it runs, Ctrl-C is the pager's (it ends it), not ours.
  int fds[2];
  if (::pipe(fds) != 0) {
    out_ << text << std::flush;
    return;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    out_ << text << std::flush;
    return;
  }
  if (pid == 0) {
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    // less: leave the screen as it was when all fits after all, and show colours as such.
    ::setenv("LESS", std::getenv("LESS") ? std::getenv("LESS") : "FRX", 1);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[0]);
  struct sigaction ignore {
  }, old_int{}, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the pager ended early (the reader quit): nothing more to show
    done += static_cast<size_t>(n);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    // No such pager: the text is shown without one.
    out_ << text << std::flush;
  }
}

}  // namespace orvhost
