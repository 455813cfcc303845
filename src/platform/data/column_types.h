// Typing of values read as text (private to the data-access layer).
//
// A driver whose described column types cannot be trusted (SQLite's are a guess from the
// first row) is read losslessly as text, and each column is then typed here: by the type
// name its table declares, or, for an expression, by what its texts are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/data/column_store.h"
#include "platform/runtime/variant.h"

namespace orv::ado::detail {

enum class ColumnKind {
  Text,      // texts stay texts ("001" stays "001")
  WideText,  // as Text, reported as a Unicode column
  Integer,   // whole numbers; a column with fractions or numbers beyond 32 bits is Double
  Double,
  Currency,  // four decimals or fewer; a column with more is Double
  Date,
  Bool,
  Binary,
  Infer,  // no declared type: numbers in the database's own text form become numbers
};

// The kind of an expression column (no table column behind it): a text when its first
// row holds a text, else what its values are; the statement's own knowledge of the
// expression comes first (`result_kinds` of dialect::Statement, by position: 'd' a date,
// 't' a text; MIN of a date column is a date, a converted text stays a text).
ColumnKind KindOfExpression(bool first_row_text, std::string_view result_kinds, size_t column);

// The kind of a declared SQL type name ("INTEGER", "varchar(20)", "decimal(18,4)",
// "datetime", ...), following the database's own affinity rules. An empty name gives
// Infer.
ColumnKind KindOfDeclaredType(std::string_view type_name);

// Types column `column` of `rows`, whose cells hold Null or the value's text, as `kind`
// says. Where a cell does not fit the kind (a text in a number column, a date that is no
// date), the whole column stays text, so nothing is lost. Returns the column's data type code.
int32_t TypeTextColumn(std::vector<std::vector<Variant>>& rows, size_t column, ColumnKind kind);
// The same for a stored column, whose cells hold Null or texts; the typed values replace
// the texts when the column takes the kind.
int32_t TypeTextColumn(ColumnStore& column, ColumnKind kind);

// A database without a decimal type computes expressions over amounts with cents in
// binary floating point: 21.2 - 22.01 comes back as -0.810000000000002 where a decimal
// database answers -0.81. A value that lies within such rounding noise (a relative 1e-12)
// of a number with at most four decimals is taken as that number; any other value, such
// as a quotient 3.33333333333333, stays as it is.
double WithoutBinaryNoise(double v);

// Exact decimal text to Currency; false when the text is no plain decimal number, has
// more than four significant decimals, or does not fit.
bool ParseCurrency(std::string_view text, Currency& out);

}  // namespace orv::ado::detail
