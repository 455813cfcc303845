// CDataSource: the capability profile of the database, kept per process.
#include <mutex>
#include <string>
#include <unordered_map>

#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "platform/data/ado.h"
#include "platform/data/scoped_connection.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/services/shared_property.h"

namespace ORVPAIns {

namespace {

constexpr std::string_view kManagerProgId = "MtxSpm.SharedPropertyGroupManager.1";
constexpr std::string_view kProfileSuffix = "DataSource";
constexpr const char* kSupportedProcQuery = "SELECT FProcName FROM t_SupportedProc";

// The capability entries in the order they are written, with the data source property
// each comes from.
enum class EntryKind { kText, kValue, kEscape, kMask };
// One row of the load table: the name stored in the group, the connection property it is read
// from, and the kind that selects both the conversion and the value stored when nothing usable is
// reported.
struct ProfileEntry {
  const char* entry;
  const char* property;
  EntryKind kind;
};
// LoadProfile walks this table, while the accessors at the end ask for entries by literal name, so
// a renamed entry has to be changed in both places.
constexpr ProfileEntry kEntries[] = {
    {"DBMSName", "DBMS Name", EntryKind::kText},
    {"DBMSVersion", "DBMS Version", EntryKind::kText},
    {"MultipleResults", "Multiple Results", EntryKind::kValue},
    {"LikeEscapeClause", "Like Escape Clause", EntryKind::kEscape},
    {"IEF", "Integrity Enhancement Facility", EntryKind::kValue},
    {"NumericFunctions", "Numeric Functions", EntryKind::kMask},
    {"StringFunctions", "String Functions", EntryKind::kMask},
    {"SystemFunctions", "System Functions", EntryKind::kMask},
    {"DateTimeFunctions", "Time/Date Functions", EntryKind::kMask},
};

// An object of another class comes back from As as nothing and is turned into a type mismatch
// here, so callers can use the result without a test.
std::shared_ptr<orv::SharedPropertyGroupManager> Manager() {
  auto manager = orv::As<orv::SharedPropertyGroupManager>(orv::CreateObject(kManagerProgId));
  if (!manager) orv::Raise(orv::err::kTypeMismatch, std::string(kManagerProgId));
  return manager;
}

// Whether the group already existed is ignored: the "Connected" entry, not the group's existence,
// tells if the profile is loaded.
std::shared_ptr<orv::SharedPropertyGroup> OpenGroup(const std::string& name) {
  bool existed = false;
  return Manager()->CreatePropertyGroup(name, orv::kLockSetGet, orv::kReleaseProcess, existed);
}

// The profile group of that name and its "Connected" entry. Groups released at process end
// stay what they are, so each thread keeps the ones it opened instead of asking the
// manager again on every question.
struct OpenProfile {
  std::shared_ptr<orv::SharedPropertyGroup> group;
  std::shared_ptr<orv::SharedProperty> connected;
};
// The cache is per thread and so needs no lock. The returned reference stays good when later names
// are added, because unordered_map does not move its elements. An entry is cached only after both
// the group and "Connected" were opened, so a failure here is tried again on the next call.
const OpenProfile& ProfileGroup(const std::string& name) {
  thread_local std::unordered_map<std::string, OpenProfile> opened;
  auto it = opened.find(name);
  if (it != opened.end()) return it->second;
  OpenProfile p;
  p.group = OpenGroup(name);
  bool existed = false;
  p.connected = p.group->CreateProperty("Connected", existed);
  return opened.emplace(name, std::move(p)).first->second;
}

// Only a Boolean True counts, and nothing is converted: a "Connected" entry that has not been set
// yet reads as not loaded instead of raising.
bool IsTrue(const orv::Variant& v) {
  const bool* b = v.get_if<bool>();
  return b != nullptr && *b;
}

// One load at a time per profile group in this process. The mutexes live as long as the
// process, as the groups do.
std::mutex& LoadMutexFor(const std::string& group_name) {
  // Guards the table only, not a load. It is released on return, and the mutex handed out keeps
  // its address while other groups are added.
  static std::mutex table_mu;
  // Allocated and never deleted, so no destructor at process exit can take a mutex away from a
  // thread still using it.
  static auto* table = new std::unordered_map<std::string, std::mutex>;
  std::lock_guard lock(table_mu);
  return (*table)[group_name];
}

}  // namespace

bool CDataSource::LikeEscapeClauseFrom(const orv::Variant& reported) {
  const std::string* text = reported.get_if<std::string>();
  return text != nullptr && *text == "Y";
}

std::string CDataSource::GroupName(std::string_view suffix) const {
  const CParse& p = parser();
  auto or_empty = [&p](std::string_view key) -> std::string {
    try {
      return p.GetProperty(key);
    } catch (const orv::ComError& e) {
      // Only the missing-key error becomes "". With "DBMS Name" set to "Oracle" and no version,
      // the profile group is "OracleDataSource".
      if (e.number() != orv::err::kInvalidCall) throw;
      return {};  // no such key: the name goes without it
    }
  };
  return or_empty("DBMS Name") + or_empty("DBMS Version") + std::string(suffix);
}

// Tests "Connected" without the lock, then again under it, so threads that queued behind a
// successful load do not repeat it. After a failed quiet load the Empty result converts to the
// accessors' "", False or 0.
orv::Variant CDataSource::GetProfileValue(std::string_view propName, bool raiseError) const {
  // Computed outside LoadProfile's error handling, so a missing ParseObject raises even when
  // raiseError is False.
  const std::string name = GroupName(kProfileSuffix);
  const OpenProfile& profile = ProfileGroup(name);
  const auto& group = profile.group;
  const auto& connected = profile.connected;
  if (!IsTrue(connected->Value())) {
    // Held for the whole database load, but per group name: threads asking about another DBMS or
    // version are not held up. It is released before the entry is read below.
    std::lock_guard lock(LoadMutexFor(name));
    // Another thread may have loaded it while this one waited.
    if (!IsTrue(connected->Value()) && !LoadProfile(raiseError)) return orv::Variant();
  }
  return group->Property(propName)->Value();
}

// Expects the caller to hold the group's load mutex; it takes no lock itself.
bool CDataSource::LoadProfile(bool raiseError) const {
  orv::ado::ScopedConnection private_cn;  // closed on every way out of the load
  try {
    // Read inside the try, so a missing connect string counts as a failed load and follows
    // raiseError like any database error.
    const std::string con_str = ConnectString();
    private_cn.Reset(std::make_shared<orv::ado::Connection>());
    orv::ado::Connection& cn = *private_cn;
    cn.Open(con_str, "", "", -1);
    auto group = OpenGroup(GroupName(kProfileSuffix));

    // A failed refresh is tolerated because the properties can still be read one by one below.
    try {
      cn.GetProperties().Refresh();
    } catch (const orv::ComError&) {
      // the properties read at the open are used
    }
    for (const ProfileEntry& e : kEntries) {
      // Each entry has its own try, so one that cannot be converted or stored does not stop the
      // remaining entries or the load.
      try {
        bool existed = false;
        auto entry = group->CreateProperty(e.entry, existed);
        orv::Variant reported;
        bool read = true;
        try {
          reported = cn.GetProperties().Item(e.property)->Value();
        } catch (const orv::ComError&) {
          // A property that cannot be read is treated like one not reported: the switch stores the
          // default for its kind, or nothing for a mask.
          read = false;
        }
        switch (e.kind) {
          case EntryKind::kText:
            entry->SetValue(read && !reported.is_null() && !reported.is_empty()
                                ? orv::Variant(reported.to_string())
                                : orv::Variant(""));
            break;
          case EntryKind::kValue:
            entry->SetValue(read && !reported.is_null() && !reported.is_empty()
                                ? reported
                                : orv::Variant(false));
            break;
          case EntryKind::kEscape:
            entry->SetValue(orv::Variant(LikeEscapeClauseFrom(read ? reported : orv::Variant())));
            break;
          case EntryKind::kMask:
            // A mask the driver does not report stays unset (Empty, read as 0).
            if (read && !reported.is_empty()) {
              // Null is stored as it is, so the mask accessor raises on it later; any other value
              // is stored as a 32-bit number.
              entry->SetValue(reported.is_null() ? reported : orv::Variant(reported.to_i4()));
            }
            break;
        }
      } catch (const orv::ComError&) {
        // a failing entry affects that entry only
      }
    }

    // Filled completely before it is put into the group, so no other thread sees a partial list of
    // procedures.
    auto procs = std::make_shared<orv::Dictionary>();
    auto rs = std::make_shared<orv::ado::Recordset>();
    // Unlike the entries above, a failure from here on reaches the outer catch and fails the whole
    // load, leaving "Connected" unset.
    rs->Open(kSupportedProcQuery, orv::Variant(private_cn.get()), orv::ado::adOpenForwardOnly,
             orv::ado::adLockReadOnly, orv::ado::adCmdText);
    while (!rs->Eof()) {
      procs->SetValue(rs->GetFields().Item("FProcName")->Value().to_string(), orv::Variant(true));
      rs->MoveNext();
    }
    rs->Close();

    bool existed = false;
    group->CreateProperty("SupportedProc", existed)->SetValue(orv::Variant(procs));
    group->CreateProperty("ConnectString", existed)->SetValue(orv::Variant(con_str));
    // Must stay after all other entries are written: readers test this mark without the lock and
    // then read any entry at once.
    group->CreateProperty("Connected", existed)->SetValue(orv::Variant(true));
    cn.Close();
    return true;
  } catch (const orv::ComError& e) {
    // Only ComError is handled here; an exception of another type passes through even when
    // raiseError is False.
    if (!raiseError) return false;
    throw orv::ComError(e.number(), e.source(), e.description());
  }
}

std::string CDataSource::DBMSVersion() const {
  return GetProfileValue("DBMSVersion", false).to_string();
}
bool CDataSource::MultipleResults() const {
  return GetProfileValue("MultipleResults", false).to_bool();
}
bool CDataSource::LikeEscapeClause() const {
  return GetProfileValue("LikeEscapeClause", false).to_bool();
}
bool CDataSource::IEF() const { return GetProfileValue("IEF", false).to_bool(); }
// The mask accessors share one pattern: a mask left unset reads as 0.
int32_t CDataSource::NumericFunctions() const {
  return GetProfileValue("NumericFunctions", false).to_i4();
}
int32_t CDataSource::StringFunctions() const {
  return GetProfileValue("StringFunctions", false).to_i4();
}
int32_t CDataSource::SystemFunctions() const {
  return GetProfileValue("SystemFunctions", false).to_i4();
}
int32_t CDataSource::DateTimeFunctions() const {
  return GetProfileValue("DateTimeFunctions", false).to_i4();
}

bool CDataSource::ProcSupported(std::string_view ProcName) const {
  // Asks with raiseError True, so a database that cannot be reached is not mistaken for an
  // unsupported procedure.
  auto procs = orv::As<orv::Dictionary>(GetProfileValue("SupportedProc", true).to_object());
  if (!procs) orv::Raise(orv::err::kObjectNotSet, "CDataSource");
  return procs->Lookup(ProcName);
}

}  // namespace ORVPAIns
