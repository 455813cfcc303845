// System profile values: the suite's system-wide settings in t_SystemProfile (one value
// per category and key), and the process-wide cache of profile values, the shared
// property group "CachedProfiles".
#pragma once

#include <memory>
#include <string_view>

#include "platform/runtime/variant.h"

namespace orv::ado {
class Connection;
}

namespace ORVPAIns {
class CDataSource;
}

namespace Globals {

// Reads the value stored under `category` and `key` (key first!) with the statement
// "Select FValue From t_SystemProfile Where FCategory = ? And FKey = ?", the category and
// the key bound as two unnamed varying-text parameters of size 30.
// The connection: when `source` is an object whose type name is exactly "CDataSource", a
// new connection from its Connection property (opened and closed here); otherwise `cn`.
// Returns the row's FValue unchanged (Null included); when there is no row, `vDefault`
// when one was passed (anything but Missing), else "" (an empty text).
// Traps nothing: errors of the connection or the statement reach the caller. Without a
// usable connection (source no CDataSource and cn empty) the command raises 3709; a
// category or key longer than 30 characters is refused by the data layer (0x80040E57).
orv::Variant GetSystemProfile(const orv::ObjectRef& source, std::string_view key,
                              std::string_view category,
                              const orv::Variant& vDefault = orv::Variant::Missing(),
                              const std::shared_ptr<orv::ado::Connection>& cn = nullptr);

// The same read with a data source of the call as the source.
orv::Variant GetSystemProfile(const ORVPAIns::CDataSource& ds, std::string_view key,
                              std::string_view category,
                              const orv::Variant& vDefault = orv::Variant::Missing());

// Keeps `value` in the process-wide profile cache: shared property group
// "CachedProfiles" (LockSetGet, Process), one property per category named by the category
// in lower case, holding a Dictionary from the key in lower case to the value. A later
// call with the same names in any letter case replaces the value.
// Safe under threads: concurrent callers creating one category end with one shared
// Dictionary (the check for the category's Dictionary and its storing happen under one
// process-wide lock), and the Dictionary guards its own entries.
// Raises only what the shared property manager raises.
void CacheProfileValue(std::string_view category, std::string_view key, const orv::Variant& value);

// The name of the shared property group of the profile cache.
inline constexpr std::string_view kCachedProfilesGroup = "CachedProfiles";

}  // namespace Globals
