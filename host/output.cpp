#include "host/output.h"

#include <cmath>
#include <cstdio>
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
    if (auto rs = orv::As<orv::ado::Recordset>(o)) {
      return "<Recordset: " + std::to_string(rs->Rows().size()) + " rows>";
    }
    return "<" + o->type_name() + ">";
  }
  return VisibleText(ScalarText(v, "NULL"));
}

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

// Amounts line up on their decimal point: in a column of numbers of which some have a
// fraction type (Double, Single, Currency), every plain decimal text is given the column's
// scale, the most decimals any of its values shows (at most four), so 11504.5 and 0 show as
// "11504.50" and "0.00". A value with more decimals keeps them all: nothing is rounded.
void ShowWithColumnScale(const std::vector<std::vector<Variant>>& rows, size_t c,
                         std::vector<std::vector<std::string>>& cells) {
  constexpr size_t kMaxScale = 4;
  auto plain_decimal = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("-0123456789.") == std::string::npos;
  };
  auto decimals = [](const std::string& t) {
    size_t dot = t.find('.');
    return dot == std::string::npos ? size_t{0} : t.size() - dot - 1;
  };
  bool fractional = false;
  size_t scale = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (c >= rows[r].size()) continue;
    VarType t = rows[r][c].type();
    if (t == VarType::R8 || t == VarType::R4 || t == VarType::Currency) fractional = true;
    if (IsNumber(rows[r][c]) && plain_decimal(cells[r][c])) {
      scale = std::max(scale, std::min(decimals(cells[r][c]), kMaxScale));
    }
  }
  if (!fractional || scale == 0) return;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (c >= rows[r].size() || !IsNumber(rows[r][c])) continue;
    std::string& text = cells[r][c];
    if (!plain_decimal(text)) continue;
    size_t have = decimals(text);
    if (have >= scale) continue;
    if (text.find('.') == std::string::npos) text += '.';
    text.append(scale - have, '0');
  }
}

void AppendNumber(std::string& out, const Variant& v) {
  if (v.type() == VarType::R8 || v.type() == VarType::R4) {
    double d = v.to_r8();
    if (std::isnan(d) || std::isinf(d)) {
      out += "null";
      return;
    }
  }
  out += v.to_string();
}

void Quote(std::string& out, std::string_view text, size_t* not_utf8) {
  if (!WriteJsonString(out, text) && not_utf8) ++*not_utf8;
}

void AppendRecordsetJson(std::string& out, const orv::ado::Recordset& rs, bool one_per_line,
                         size_t* not_utf8) {
  const auto& cols = rs.Columns();
  const auto& rows = rs.Rows();
  out += '[';
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r) out += ',';
    if (one_per_line) out += "\n  ";
    out += '{';
    for (size_t c = 0; c < cols.size(); ++c) {
      if (c) out += ", ";
      Quote(out, cols[c].name, not_utf8);
      out += ": ";
      AppendJson(out, c < rows[r].size() ? rows[r][c] : Variant::Null(), not_utf8);
    }
    out += '}';
  }
  if (one_per_line && !rows.empty()) out += '\n';
  out += ']';
}

}  // namespace

bool ParseOutputFormat(std::string_view name, OutputFormat& format) {
  std::string n;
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
    case VarType::Object:
      break;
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
    AppendRecordsetJson(out, *rs, false, not_utf8);
  } else if (auto d = orv::As<orv::Dictionary>(o)) {
    out += '{';
    int32_t n = d->Count();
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
    Quote(out, "<" + o->type_name() + ">", not_utf8);
  }
}

void WriteRecordset(std::ostream& out, const orv::ado::Recordset& rs, OutputFormat format,
                    size_t* not_utf8) {
  const auto& cols = rs.Columns();
  const auto& rows = rs.Rows();
  if (format == OutputFormat::Json) {
    std::string s;
    AppendRecordsetJson(s, rs, true, not_utf8);
    out << s << '\n';
    return;
  }
  if (format == OutputFormat::Csv) {
    std::string s;
    for (size_t c = 0; c < cols.size(); ++c) {
      if (c) s += ',';
      s += CsvField(cols[c].name);
    }
    s += "\r\n";
    for (const auto& row : rows) {
      for (size_t c = 0; c < cols.size(); ++c) {
        if (c) s += ',';
        if (c < row.size() && row[c].is_object()) {
          std::string json;
          AppendJson(json, row[c]);
          s += CsvField(json);
        } else {
          s += CsvField(c < row.size() ? ScalarText(row[c]) : "");
        }
      }
      s += "\r\n";
    }
    out << s;
    return;
  }
  std::vector<std::string> header;
  for (const auto& c : cols) header.push_back(VisibleText(c.name));
  // A column is right-aligned when every value in it that is not Null is a number.
  std::vector<bool> right(cols.size(), false);
  for (size_t c = 0; c < cols.size(); ++c) {
    bool any = false, all = true;
    for (const auto& row : rows) {
      if (c >= row.size() || row[c].is_null() || row[c].is_empty()) continue;
      any = true;
      if (!IsNumber(row[c])) all = false;
    }
    right[c] = any && all;
  }
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<std::string> line;
    for (size_t c = 0; c < cols.size(); ++c) {
      line.push_back(c < row.size() ? TableCell(row[c]) : "");
    }
    cells.push_back(std::move(line));
  }
  for (size_t c = 0; c < cols.size(); ++c) {
    if (right[c]) ShowWithColumnScale(rows, c, cells);
  }
  if (!cols.empty()) WriteTable(out, header, cells, right);
  out << "(" << rows.size() << (rows.size() == 1 ? " row)" : " rows)") << '\n';
}

void WriteValue(std::ostream& out, const Variant& v, OutputFormat format, size_t* not_utf8) {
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
    WriteRecordset(out, *rs, format);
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
      WriteValue(out, value, format);
    }
    return;
  }
  if (auto list = orv::As<orv::DictionaryList>(o)) {
    for (int32_t i = 1; i <= list->Count(); ++i) {
      if (format == OutputFormat::Table) out << (i > 1 ? "\n" : "") << "[" << i << "]\n";
      WriteValue(out, Variant(list->Item(i)), format);
    }
    return;
  }
  if (auto coll = orv::As<orv::Collection>(o)) {
    for (int32_t i = 1; i <= coll->Count(); ++i) WriteValue(out, coll->Item(i), format);
    return;
  }
  out << (format == OutputFormat::Csv ? CsvField("<" + o->type_name() + ">") + "\r\n"
                                      : "<" + o->type_name() + ">\n");
}

}  // namespace orvhost
