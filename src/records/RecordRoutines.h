// Record and collection routines: recordset rows as key/value objects, and small chores on
// lists, collections, buffer capacities and command parameters.
//
// All routines are stateless and may run on any thread; every object they create belongs
// to the caller.
//
// They belong to the module Globals (namespace Globals), but live in a folder of their own
// below connection/: the data source's type loader stores its rows with RecordToDictionary,
// and the other routines of Globals use the data source, so this file may use the platform
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/runtime/variant.h"

namespace orv {
class Collection;
class Dictionary;
class DictionaryList;
namespace ado {
class Command;
class Recordset;
}  // namespace ado
}  // namespace orv

namespace Globals {

// A new Dictionary of the recordset's current row: one entry per field, in field order,
// key = the field's name as the recordset reports it, value = the field's value (Null
// stays Null, numbers, texts and dates keep their variant types). Of two fields with one
// name (in any case mix) the later field's value is held, under the first one's spelling.
// The recordset is not moved; one without fields gives an empty Dictionary.
// Raises what reading a field raises: 3021 at BOF or EOF, 3704 when the recordset is
// closed; the shared_ptr form raises 91 for Nothing.
std::shared_ptr<orv::Dictionary> RecordToDictionary(orv::ado::Recordset& rs);
std::shared_ptr<orv::Dictionary> RecordToDictionary(const std::shared_ptr<orv::ado::Recordset>& rs);

// A new DictionaryList of row Dictionaries (see RecordToDictionary), from the current row
// to the end, in recordset order. Moves only forward: on return the recordset stands at
// EOF, and rows before the starting row are not included. A recordset already at EOF
// gives an empty list. Raises 3704 on a closed recordset (91 for Nothing in the shared_ptr
// form); otherwise nothing of its own.
std::shared_ptr<orv::DictionaryList> RecordsetToList(orv::ado::Recordset& rs);
std::shared_ptr<orv::DictionaryList> RecordsetToList(
    const std::shared_ptr<orv::ado::Recordset>& rs);

// Inserts `item` so that it becomes list.Item(index); the items from `index` on move up
// by one. `index` runs from 1 to UpperIndex + 1 (which appends), and the list must hold
// at least one item. Outside these bounds it raises 9 (subscript out of range) before
// anything is changed, so a refused call leaves the list as it was. 91 for a Nothing list.
void InsertListItem(const std::shared_ptr<orv::DictionaryList>& list, int32_t index,
                    orv::ObjectRef item);

// Removes every item of the collection, then sets the caller's variable to Nothing.
// Never raises: a Nothing collection, or an item that will not go, is passed over.
void ClearCollection(std::shared_ptr<orv::Collection>& col);

// A new Collection of the pieces of `text` between occurrences of `delimiter` (compared
// case-sensitively), each piece with its leading and trailing space characters removed.
// Two delimiters in a row give an empty piece, which is kept; a text beginning with the
// delimiter gives an empty first piece; one ending with it gives no empty last piece; an
// empty or all-space text gives an empty Collection. The delimiter is one character
// (after a match the search resumes one character on); an empty delimiter never matches,
// so the whole trimmed text is the one piece. The delimiter is converted to text: Null
// raises 94, and what a conversion raises otherwise reaches the caller.
std::shared_ptr<orv::Collection> SplitToCollection(std::string_view text,
                                                   const orv::Variant& delimiter);

// The growth rule of a growable buffer. When `capacity` >= `required` nothing changes;
// otherwise the step is required \ 8, kept within 4..1024, and `capacity` becomes the
// larger of `required` and capacity + step (never beyond the 32-bit maximum, which is
// always at least `required`). Examples: (10, 0) -> 10, (12, 10) -> 14, (100, 90) -> 102.
// Never raises.
void GrowCapacity(int32_t required, int32_t& capacity);

// Deletes the command's parameters, position 0 each time, until none is left. Raises
// nothing of its own; 91 for a Nothing command in the shared_ptr form.
void ClearParameters(orv::ado::Command& cmd);
void ClearParameters(const std::shared_ptr<orv::ado::Command>& cmd);

}  // namespace Globals
