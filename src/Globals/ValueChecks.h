// Value checks and text utilities: validating and coercing a value against a requested
// type, length and presence; mapping data-access types to variant types; and small text
// and number chores (apostrophes for SQL literals, code texts, dotted names, money
// rounding, exactness of floating-point values, localised messages with arguments).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/variant.h"

namespace Globals {

// Checks `value` (changed in place) for the variable `name`:
//  - Null or Empty, an empty text or an empty byte array counts as no value: with
//    `required` True it raises 0x80044043, otherwise `value` becomes Null;
//  - a value of another type than `varType` is converted to it as VariantChangeType does;
//    a type mismatch raises 0x80044044, an overflow 0x80044045, any other failure its own
//    number;
//  - a text (counted in characters) or byte array longer than `maxLength` (when > 0)
//    raises 0x80044046; the length limit applies to nothing else.
// Every error has the source "ORVGL.Globals.CheckVariant" and the description
// "Variable ='<name>'", for a value too long followed by " Value = <value as text>"
// (written "***" when the variable's name names a password, so none is ever shown).
// Nothing is raised for a value that is present and needs no conversion.
void CheckVariant(std::string_view name, orv::Variant& value, int32_t varType, int32_t maxLength,
                  bool required);

// The variant type that carries values of an ADO data type: 2, 3, 4, 5, 6 as they are;
// dates (7, 133, 134, 135) 7; 11 Boolean; decimal, big integers and character types (14,
// 20, 129, 130, 131, 200, 201, 202) 8, text; 16 (tiny integer) 17, byte; binaries (128,
// 204, 205) 8209, byte array; every other code 0.
int16_t VarTypeOfAdoType(int32_t adoType);

// Whether `value` does not survive its default text form (up to 15 significant digits,
// "." as decimal separator) read back as a number. 0.5 is exact, one third is not.
bool IsInexactDouble(double value);

// `amount` rounded to `digits` decimal places, halves to the even neighbour (2.5 gives 2,
// 3.5 gives 4, 1.125 to two places 1.12), exactly on the fixed-point value. Digits of 4
// or more leave the amount as it is; negative digits raise 5; a result beyond the
// currency range raises 6.
orv::Currency RoundMoney(orv::Currency amount, int16_t digits);

// The part of `name` after its last "."; `qualifier` receives the part before it ("" and
// the whole name come back when there is no "."). "a.b.c" gives "c" and qualifier "a.b".
std::string SplitQualifiedName(std::string_view name, std::string& qualifier);

// `text` with every apostrophe doubled, for an SQL text literal; no quotes are added.
std::string EscapeApostrophes(std::string_view text);

// Whether `text` is a valid code: no longer than `maxLength` characters (when > 0), made
// only of A-Z and 0-9, and "_" and "-" when `allowUnderscoreHyphen` is True. Lower-case
// letters, blanks and every other character fail. An empty text is valid.
bool IsValidCodeText(std::string_view text, int32_t maxLength, bool allowUnderscoreHyphen);

// `message` translated into `languageId` (LoadLangString), with the arguments filled into
// its placeholders "%1", "%2", ... (FoundationFunctions::FormatText). Errors of the
// filling (an argument that cannot become text) reach the caller.
std::string FormatLangString(std::string_view languageId, std::string_view message,
                             const std::vector<orv::Variant>& args);

}  // namespace Globals
