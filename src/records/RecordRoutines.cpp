// Record and collection routines.
#include "records/RecordRoutines.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/collection.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace Globals {

namespace {
// Bytes of the UTF-8 character that starts at `pos` (1 for a stray continuation byte).
size_t CharLength(std::string_view s, size_t pos) {
  // Without the unsigned cast, a platform with signed char would see lead bytes as negative
  // numbers, and every character would count as one byte.
  const auto lead = static_cast<unsigned char>(s[pos]);
  size_t n = 1;
  if (lead >= 0xF0) {
    n = 4;
  } else if (lead >= 0xE0) {
    n = 3;
  } else if (lead >= 0xC0) {
    n = 2;
  }
  // The cut to the bytes left keeps pos plus the result within the string, so a character broken
  // off at the end cannot push the caller's substr out of range.
  return std::min(n, s.size() - pos);
}
}  // namespace

std::shared_ptr<orv::Dictionary> RecordToDictionary(orv::ado::Recordset& rs) {
  // A closed recordset has no fields left to list; reading it is the closed-object error,
  // not an empty row.
  if (rs.State() != orv::ado::adStateOpen) {
    orv::Raise(orv::ado::adErrObjectClosed, "Recordset",
               "Operation is not allowed when the object is closed.");
  }
  auto row = std::make_shared<orv::Dictionary>();
  orv::ado::Fields& fields = rs.GetFields();
  const int32_t count = fields.Count();
  for (int32_t i = 0; i < count; ++i) {
    auto field = fields.Item(i);
    row->SetValue(field->Name(), field->Value());
  }
  return row;
}

std::shared_ptr<orv::Dictionary> RecordToDictionary(
    const std::shared_ptr<orv::ado::Recordset>& rs) {
  if (!rs) orv::Raise(orv::err::kObjectNotSet);
  return RecordToDictionary(*rs);
}

std::shared_ptr<orv::DictionaryList> RecordsetToList(orv::ado::Recordset& rs) {
  auto list = std::make_shared<orv::DictionaryList>();
  // The end is tested before each read, so RecordToDictionary is not asked for a row that isn't
  // there.
  while (!rs.Eof()) {
    list->Add(RecordToDictionary(rs));
    rs.MoveNext();
  }
  return list;
}

std::shared_ptr<orv::DictionaryList> RecordsetToList(
    const std::shared_ptr<orv::ado::Recordset>& rs) {
  if (!rs) orv::Raise(orv::err::kObjectNotSet);
  return RecordsetToList(*rs);
}

void InsertListItem(const std::shared_ptr<orv::DictionaryList>& list, int32_t index,
                    orv::ObjectRef item) {
  if (!list) orv::Raise(orv::err::kObjectNotSet);
  const int32_t last = list->UpperIndex();
  // Checked first, so that a refused call has not grown the list already.
  if (last < 1 || index < 1 || index > last + 1) orv::Raise(orv::err::kSubscriptRange);
  // The last item is added again to make room, then the rest shift from the top down, so each is
  // copied before its slot is overwritten. Inserting X at 2 in A, B, C gives A, B, C, C, then A,
  // B, B, C, then A, X, B, C. For an append the loop does not run and X replaces the duplicate.
  list->Add(list->Item(last));
  for (int32_t i = list->UpperIndex() - 1; i >= index + 1; --i) list->SetItem(i, list->Item(i - 1));
  list->SetItem(index, std::move(item));
}

void ClearCollection(std::shared_ptr<orv::Collection>& col) {
  int32_t count = 0;
  if (col) count = col->Count();
  // The count is taken beforehand, so an item that refuses removal costs one attempt per pass
  // instead of looping forever.
  for (int32_t i = 0; i < count; ++i) {
    try {
      col->Remove(1);
    } catch (const orv::ComError&) {
      // passed over: the next removal is tried all the same
    }
  }
  col.reset();
}

std::shared_ptr<orv::Collection> SplitToCollection(std::string_view text,
                                                   const orv::Variant& delimiter) {
  auto pieces = std::make_shared<orv::Collection>();
  const std::string delim = delimiter.to_string();
  std::string rest = orv::TrimSpaces(text);
  if (!delim.empty()) {
    for (;;) {
      const size_t at = rest.find(delim);
      if (at == std::string::npos) break;
      pieces->Add(orv::Variant(orv::TrimSpaces(std::string_view(rest).substr(0, at))));
      // The length skipped is that of the character matched, so a multi-byte delimiter goes whole.
      // Trimming the remainder also swallows repeated delimiters when the delimiter is a space:
      // "a", two spaces and "b" give just two pieces.
      rest = orv::TrimSpaces(std::string_view(rest).substr(at + CharLength(rest, at)));
    }
  }
  if (!rest.empty()) pieces->Add(orv::Variant(rest));
  return pieces;
}

void GrowCapacity(int32_t required, int32_t& capacity) {
  if (capacity >= required) return;
  const int32_t step = std::clamp(required / 8, 4, 1024);
  // The sum is made in 64 bits because a capacity near the 32-bit maximum plus the step would
  // overflow. For (20000, 19990) the step is capped at 1024, giving 21014.
  const int64_t grown = std::max<int64_t>(required, static_cast<int64_t>(capacity) + step);
  capacity = static_cast<int32_t>(std::min<int64_t>(grown, std::numeric_limits<int32_t>::max()));
}

void ClearParameters(orv::ado::Command& cmd) {
  orv::ado::Parameters& params = cmd.GetParameters();
  while (params.Count() != 0) params.Delete(0);
}

void ClearParameters(const std::shared_ptr<orv::ado::Command>& cmd) {
  if (!cmd) orv::Raise(orv::err::kObjectNotSet);
  ClearParameters(*cmd);
}

}  // namespace Globals
