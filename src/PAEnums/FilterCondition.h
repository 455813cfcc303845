// PAEnums: one row of a saved employee filter (t_PAEmpFilter) as SQL text.
//
// A filter row carries the columns FValue (comparison value as entered, may be Null),
// FComp (operator code 0 to 9, may be Null), Fright (closing brackets, may be Null) and
// FMore (connector to the next row, 1 to 4, may be Null). The routines below read them
// from the current row of an open recordset and never move its cursor.
//
// How values reach SQL: a value is written either as a string literal with every single
// quote doubled (QuoteSqlText) or as a plain number. Brackets from Fright are reduced to
// ")" characters and blanks; operators and connectors come only from fixed tables. Nothing
// else of a row is ever spliced into the text.
//
// Data-type codes (how FValue is written): 3, 5, 6 numbers; 7, 135 dates; 11 Boolean;
// 200 text; 350 tax rate; any other value (-1 and 0 among them) "as stored" when FValue is
// a plain number, quoted otherwise. A plain number is, after trimming spaces, an optional
// sign, ASCII digits with at most one decimal point (at least one digit), and an optional
// exponent (E or e, optional sign, digits).
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime/variant.h"

namespace orv::ado {
class Connection;
class Recordset;
}  // namespace orv::ado

namespace ORVPAIns::PAEnums {

// The SQL string literal of `value`: "'", the value's text with every single quote
// doubled, "'". Null (and Empty) give ''. An object whose default member is a plain
// property (a data field) stands for its value. Examples: O'Neil gives 'O''Neil', a text
// made of one quote gives ''''. Raises only what converting the value to text raises (13
// for an object without a plain default member).
std::string QuoteSqlText(const orv::Variant& value);

// `strText` followed by the comparison of the current row of `rsFilter` against an
// ordinary column, its closing brackets and its connector.
//
// Value text by `lngDataType`: 3, 5, 6 the leading decimal number of FValue (Null and no
// number give 0; blanks ignored) in its shortest form ("12.50" gives 12.5); 7, 135, 200
// QuoteSqlText(FValue); 11 "1" when the lower-cased FValue is 真, 是, true, 1 or yes,
// "0" otherwise (Null included); 350 FValue as stored when it is a plain number, else 2;
// any other code FValue as stored when it is a plain number, else QuoteSqlText(FValue).
//
// Comparison by FComp: 0 " = ", 1 " <> ", 2 " > ", 3 " >= ", 4 " < ", 5 " <= ", each
// followed by the value text; 6 " LIKE '%" inner "%'", 7 " NOT LIKE '%" inner "%'" (inner
// is the value text without its outer quotes when it is a literal; % and _ inside the
// value stay wildcards); 8 " IS NULL ", 9 " IS NOT NULL " (value unused); any other code
// or Null: nothing. Closing brackets: Fright when it holds anything but blanks, reduced to
// its ")" characters and blanks. Connector by FMore: 1 " AND ", 2 " OR ", 3 " AND NOT ",
// 4 " OR NOT ", anything else nothing.
//
// Traps nothing. A missing column raises 3265; an FComp or FMore that is no number 13;
// a numeric value beyond the range of a double 6 (overflow).
std::string GetFilterCondition(const std::string& strText, int32_t lngDataType,
                               orv::ado::Recordset& rsFilter);

// As GetFilterCondition, for the department column, where equality means "this
// department or any department below it".
//
// Differences: code 11 gives "1" only for 真, 是, true, 1 ("yes" gives "0"); codes other
// than 3, 5, 6, 7, 135, 11 and 200 (350 included) write FValue's text as stored when it is
// a plain number and through QuoteSqlText otherwise, and a Null FValue there raises 94.
// FComp 0 gives " IN ( " value, the sub-departments, " ) " and FComp 1 the same with
// " Not IN ( ": the sub-departments are the class-2 items of t_pa_item whose number
// begins with the department's number and ".", each written as "," and its FITEMID, read
// on `conn` in the order the database returns them. FComp 6 and 7 on a quoted literal are
// prefix matches (" LIKE 'D01%'"); on other values contains-matches as in
// GetFilterCondition.
//
// Traps nothing: a database error of the sub-department statement reaches the caller and
// no text is returned.
std::string GetDeptFilterCondition(orv::ado::Connection& conn, const std::string& strText,
                                   int32_t lngDataType, orv::ado::Recordset& rsFilter);

}  // namespace ORVPAIns::PAEnums
