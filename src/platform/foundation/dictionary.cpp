/*
 * Implements a case-insensitive dictionary that keeps insertion order, a list of object
 * references, and a few text and null helpers. The dictionary holds its entries in a vector and
 * finds them through a hash index of upper-cased keys; each change must keep the two in step.
 * Public container methods take the object's mutex, which is not recursive, so they must not call
 * one another while holding it. Late-bound calls arrive through the static member tables, whose
 * lambdas convert the arguments and then call the same public methods as C++ code does.
 */
#include "platform/foundation/dictionary.h"

#include "platform/runtime/error.h"
#include "platform/runtime/text.h"

namespace orv {

namespace {

// These ids tell the late-bound members of one class apart, so the list below can start at 1
// again. The default members use kDispIdValue instead.
constexpr DispId kDictCount = 1;
constexpr DispId kDictKeyAt = 2;
constexpr DispId kDictLookup = 3;
constexpr DispId kDictGetValue = 4;
constexpr DispId kDictRemove = 5;

constexpr DispId kListCount = 1;
constexpr DispId kListUpperIndex = 2;
constexpr DispId kListAdd = 3;

// The casts are unchecked: a member table may be used only with an object of the class that
// returned it.
Dictionary& AsDictionary(Object& self) { return static_cast<Dictionary&>(self); }
DictionaryList& AsList(Object& self) { return static_cast<DictionaryList&>(self); }

// Objects stored in a list must be objects (or Nothing); anything else is a type mismatch.
ObjectRef ObjectArgument(const Variant& v) { return v.to_object(); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Dictionary

size_t Dictionary::find(std::string_view key) const {
  // Keys must be folded here exactly as SetValue and Remove fold them for the index, or stored
  // entries could not be found.
  auto it = index_.find(UCase(key));
  return it == index_.end() ? std::string::npos : it->second;
}

int32_t Dictionary::Count() const {
  std::lock_guard lock(mu_);
  return static_cast<int32_t>(entries_.size());
}

std::string Dictionary::KeyAt(int32_t position) const {
  std::lock_guard lock(mu_);
  // The lower bound is tested first, as a negative position would turn into a huge number in the
  // cast. The access below relies on Raise not returning.
  if (position < 1 || static_cast<size_t>(position) > entries_.size())
    Raise(err::kSubscriptRange, type_name());
  return entries_[static_cast<size_t>(position - 1)].first;
}

Variant Dictionary::Value(std::string_view key) const {
  std::lock_guard lock(mu_);
  size_t i = find(key);
  if (i == std::string::npos) {
    // The message names the key that was asked for, in the caller's own spelling.
    Raise(err::kInvalidCall, type_name(),
          std::string(StandardDescription(err::kInvalidCall)) + ": key \"" + std::string(key) +
              "\" is not in the dictionary");
  }
  return entries_[i].second;
}

void Dictionary::SetValue(std::string_view key, Variant value) {
  std::lock_guard lock(mu_);
  size_t i = find(key);
  if (i != std::string::npos) {
    entries_[i].second = std::move(value);
    return;
  }
  // The index entry is made first because entries_.size() is then still the new entry's zero-based
  // slot; after the append it would be one too high.
  index_.emplace(UCase(key), entries_.size());
  entries_.emplace_back(std::string(key), std::move(value));
}

bool Dictionary::Lookup(std::string_view key) const {
  std::lock_guard lock(mu_);
  return find(key) != std::string::npos;
}

Variant Dictionary::GetValue(std::string_view key, const Variant& default_value) const {
  std::lock_guard lock(mu_);
  size_t i = find(key);
  return i == std::string::npos ? default_value : entries_[i].second;
}

bool Dictionary::Remove(std::string_view key) {
  std::lock_guard lock(mu_);
  size_t i = find(key);
  if (i == std::string::npos) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  // Erasing moves the later entries down by one, so their indexed slots are stale. With A, B and C
  // in slots 0, 1 and 2, removing B puts C in slot 1. The rebuild makes the cost grow with the
  // number of entries, and a loop that removes by position should run from Count down to 1.
  index_.clear();
  for (size_t p = 0; p < entries_.size(); ++p) index_.emplace(UCase(entries_[p].first), p);
  return true;
}

const MemberTable* Dictionary::members() const {
  // One table serves all dictionaries, so the lambdas hold no state and get their object through
  // `self`. The two Value entries share an id and differ by InvokeKind.
  static const MemberTable table{
      // Default member: obj("key") reads, obj("key") = value assigns.
      {kDispIdValue,
       "Value",
       InvokeKind::PropertyGet,
       {"Key"},
       [](Object& self, std::vector<Variant>& a) {
         return AsDictionary(self).Value(a[0].to_string());
       }},
      {kDispIdValue,
       "Value",
       InvokeKind::PropertyPut,
       {"Key"},
       [](Object& self, std::vector<Variant>& a) {
         // For a put, the assigned value follows the declared parameters, so it is a[1] although
         // only Key is listed.
         AsDictionary(self).SetValue(a[0].to_string(), a[1]);
         return Variant();
       }},
      {kDictCount,
       "Count",
       InvokeKind::PropertyGet,
       {},
       [](Object& self, std::vector<Variant>&) { return Variant(AsDictionary(self).Count()); }},
      {kDictKeyAt,
       "KeyAt",
       InvokeKind::PropertyGet,
       {"Position"},
       [](Object& self, std::vector<Variant>& a) {
         return Variant(AsDictionary(self).KeyAt(a[0].to_i4()));
       }},
      // The optional second argument receives the value when the key is stored.
      {kDictLookup,
       "Lookup",
       InvokeKind::Method,
       {"Key", ParamInfo("Value", true)},
       [](Object& self, std::vector<Variant>& a) {
         Dictionary& d = AsDictionary(self);
         std::string key = a[0].to_string();
         bool found = d.Lookup(key);
         // a[1] is written only for a stored key; otherwise it stays as it was passed.
         if (found) a[1] = d.GetValue(key);
         return Variant(found);
       }},
      {kDictGetValue,
       "GetValue",
       InvokeKind::Method,
       {"Key", ParamInfo("Default", true, Variant())},
       [](Object& self, std::vector<Variant>& a) {
         return AsDictionary(self).GetValue(a[0].to_string(), a[1]);
       }},
      {kDictRemove,
       "Remove",
       InvokeKind::Method,
       {"Key"},
       [](Object& self, std::vector<Variant>& a) {
         return Variant(AsDictionary(self).Remove(a[0].to_string()));
       }},
  };
  return &table;
}

// ---------------------------------------------------------------------------------------
// DictionaryList

int32_t DictionaryList::Count() const {
  std::lock_guard lock(mu_);
  return static_cast<int32_t>(items_.size());
}

void DictionaryList::Add(ObjectRef item) {
  std::lock_guard lock(mu_);
  // A null reference is stored like any other item and takes up a position.
  items_.push_back(std::move(item));
}

ObjectRef DictionaryList::Item(int32_t position) const {
  std::lock_guard lock(mu_);
  if (position < 1 || static_cast<size_t>(position) > items_.size())
    Raise(err::kSubscriptRange, type_name());
  return items_[static_cast<size_t>(position - 1)];
}

void DictionaryList::SetItem(int32_t position, ObjectRef item) {
  std::lock_guard lock(mu_);
  // Assignment replaces existing items and does not grow the list: position Count + 1 raises an
  // error, and Add is the way to append.
  if (position < 1 || static_cast<size_t>(position) > items_.size())
    Raise(err::kSubscriptRange, type_name());
  items_[static_cast<size_t>(position - 1)] = std::move(item);
}

const MemberTable* DictionaryList::members() const {
  static const MemberTable table{
      {kDispIdValue,
       "Item",
       InvokeKind::PropertyGet,
       {"Position"},
       [](Object& self, std::vector<Variant>& a) {
         return Variant(AsList(self).Item(a[0].to_i4()));
       }},
      {kDispIdValue,
       "Item",
       InvokeKind::PropertyPut,
       {"Position"},
       [](Object& self, std::vector<Variant>& a) {
         // The conversion runs before SetItem is entered, so a value that is no object raises
         // without touching the list or its lock.
         AsList(self).SetItem(a[0].to_i4(), ObjectArgument(a[1]));
         return Variant();
       }},
      {kListCount,
       "Count",
       InvokeKind::PropertyGet,
       {},
       [](Object& self, std::vector<Variant>&) { return Variant(AsList(self).Count()); }},
      {kListUpperIndex,
       "UpperIndex",
       InvokeKind::PropertyGet,
       {},
       [](Object& self, std::vector<Variant>&) { return Variant(AsList(self).UpperIndex()); }},
      {kListAdd,
       "Add",
       InvokeKind::Method,
       {"Item"},
       [](Object& self, std::vector<Variant>& a) {
         AsList(self).Add(ObjectArgument(a[0]));
         return Variant();
       }},
  };
  return &table;
}

// ---------------------------------------------------------------------------------------
// FoundationFunctions

namespace FoundationFunctions {

namespace {
// Whether the object has a default property that can be read without arguments.
bool HasPlainDefault(const Object& o) {
  const MemberTable* table = o.members();
  if (!table) return false;
  const MemberInfo* m = table->find(kDispIdValue, InvokeKind::PropertyGet);
  if (!m) return false;
  // One required parameter is enough to rule the member out. A Dictionary fails here because its
  // Value needs a Key, so IfNull hands the dictionary itself back.
  for (const auto& p : m->params)
    if (!p.optional) return false;
  return true;
}

std::string ArgumentText(const Variant& v) {
  // These three have to be caught before to_string so that an absent argument becomes empty text.
  if (v.is_null() || v.is_empty() || v.is_missing()) return {};
  return v.to_string();
}
}  // namespace

Variant IfNull(const Variant& value, const Variant& default_value) {
  Variant v = value;
  if (v.is_object()) {
    ObjectRef o = v.to_object();
    // The null test comes first because HasPlainDefault needs a real object. The default is read
    // once; if it yields another object, that one is not unwrapped in turn.
    if (o && HasPlainDefault(*o)) v = o->get("");
  }
  return v.is_null() ? default_value : v;
}

// UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é", stored in two bytes,
// counts as 1. The text is assumed to be valid UTF-8; it is not checked.
int32_t TextLength(std::string_view text) {
  int32_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;  // count every byte that starts a code point
  return n;
}

std::string FormatText(std::string_view message, const std::vector<Variant>& args) {
  std::string out;
  out.reserve(message.size());
  size_t i = 0;
  while (i < message.size()) {
    char c = message[i];
    // The length test also guards the read of message[i + 1], so a "%" at the very end, as in
    // "100%", is copied as it is.
    if (c != '%' || i + 1 >= message.size()) {
      out += c;
      ++i;
      continue;
    }
    char next = message[i + 1];
    if (next == '%') {
      out += '%';
      i += 2;
      continue;
    }
    size_t j = i + 1;
    size_t number = 0;
    // At most nine digits are taken, which keeps `number` from overflowing; a tenth digit is
    // treated as ordinary text.
    while (j < message.size() && message[j] >= '0' && message[j] <= '9' && j - i <= 9) {
      number = number * 10 + static_cast<size_t>(message[j] - '0');
      ++j;
    }
    // With two arguments, "%12" stays "%12" and is not read as "%1" followed by "2". "%0" stays
    // too, since numbering starts at 1. For "%x" just the "%" is copied here and the "x" follows
    // in the next round.
    if (j == i + 1 || number == 0 || number > args.size()) {
      // Not a placeholder, or one without an argument: keep it as written.
      out.append(message.substr(i, j - i));
    } else {
      out += ArgumentText(args[number - 1]);
    }
    // Scanning goes on in the message after the placeholder, not in the inserted text, so a "%2"
    // inside an argument is not expanded.
    i = j;
  }
  return out;
}

}  // namespace FoundationFunctions

}  // namespace orv
