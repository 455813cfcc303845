// PAEnums: the employee filter clauses of the payroll queries.
#include "PAEnums/EmpFilterSql.h"

#include <memory>
#include <string_view>

#include "PAEnums/DescriptionLists.h"
#include "PAEnums/FilterCondition.h"
#include "PAEnums/FilterLookups.h"
#include "PAEnums/SavedRowTrace.h"
#include "connection/CDataSource.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/text.h"

namespace ORVPAIns::PAEnums {

namespace {

using orv::Variant;

constexpr const char* kStringBuilderProgId = "VEVA.StringBuilder";

// Selects the variant of the clause: kEmp collects in the string builder and may use tpid and p
// columns, kPayData grows a plain string, and kBasic also leaves out payroll items.
enum class Builder { kEmp, kPayData, kBasic };

// Where the pieces of the clause go: the suite's string builder (GetEmpFilterSql) or a
// plain string that each condition routine receives and gives back grown.
class ClauseText {
 public:
  // Whether builder_ is set decides the path in every other method, so the choice holds for the
  // life of the object.
  explicit ClauseText(bool use_builder) {
    if (use_builder) builder_ = orv::CreateObject(kStringBuilderProgId);
  }
  void Append(const std::string& piece) {
    if (builder_)
      builder_->call("Append", {Variant(piece)});
    else
      text_ += piece;
  }
  // Appends the row's comparison, brackets and connector. The plain string is handed to
  // the condition routine as the text so far; the builder gets the piece alone.
  template <class Condition>
  void AppendCondition(Condition&& condition) {
    // A condition routine returns the text it was given plus its own piece. The builder therefore
    // passes an empty text and appends the result, while the plain string is replaced by it;
    // appending there would double everything written so far.
    if (builder_)
      Append(condition(std::string()));
    else
      text_ = condition(text_);
  }
  std::string Value() const { return builder_ ? builder_->get("StringValue").to_string() : text_; }

