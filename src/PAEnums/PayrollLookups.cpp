// PAEnums: look-ups and fragments shared by the payroll statements.
#include "PAEnums/PayrollLookups.h"

#include "Globals/SystemProfile.h"
#include "PAEnums/SortOrderSql.h"
#include "connection/CDataSource.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/runtime/variant.h"

namespace ORVPAIns::PAEnums {

namespace {

// The value of a column in the current row of an open recordset.
const orv::Variant& Column(orv::ado::Recordset& rs, std::string_view name) {
  // Hands back a reference, not a copy, so each caller here converts the value before it closes
  // the recordset.
  return rs.GetFields().Item(name)->Value();
}

// Each test guards the next: a null pointer has no state to ask for, and the end-of-data test
// needs an open recordset.
bool HasRow(const std::shared_ptr<orv::ado::Recordset>& rs) {
  return rs && rs->State() == orv::ado::adStateOpen && !rs->Eof();
}

}  // namespace

std::string SqlInt(int32_t value) { return std::to_string(value); }

// Alias a must already stand in the FROM part. Alias b is defined here, so the joins that refer to
// b (rights, department, bank, group, class) have to follow this one.
void AppendMasterJoin(std::string& sql, std::string_view join_word, std::string_view table,
                      int32_t lngItemClassID) {
  sql += join_word;
  sql += table;
  sql += kMasterJoinOn;
  sql += SqlInt(lngItemClassID);
}

// Goes after the master join, because its last piece compares b.FItemDepID and b.FItemID with the
// rights rows.
void AppendGroupedRightsJoin(std::string& sql, int32_t lngUserID, std::string_view eol) {
  const std::string user = SqlInt(lngUserID);
  for (std::string_view piece : kGroupedRightsHead) {
    sql += piece;
    sql += eol;
  }
  sql += kGroupedRightsUser1;
  // The user id goes in twice: first to find the groups the user belongs to, then to match rights
  // given to the user directly. For user 12 the text reads " And FUserID=12 ) OR ir.FUserID=12) ",
  // where the first bracket ends the group subselect and the second the whole OR.
  sql += user;
  sql += kGroupedRightsUser2;
  sql += user;
  sql += kGroupedRightsUserEnd;
  sql += eol;
  sql += kGroupedRightsOn;
  sql += eol;
}

void AppendClause(std::string& sql, std::string_view clause) {
  if (orv::TrimSpaces(clause).empty()) return;
  // The brackets keep an OR inside the clause from widening the conditions before it: "x=1 OR x=2"
  // becomes " AND ( x=1 OR x=2 )".
  sql += kClauseOpen;
  sql += clause;
  sql += kClauseClose;
}

void AppendDataPeriod(std::string& sql, std::string_view strPeriodCond, const ClassPeriod& period) {
  // A caller's condition replaces year, period and run together, so it has to name every one of
  // them it wants restricted. Otherwise 2024, 3, 1 gives " AND p.Fyear=2024 AND p.Fperiod=3 AND
  // p.FputNo=1".
  if (!orv::TrimSpaces(strPeriodCond).empty()) {
    sql += kPeriodCondOpen;
    sql += strPeriodCond;
    sql += kPeriodCondClose;
    return;
  }
  sql += kDataYear;
  sql += SqlInt(period.year);
  sql += kDataPeriod;
  sql += SqlInt(period.period);
  sql += kPutNo;
  sql += SqlInt(period.put_no);
}

void AppendClassChoice(std::string& sql, bool multi, bool has_list, std::string_view list_word,
                       std::string_view strClsList, std::string_view class_word,
                       std::string_view cls, std::string_view eol) {
  if (multi) {
    if (!has_list) return;
    // The shared list fragments end in "IN " and no brackets are added here, so the list must
    // bring its own, as in "(3,5)".
    sql += list_word;
    sql += strClsList;
  } else {
    sql += class_word;
    sql += cls;
  }
  sql += eol;
}

void AppendConditionAndSort(std::string& sql, CDataSource& ds, int32_t lngFilterID,
                            int32_t lngItemClassID, std::string_view strCondition, bool blnSort) {
  if (lngFilterID == 0) return;
  AppendClause(sql, strCondition);
  // The condition is already in place at this point; the sort comes last because ORDER BY has to
  // end the statement.
  if (!blnSort) return;
  std::string sort;
  try {
    sort = GetSortOrderSql(ds, lngFilterID, lngItemClassID, true);
  } catch (const orv::ComError&) {
  }
  if (!orv::TrimSpaces(sort).empty()) {
    sql += kOrderBy;
    sql += sort;
  }
}

StatementLookups GetStatementLookups(CDataSource& ds, int32_t lngClsID, int32_t lngItemClassID) {
  StatementLookups lookups;
  // Two separate try blocks, so that a failed table look-up does not keep the multi-class flag
  // from being read.
  try {
    lookups.table = GetItemClassTable(ds, 1, lngItemClassID);
  } catch (const orv::ComError&) {
  }
  try {
    // A negative class id yields -1, which counts as multi here without a database read.
    lookups.multi = GetPayClassMulti(ds, lngClsID) != 0;
  } catch (const orv::ComError&) {
  }
  return lookups;
}

int32_t GetPayClassMulti(CDataSource& ds, int32_t lngClsID) {
  if (lngClsID < 0) return -1;
  std::shared_ptr<orv::ado::Connection> cn = ds.Connection();
  std::shared_ptr<orv::ado::Recordset> rs =
      cn->Execute(std::string(kPayClassMultiSql) + SqlInt(lngClsID), -1);
  int32_t multi = 0;
  if (HasRow(rs)) multi = Column(*rs, "FMulti").to_i4();
  if (rs) rs->Close();
  return multi;
}

std::string GetItemClassTable(CDataSource& ds, int32_t lngPayItemClass, int32_t lngItemClassID) {
  const std::string sql =
      std::string(lngPayItemClass == 0 ? kItemClassTableSql : kPayItemClassTableSql) +
      std::string(kItemClassWhere) + SqlInt(lngItemClassID);
  std::shared_ptr<orv::ado::Connection> cn = ds.Connection();
  orv::ado::Recordset rs;
  rs.Open(sql, orv::Variant(cn), -1, -1, -1);
  // Checked before the field is read, so an unknown id gives the "not found" error rather than
  // whatever reading a field without a current row would raise.
  if (rs.State() != orv::ado::adStateOpen || rs.Eof()) orv::Raise(orv::err::kErrNotFound);
  std::string table = Column(rs, "FSQLTableName").to_string();
  rs.Close();
  return table;
}

bool IsGaSystem(orv::ado::Connection& conn) {
  std::shared_ptr<orv::ado::Recordset> rs = conn.Execute(kGaSystemSql, -1);
  bool ga = false;
  if (HasRow(rs)) {
    const orv::Variant& value = Column(*rs, "FVALUE");
    // Null compares as unknown, which is not True.
    ga = !value.is_null() && value.to_r8() != 0.0;
  }
  if (rs) rs->Close();
  return ga;
}

int32_t GetPeriodSpan(CDataSource& ds, int32_t lngYear1, int32_t lngPeriod1, int32_t lngYear2,
                      int32_t lngPeriod2, int32_t& lngPeriodCount) {
  // Written first, so the caller gets the period count even when the span overflows. With 12
  // periods, 2023/11 to 2025/2 counts 2 periods in the first year, 12 in the year between and 2 in
  // the last, 16 in all. Within one year, periods 3 to 5 give 3.
  lngPeriodCount = Globals::GetSystemProfile(ds, "PeriodCount", "PA").to_i4();
  // 32-bit arithmetic that overflows raises 6 instead of wrapping.
  const int64_t span = lngYear1 == lngYear2
                           ? int64_t{lngPeriod2} - lngPeriod1 + 1
                           : (int64_t{lngPeriodCount} - lngPeriod1 + 1) +
                                 (int64_t{lngYear2} - lngYear1 - 1) * lngPeriodCount + lngPeriod2;
  if (span < INT32_MIN || span > INT32_MAX) orv::Raise(orv::err::kOverflow);
  return static_cast<int32_t>(span);
}

void GetSpanEndPeriod(int32_t lngYear, int32_t lngPeriod, int32_t lngPeriodCount, int32_t lngCount,
                      int32_t& lngEndYear, int32_t& lngEndPeriod) {
  lngEndYear = lngYear;
  lngEndPeriod = lngPeriod;
  // Starts at 1 because the start period itself counts. With 12 periods a year, 2023/11 and a
  // count of 4 steps through 2023/12 and 2024/1 to 2024/2.
  for (int32_t i = 1; i < lngCount; ++i) {
    if (lngEndPeriod + 1 > lngPeriodCount) {
      ++lngEndYear;
      lngEndPeriod = 1;
    } else {
      ++lngEndPeriod;
    }
  }
}

ClassPeriod GetClassPeriod(CDataSource& ds, int32_t lngClsID) {
  ClassPeriod period;
  std::shared_ptr<orv::ado::Recordset> rs;
  try {
    std::shared_ptr<orv::ado::Connection> cn = ds.Connection();
    rs = cn->Execute(std::string(kClassPeriodSql) + SqlInt(lngClsID), -1);
  } catch (const orv::ComError&) {
    return period;  // no connection or no statement: the period stays 0, 0, 0
  }
  if (!HasRow(rs)) return period;
  // Each column is trapped on its own, so one unreadable value does not cost the other two. The
  // target is assigned only after the conversion succeeds, which keeps its initial 0 on failure.
  auto read = [&](std::string_view column, int32_t& target) {
    try {
      target = Column(*rs, column).to_i4();
    } catch (const orv::ComError&) {
      // A value that cannot be read leaves its number 0.
    }
  };
  read("Fyear", period.year);
  read("FPERIOD", period.period);
  read("FputNO", period.put_no);
  rs->Close();
  return period;
}

}  // namespace ORVPAIns::PAEnums
