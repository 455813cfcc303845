// PAEnums: one row of a saved employee filter as SQL text.
#include "PAEnums/FilterCondition.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace ORVPAIns::PAEnums {

namespace {

using orv::Variant;
using orv::FoundationFunctions::IfNull;

constexpr const char* kSource = "ORVPAIns";

// The columns of the current filter row that the condition routines read.
struct FilterRow {
  Variant value;  // FValue
  Variant comp;   // FComp
  Variant right;  // Fright
  Variant more;   // FMore
};

Variant FieldValue(orv::ado::Recordset& rs, std::string_view name) {
  return rs.GetFields().Item(name)->Value();
}

FilterRow ReadRow(orv::ado::Recordset& rs) {
  return FilterRow{FieldValue(rs, "FValue"), FieldValue(rs, "FComp"), FieldValue(rs, "Fright"),
                   FieldValue(rs, "FMore")};
}

// True when the value holds the integer `code`; Null and Empty hold no code. A value that
// is no number raises 13.
bool HoldsCode(const Variant& v, int32_t code) {
  if (v.is_null() || v.is_empty()) return false;
  return v.to_r8() == static_cast<double>(code);
}

// Optional sign, ASCII digits with at most one decimal point, optional exponent; spaces
// around it allowed. Nothing else: a number followed by anything is no plain number.
bool IsPlainNumber(std::string_view raw) {
  const std::string s = orv::TrimSpaces(raw);
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool exp_digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      ++i;
      exp_digits = true;
    }
    if (!exp_digits) return false;
  }
  return i == s.size();
}

// The leading number of the value's text in its shortest decimal form; Null gives 0.
std::string NumberText(const Variant& value) {
  const double v = orv::Val(IfNull(value, Variant(0)).to_string());
  if (!std::isfinite(v)) orv::Raise(orv::err::kOverflow, kSource);
  return orv::FormatNumber(v);
}

bool IsOneOf(const std::string& text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text == w) return true;
  return false;
}

// The text of a Boolean comparison value: "1" for the words of truth, "0" otherwise.
std::string BooleanText(const Variant& value, bool yes_counts) {
  if (value.is_null() || value.is_empty()) return "0";
  const std::string lower = orv::LCase(value.to_string());
  if (IsOneOf(lower, {"真", "是", "true", "1"})) return "1";
  if (yes_counts && lower == "yes") return "1";
  return "0";
}

// Keeps only the characters `keep` and blanks of a bracket text.
std::string OnlyBrackets(std::string_view text, char keep) {
  std::string out;
  for (char c : text)
    if (c == keep || c == ' ') out.push_back(c);
  return out;
}

// The value text of a literal without its outer quotes; any other value text as it is.
std::string InnerText(const std::string& value_text) {
  if (!value_text.empty() && value_text.front() == '\'' && value_text.size() >= 2)
    return value_text.substr(1, value_text.size() - 2);
  return value_text;
}

// Appends the operator and value of codes 2 to 5 and 8, 9; false for any other code.
bool AppendOrdering(std::string& out, const Variant& comp, const std::string& value_text) {
  static constexpr std::pair<int32_t, const char*> kOperators[] = {
      {2, " > "}, {3, " >= "}, {4, " < "}, {5, " <= "}};
  for (const auto& [code, op] : kOperators) {
    if (HoldsCode(comp, code)) {
      out += op;
      out += value_text;
      return true;
    }
  }
  if (HoldsCode(comp, 8)) {
    out += " IS NULL ";
    return true;
  }
  if (HoldsCode(comp, 9)) {
    out += " IS NOT NULL ";
    return true;
  }
  return false;
}

// Closing brackets and connector of a row.
void AppendTail(std::string& out, const FilterRow& row) {
  const std::string right = IfNull(row.right, Variant("")).to_string();
  if (!orv::TrimSpaces(right).empty()) out += OnlyBrackets(right, ')');
  static constexpr std::pair<int32_t, const char*> kConnectors[] = {
      {1, " AND "}, {2, " OR "}, {3, " AND NOT "}, {4, " OR NOT "}};
  for (const auto& [code, connector] : kConnectors) {
    if (HoldsCode(row.more, code)) {
      out += connector;
      break;
    }
  }
}