 private:
  orv::ObjectRef builder_;
  std::string text_;
};

// Null and Empty match no code, not even 0, which is why RowColumn tests a Null comparison
// separately.
bool HoldsCode(const Variant& v, int32_t code) {
  if (v.is_null() || v.is_empty()) return false;
  return v.to_r8() == static_cast<double>(code);
}

Variant FieldValue(orv::ado::Recordset& rs, std::string_view name) {
  return rs.GetFields().Item(name)->Value();
}

std::string OpeningBrackets(const Variant& left) {
  const std::string text = orv::FoundationFunctions::IfNull(left, Variant("")).to_string();
  if (text.empty()) return "";
  std::string out = " ";
  // Everything but "(" and blanks is dropped, so no other stored character reaches the SQL: "((x"
  // becomes " ((".
  for (char c : text)
    if (c == '(' || c == ' ') out.push_back(c);
  return out;
}

std::string CostCentreName(const std::string& language) {
  const std::string upper = orv::UCase(language);
  if (upper == "CHT") return " hbpc.FName_CHT ";
  if (upper == "EN") return " hbpc.FName_EN ";
  return " hbpc.FName ";  // CHS and every other language
}

// The column reference of one row and whether it was found.
struct ColumnRef {
  bool skip = false;  // a tax row without tax record: only the opening brackets stay
  std::string column;
  bool dept = false;  // the department column: equality covers the subtree
};

struct Context {
  Builder builder;
  bool no_tax_table;
  bool master_columns;
  std::string language;
  // Points to a local of BuildFilterSql, which must set it before the first RowColumn call and
  // keep the lists alive while rows are mapped.
  const DescriptionLists* lists;
};

// Maps a class property to its column reference; `data_type` is set as the rule says.
ColumnRef ClassPropertyColumn(const Context& cx, const orv::Dictionary& prop, int32_t& data_type) {
  ColumnRef ref;
  const std::string name = prop.GetValue("FSQLColumnName").to_string();
  // Upper case serves the comparisons only; the SQL gets the name as it is stored.
  const std::string col = orv::UCase(name);
  const int32_t prop_type = prop.GetValue("FDataType").to_i4();
  // Set ahead of the branches, so the department comparison applies whichever table alias the
  // column ends up with.
  ref.dept = col == "FITEMDEPID";
  const bool record_column =
      col == "FDUTY" || col == "FDEGREE" || col == "FBANKACCOUNT" || col == "FITEMDEPID";
  // Tested first, so these four columns take their own data type here and are never wrapped in
  // ISnull, even if described as Boolean.
  if (!cx.master_columns && record_column && cx.builder != Builder::kBasic) {
    ref.column = (cx.builder == Builder::kEmp ? " p." : " b.") + name;
    data_type = prop_type;
  } else if (col == "FEMPGROUPID") {
    // The filter compares the joined group's name, not the stored id, so the type is forced to 200
    // and the value is written as quoted text. The bank below works alike.
    ref.column = " m.Fname";
    data_type = 200;
  } else if (col == "FBANKID") {
    ref.column = " k.Fname";
    data_type = 200;
  } else if (prop_type == 11) {
    // A Null flag counts as 0, so a comparison with false also finds employees whose flag was
    // never set.
    ref.column = " ISnull(b." + name + ",0)";
    data_type = 11;
  } else {
    ref.column = " b." + name;
    data_type = prop_type;
  }
  return ref;
}

// The order of the tests matters: 7777 to 7779 must come before the ids above 1000, and 513 before
// the range 501 to 599. When no description is found, the column stays empty and data_type keeps
// its earlier value.
ColumnRef RowColumn(const Context& cx, int32_t id, const Variant& comp, int32_t& data_type) {
  ColumnRef ref;
  auto fixed = [&](const char* column, int32_t type) {
    ref.column = column;
    data_type = type;
    return ref;
  };
  // Type -1 has no case of its own in GetFilterCondition, so a plain number is written as it is
  // and anything else is quoted.
  if (id == 7777) return fixed("v.FIsDelete ", -1);
  if (id == 7778) return fixed("a.FDetail ", -1);
  if (id == 7779) return fixed("a.FLevel ", 3);
  // Id 1042 looks up payroll item 42. For kBasic such an id falls through to the class properties
  // at the end.
  if (id > 1000 && cx.builder != Builder::kBasic) {
    if (auto item = FindDescription(*cx.lists->payroll_items, "FItemID", id - 1000)) {
      const std::string field = item->GetValue("FEmpField").to_string();
      data_type = item->GetValue("FDataType").to_i4();
      if (data_type == 11) {
        ref.column = " ISnull(p." + field + ",0)";
      } else if (data_type == 200 && cx.builder == Builder::kEmp &&
                 orv::UCase(field) == "FCOSTCENTERID") {
        ref.column = "tpid.FCostCenterID";
      } else {
        ref.column = " p." + field;
      }
    }
    return ref;
  }
  if (id == 513) {
    // Only the skip flag is returned, so the caller writes no column, comparison or connector for
    // this row.
    if (cx.no_tax_table) {
      ref.skip = true;
      return ref;
    }
    // Type 350 selects the tax-rate rule of GetFilterCondition, which writes 2 when the stored
    // value is no plain number.
    return fixed(" t.FtaxRate", 350);
  }
  if (id >= 501 && id <= 599) {
    if (cx.no_tax_table) {
      ref.skip = true;
      return ref;
    }
    // Id 512 looks up tax property 12.
    if (auto prop = FindDescription(*cx.lists->tax_properties, "FpropID", id - 500)) {
      ref.column = " t." + prop->GetValue("FSQLColumnName").to_string();
      data_type = prop->GetValue("FDataType").to_i4();
    }
    return ref;
  }
  switch (id) {
    case 81:
      return fixed(" a.FNumber ", 200);
    case 82:
      return fixed(" a.FName ", 200);
    case 601:
      return fixed(" d.FNumber ", 200);
    case 602:
      return fixed(" u1.FName ", 200);
    case 603:
      return fixed(" u2.FName ", 200);
    case 604:
      return fixed(" dep.FDepMemoryCode ", 200);
    case 605:
      return fixed(" u3.FName ", 200);
    case 606:
      // Codes 8 and 9 become IS NULL and IS NOT NULL, so here the test falls on the cost-centre id
      // itself rather than on the name from hbpc.
      if (cx.builder == Builder::kEmp &&
          (comp.is_null() || HoldsCode(comp, 8) || HoldsCode(comp, 9))) {
        return fixed(" tpid.FCostCenterID ", 200);
      }
      ref.column = CostCentreName(cx.language);
      data_type = 200;
      return ref;
    case 607:
      return fixed(" d.FName ", 200);
    default:
      break;
  }
  if (auto prop = FindDescription(*cx.lists->class_properties, "FpropID", id)) {
    return ClassPropertyColumn(cx, *prop, data_type);
  }
  return ref;
}

// Drops one trailing connector (exact upper case) from the trimmed text.
std::string DropTrailingConnector(std::string text) {
  auto ends_with = [&](std::string_view tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail.data(), tail.size()) == 0;
  };
  if (text.empty()) return text;
  // "AND NOT" and "OR NOT" end in "NOT", so the two short tests cannot catch them and cut them in
  // half.
  if (ends_with("AND")) {
    text.resize(text.size() - 3);
  } else if (ends_with("OR")) {
    text.resize(text.size() - 2);
  } else if (ends_with("AND NOT")) {
    text.resize(text.size() - 7);
  } else if (ends_with("OR NOT")) {
    text.resize(text.size() - 6);
  }
  return text;
}

std::string BuildFilterSql(Builder builder, CDataSource& ds, int32_t lngFilterID,
                           int32_t lngItemClassID, bool blnNoTaxTable, bool blnMasterColumns) {
  // The same connection also runs the sub-department query of GetDeptFilterCondition, while the
  // filter recordset is still open.
  std::shared_ptr<orv::ado::Connection> cn = ds.Connection();
  Context cx{builder, blnNoTaxTable, blnMasterColumns, GetLanguageID(ds), nullptr};
  const DescriptionLists lists =
      LoadDescriptionLists(*cn, lngItemClassID, builder != Builder::kBasic);
  cx.lists = &lists;

  std::shared_ptr<orv::ado::Recordset> rs =
      cn->Execute("SELECT *  FROM  t_PAEmpFilter where FFilterID = " + std::to_string(lngFilterID));
  ClauseText text(builder == Builder::kEmp);
  int32_t data_type = 0;  // kept from row to row unless a row sets it
  // Counts from 1 and includes skipped rows; it serves only the trace report.
  int32_t row = 0;
  if (rs) {
    while (!rs->Eof()) {
      ++row;
      text.Append(OpeningBrackets(FieldValue(*rs, "Fleft")));
      const int32_t id = FieldValue(*rs, "FPROPID").to_i4();
      // Must run before the comparison is written, because it sets the data_type that decides how
      // the value is formatted.
      const ColumnRef ref = RowColumn(cx, id, FieldValue(*rs, "FComp"), data_type);
      // Asking for an observer first spares the work of building a report nobody receives. Rows
      // without a column are not reported.
      if (!ref.skip && !ref.column.empty() && SavedRowObserved()) {
        ReportSavedRow({"t_PAEmpFilter", lngFilterID, row, id, orv::TrimSpaces(ref.column)});
      }
      if (!ref.skip) {
        text.Append(ref.column);
        if (ref.dept) {
          text.AppendCondition([&](const std::string& so_far) {
            return GetDeptFilterCondition(*cn, so_far, data_type, *rs);
          });
        } else {
          text.AppendCondition([&](const std::string& so_far) {
            return GetFilterCondition(so_far, data_type, *rs);
          });
        }
      }
      // Outside the skip test, so a skipped row advances too; otherwise the loop would not end.
      rs->MoveNext();
    }
    rs->Close();
  }

  // Connectors are written with a blank after them, so the text must be trimmed before the
  // trailing one can be recognised. A single row 7779 equal to 3 with connector code 1 gives
  // "a.FLevel  = 3 AND" after trimming and "(a.FLevel  = 3 )" in the end.
  const std::string clause = DropTrailingConnector(orv::TrimSpaces(text.Value()));
  // Checked again after the cut, since a text made up of a connector alone leaves nothing; callers
  // then get "" rather than "()".
  if (orv::TrimSpaces(clause).empty()) return "";
  return "(" + clause + ")";
}

}  // namespace

std::string GetEmpFilterSql(CDataSource& ds, int32_t lngFilterID, int32_t lngItemClassID,
                            bool blnNoTaxTable, bool blnMasterColumns) {
  return BuildFilterSql(Builder::kEmp, ds, lngFilterID, lngItemClassID, blnNoTaxTable,
                        blnMasterColumns);
}

std::string GetPayDataFilterSql(CDataSource& ds, int32_t lngFilterID, int32_t lngItemClassID,
                                bool blnNoTaxTable, bool blnMasterColumns) {
  return BuildFilterSql(Builder::kPayData, ds, lngFilterID, lngItemClassID, blnNoTaxTable,
                        blnMasterColumns);
}

std::string GetBasicEmpFilterSql(CDataSource& ds, int32_t lngFilterID, int32_t lngItemClassID,
                                 bool blnNoTaxTable, bool /*blnUnused*/) {
  // Passing true keeps the four record columns on the master table b, whatever the caller gave as
  // the last argument.
  return BuildFilterSql(Builder::kBasic, ds, lngFilterID, lngItemClassID, blnNoTaxTable, true);
}

}  // namespace ORVPAIns::PAEnums
