// CDataSource: the mapping of logical data types to the DBMS's own, kept per process.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "connection/CDataSource.h"
#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/services/shared_property.h"
#include "records/RecordRoutines.h"

namespace ORVPAIns {

namespace {

constexpr std::string_view kTypesSuffix = "DataTypeInfo";
constexpr const char* kDataTypeQuery = "select * from t_DataTypeInfo";
constexpr int32_t kUnicodeText = 202;  // read and stored at the position of 200
constexpr int32_t kText = 200;

std::shared_ptr<orv::SharedPropertyGroup> OpenTypeGroup(const std::string& name, bool& existed) {
  auto manager = orv::As<orv::SharedPropertyGroupManager>(
      orv::CreateObject(orv::kSharedPropertyManagerProgId));
  if (!manager) orv::Raise(orv::err::kTypeMismatch, orv::kSharedPropertyManagerProgId);
  return manager->CreatePropertyGroup(name, orv::kLockSetGet, orv::kReleaseProcess, existed);
}

// Where the load of one data type group stands in this process. Callers read the group only
// once its load has succeeded; while a load runs, the others wait on `done`.
struct TypeGroupLoad {
  enum class Status { kUnknown, kLoading, kLoaded, kFailed };
  std::mutex mu;
  std::condition_variable done;
  Status status = Status::kUnknown;
  orv::ErrorInfo error;             // of the last failed load
  std::atomic<bool> loaded{false};  // status == kLoaded, readable without the mutex
};

TypeGroupLoad& LoadStateFor(const std::string& group_name) {
  static std::mutex table_mu;
  static auto* table = new std::unordered_map<std::string, std::unique_ptr<TypeGroupLoad>>;
  std::lock_guard lock(table_mu);
  auto& slot = (*table)[group_name];
  if (!slot) slot = std::make_unique<TypeGroupLoad>();
  return *slot;
}

// What a thread knows of one data type group: its load state and, once loaded, the group.
// A group released at process end stays what it is, so the thread keeps it instead of
// asking the manager again on every question.
struct KnownTypeGroup {
  TypeGroupLoad* state = nullptr;
  std::shared_ptr<orv::SharedPropertyGroup> loaded;
};
KnownTypeGroup& KnownTypeGroupFor(const std::string& name) {
  thread_local std::unordered_map<std::string, KnownTypeGroup> known;
  KnownTypeGroup& k = known[name];
  if (k.state == nullptr) k.state = &LoadStateFor(name);
  return k;
}

// Opens the group, loading it first unless a load of this process has succeeded. Raises the
// error of the load this call ran or waited for.
std::shared_ptr<orv::SharedPropertyGroup> LoadedTypeGroup(
    const std::string& name,
    const std::function<void(std::shared_ptr<orv::SharedPropertyGroup>&)>& load) {
  KnownTypeGroup& known = KnownTypeGroupFor(name);
  if (known.loaded) return known.loaded;
  TypeGroupLoad& st = *known.state;
  bool existed = false;
  if (st.loaded.load(std::memory_order_acquire)) {
    known.loaded = OpenTypeGroup(name, existed);
    return known.loaded;
  }

  std::unique_lock lock(st.mu);
  bool waited = false;
  for (;;) {
    if (st.status == TypeGroupLoad::Status::kLoaded) {
      known.loaded = OpenTypeGroup(name, existed);
      return known.loaded;
    }
    if (st.status == TypeGroupLoad::Status::kLoading) {
      st.done.wait(lock);
      waited = true;
      continue;
    }
    if (st.status == TypeGroupLoad::Status::kFailed && waited) orv::Raise(st.error);
    // This caller loads: the first question of the process, or the next one after a failure.
    const bool first = st.status == TypeGroupLoad::Status::kUnknown;
    st.status = TypeGroupLoad::Status::kLoading;
    lock.unlock();
    std::shared_ptr<orv::SharedPropertyGroup> group;
    try {
      group = OpenTypeGroup(name, existed);
      // A group that someone else made and filled before this process asked counts as loaded.
      if (!(first && existed)) load(group);
    } catch (const orv::ComError& e) {
      lock.lock();
      st.status = TypeGroupLoad::Status::kFailed;
      st.error = e.info();
      st.done.notify_all();
      throw;
    } catch (...) {
      lock.lock();
      st.status = TypeGroupLoad::Status::kFailed;
      st.error = {orv::err::kDataAccess, "CDataSource", "The data type table could not be loaded.",
                  "", 0};
      st.done.notify_all();
      throw;
    }
    lock.lock();
    st.status = TypeGroupLoad::Status::kLoaded;
    st.loaded.store(true, std::memory_order_release);
    st.done.notify_all();
    known.loaded = group;
    return group;
  }
}

// A bound column compared with a number, as variants compare: Null is no bound.
bool BoundBelow(const orv::Variant& bound, double value) {
  return !bound.is_null() && bound.to_r8() < value;
}
bool BoundAbove(const orv::Variant& bound, double value) {
  return !bound.is_null() && bound.to_r8() > value;
}

// Lowers the scale to the maximum, then raises it to the minimum (so with bounds the wrong
// way round the minimum wins). True when it changed the scale.
bool ClampScale(const orv::Variant& min_scale, const orv::Variant& max_scale, int16_t& scale) {
  bool set = false;
  if (BoundBelow(max_scale, scale)) {
    scale = max_scale.to_i2();
    set = true;
  }
  if (BoundAbove(min_scale, scale)) {
    scale = min_scale.to_i2();
    set = true;
  }
  return set;
}

}  // namespace

void CDataSource::LoadDataTypeInfo(std::shared_ptr<orv::SharedPropertyGroup>& spmGroup) const {
  if (!spmGroup) orv::Raise(orv::err::kObjectNotSet, "CDataSource");
  auto rs = std::make_shared<orv::ado::Recordset>();
  rs->SetCursorLocation(orv::ado::adUseClient);
  rs->Open(kDataTypeQuery, orv::Variant(ConnectString()));
  while (!rs->Eof()) {
    int32_t position = rs->GetFields().Item("FDataType")->Value().to_i4();
    if (position == kUnicodeText) position = kText;
    bool existed = false;
    spmGroup->CreatePropertyByPosition(position, existed)
        ->SetValue(orv::Variant(Globals::RecordToDictionary(*rs)));
    rs->MoveNext();
  }
  rs->Close();
}

std::shared_ptr<orv::Dictionary> CDataSource::GetDataTypeInfo(int32_t dataType) const {
  auto group = LoadedTypeGroup(
      GroupName(kTypesSuffix),
      [this](std::shared_ptr<orv::SharedPropertyGroup>& g) { LoadDataTypeInfo(g); });
  const int32_t position = dataType == kUnicodeText ? kText : dataType;
  auto row = orv::As<orv::Dictionary>(group->PropertyByPosition(position)->Value().to_object());
  if (!row) orv::Raise(orv::err::kTypeMismatch, "CDataSource");
  return row;
}

int16_t CDataSource::MapActualType(int32_t dataType, int32_t& Precision, int16_t& nScale,
                                   int32_t& ActualSize, int16_t& BindType,
                                   TypeWrites& wrote) const {
  auto row = GetDataTypeInfo(dataType);
  const orv::Variant max_precision = row->Value("FMaxPrecision");
  if (BoundBelow(max_precision, Precision)) return 0;  // nothing written back

  // Everything is worked out first, so that a failing conversion writes nothing back.
  const orv::Variant min_scale = row->Value("FMinScale");
  const orv::Variant max_scale = row->Value("FMaxScale");
  int16_t scale = nScale;
  const bool scale_set = ClampScale(min_scale, max_scale, scale);
  const int16_t bind_type = row->Value("FBindType").to_i2();
  const orv::Variant actual_size = row->Value("FActualSize");
  const int32_t size = actual_size.is_null() ? Precision : actual_size.to_i4();
  const int16_t actual_type = row->Value("FActualType").to_i2();

  if (scale_set) nScale = scale;
  BindType = bind_type;
  ActualSize = size;
  wrote.scale = scale_set;
  wrote.bind_type = wrote.actual_size = true;
  return actual_type;
}

std::string CDataSource::MapTypeName(int32_t dataType, int32_t& Precision, int16_t& nScale,
                                     int16_t& ActualType, int32_t& ActualSize, int16_t& BindType,
                                     TypeWrites& wrote) const {
  auto row = GetDataTypeInfo(dataType);
  const orv::Variant max_precision = row->Value("FMaxPrecision");
  const orv::Variant min_scale = row->Value("FMinScale");
  const orv::Variant max_scale = row->Value("FMaxScale");
  const std::string type_name = row->Value("FTypeName").to_string();
  if (BoundBelow(max_precision, Precision)) return "";  // nothing written back

  int32_t precision = Precision;
  int16_t scale = nScale;
  bool precision_set = false;
  bool scale_set = ClampScale(min_scale, max_scale, scale);

  std::string name;
  if (max_precision.is_null()) {
    name = type_name;
    precision = 0;
    scale = 0;
    precision_set = scale_set = true;
  } else {
    std::string numbers = std::to_string(precision);
    if (!max_scale.is_null()) numbers += "," + std::to_string(scale);
    const size_t open = type_name.find('(');
    if (open == std::string::npos) {
      name = type_name + "(" + numbers + ")";
    } else {
      // Whatever stood between "(" and the first ")" is replaced; with no ")" the rest
      // after "(" follows unchanged.
      const size_t close = type_name.find(')');
      const size_t rest = close == std::string::npos ? open + 1 : close + 1;
      name = type_name.substr(0, open + 1) + numbers + ")" + type_name.substr(rest);
    }
  }
  const int16_t actual_type = row->Value("FActualType").to_i2();
  const int16_t bind_type = row->Value("FBindType").to_i2();
  const orv::Variant actual_size = row->Value("FActualSize");
  const int32_t size = actual_size.is_null() ? precision : actual_size.to_i4();

  if (precision_set) Precision = precision;
  if (scale_set) nScale = scale;
  ActualType = actual_type;
  BindType = bind_type;
  ActualSize = size;
  wrote.precision = precision_set;
  wrote.scale = scale_set;
  wrote.actual_type = wrote.bind_type = wrote.actual_size = true;
  return name;
}

std::string CDataSource::GetTypeName(int32_t dataType, int32_t& Precision, int16_t& nScale,
                                     int16_t& ActualType, int32_t& ActualSize,
                                     int16_t& BindType) const {
  TypeWrites wrote;
  return MapTypeName(dataType, Precision, nScale, ActualType, ActualSize, BindType, wrote);
}

int16_t CDataSource::GetActualType(int32_t dataType, int32_t& Precision, int16_t& nScale,
                                   int32_t& ActualSize, int16_t& BindType) const {
  TypeWrites wrote;
  return MapActualType(dataType, Precision, nScale, ActualSize, BindType, wrote);
}

int16_t CDataSource::GetBindType(int32_t dataType) const {
  return GetDataTypeInfo(dataType)->Value("FBindType").to_i2();
}

}  // namespace ORVPAIns
