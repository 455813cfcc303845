// SQL Server's checked arithmetic as SQLite functions (division by zero, overflow of the
// integer types), registered with the other functions of the extension.
#pragma once

struct sqlite3;

namespace orv::sqlite {

// Registers, for `db` only:
//  - orv_div(a, b), orv_mod(a, b): a / b and a % b as SQLite computes them (whole numbers
//    give a whole number, cut toward zero), except that a divisor of zero with a dividend
//    that is not NULL fails with SQL Server's error 8134 instead of giving NULL, and that
//    % of numbers with a fraction keeps the fraction (SQLite cuts both to whole numbers).
//  - orv_range(x, type): x unchanged, failing with error 8115 when it lies outside the
//    range of the integer `type` ('int', 'bigint', 'smallint', 'tinyint'), as the result
//    of SQL Server's arithmetic on that type does.
//  - orv_cast_range(x, type): the same for a conversion to `type` (CAST, CONVERT, a
//    variable's value): a number with a fraction outside the range fails with error 232,
//    as a float converted by SQL Server does; NULL and texts pass unchanged.
// Returns SQLite's result code.
int RegisterArithmeticFunctions(sqlite3* db);

}  // namespace orv::sqlite