// The sub-departments of a department, each as "," and its id, in the order returned.
std::string SubDepartmentIds(orv::ado::Connection& conn, const std::string& value_text) {
  const std::string sql = std::string(" Select a.FitemID,a.Fnumber,a.Fname from t_pa_item a, ") +
                          " (select FitemID,Fnumber,Fname from t_pa_item  " +
                          " Where FitemClassid =2  AND FitemID=" + value_text + " ) b " +
                          " where a.Fnumber like b.Fnumber + '.%' AND  a.fitemclassid =2 ";
  std::string ids;
  std::shared_ptr<orv::ado::Recordset> rs = conn.Execute(sql);
  if (rs) {
    while (!rs->Eof()) {
      ids += ",";
      ids += FieldValue(*rs, "FITEMID").to_string();
      rs->MoveNext();
    }
    rs->Close();
  }
  return ids;
}

// The value text of the data types both conditions write alike: a number for the number
// types, a quoted text for the date and text types, the boolean word (BooleanText with
// `yes_counts`) for booleans. Nothing for any other type, whose value each condition
// writes in its own way.
std::optional<std::string> CommonValueText(int32_t lngDataType, const Variant& value,
                                           bool yes_counts) {
  switch (lngDataType) {
    case orv::ado::adInteger:
    case orv::ado::adDouble:
    case orv::ado::adCurrency:
      return NumberText(value);
    case 7:  // date
    case orv::ado::adDBTimeStamp:
    case orv::ado::adVarChar:
      return QuoteSqlText(value);
    case orv::ado::adBoolean:
      return BooleanText(value, yes_counts);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string QuoteSqlText(const Variant& value) {
  const Variant v = IfNull(value, Variant(""));
  const std::string body = v.is_empty() ? std::string() : v.to_string();
  std::string out = "'";
  out.reserve(body.size() + 2);
  for (char c : body) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  out += "'";
  return out;
}

std::string GetFilterCondition(const std::string& strText, int32_t lngDataType,
                               orv::ado::Recordset& rsFilter) {
  const FilterRow row = ReadRow(rsFilter);

  std::string value_text;
  if (std::optional<std::string> common = CommonValueText(lngDataType, row.value, true)) {
    value_text = std::move(*common);
  } else if (lngDataType == 350) {  // tax rate
    const std::string stored = IfNull(row.value, Variant("")).to_string();
    value_text = !row.value.is_null() && IsPlainNumber(stored) ? stored : "2";
  } else {
    const std::string stored = IfNull(row.value, Variant("")).to_string();
    value_text = !row.value.is_null() && IsPlainNumber(stored) ? stored : QuoteSqlText(row.value);
  }

  std::string out = strText;
  if (HoldsCode(row.comp, 0)) {
    out += " = " + value_text;
  } else if (HoldsCode(row.comp, 1)) {
    out += " <> " + value_text;
  } else if (HoldsCode(row.comp, 6)) {
    out += " LIKE '%" + InnerText(value_text) + "%'";
  } else if (HoldsCode(row.comp, 7)) {
    out += " NOT LIKE '%" + InnerText(value_text) + "%'";
  } else {
    AppendOrdering(out, row.comp, value_text);
  }
  AppendTail(out, row);
  return out;
}

std::string GetDeptFilterCondition(orv::ado::Connection& conn, const std::string& strText,
                                   int32_t lngDataType, orv::ado::Recordset& rsFilter) {
  const FilterRow row = ReadRow(rsFilter);

  std::string value_text;
  if (std::optional<std::string> common = CommonValueText(lngDataType, row.value, false)) {
    value_text = std::move(*common);
  } else {
    const std::string stored = row.value.to_string();  // Null raises 94
    value_text = IsPlainNumber(stored) ? stored : QuoteSqlText(stored);
  }

  std::string out = strText;
  if (HoldsCode(row.comp, 0)) {
    out += " IN ( " + value_text + SubDepartmentIds(conn, value_text) + " ) ";
  } else if (HoldsCode(row.comp, 1)) {
    out += " Not IN ( " + value_text + SubDepartmentIds(conn, value_text) + " ) ";
  } else if (HoldsCode(row.comp, 6)) {
    out += !value_text.empty() && value_text.front() == '\''
               ? " LIKE '" + InnerText(value_text) + "%'"
               : " LIKE '%" + value_text + "%'";
  } else if (HoldsCode(row.comp, 7)) {
    out += !value_text.empty() && value_text.front() == '\''
               ? " NOT LIKE '" + InnerText(value_text) + "%'"
               : " NOT LIKE '%" + value_text + "%'";
  } else {
    AppendOrdering(out, row.comp, value_text);
  }
  AppendTail(out, row);
  return out;
}

}  // namespace ORVPAIns::PAEnums
