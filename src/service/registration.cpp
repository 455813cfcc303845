// The four exported entry points of libOrvpaIns.so.
//
// The component's classes are not linked-in classes: a process creates them by program id
// through the registration store, which loads this library and asks DllGetClassObject
// for the class factory. DllRegisterServer writes the store's entries of both classes,
// DllUnregisterServer removes exactly those entries.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "platform/runtime/class_registry.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/text.h"
#include "service/class_ids.h"
#include "service/clsPaInfo.h"
#include "service/clsPaUpdate.h"

namespace ORVPAIns {
namespace {

// Result codes of the entry points (HRESULT style).
constexpr int32_t kOk = 0;
constexpr int32_t kFalse = 1;
constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);  // null out pointer
constexpr int32_t kClassNotAvailable = static_cast<int32_t>(0x80040111u);
constexpr int32_t kSelfRegClass = static_cast<int32_t>(0x80040201u);  // store not written

constexpr const char* kThreadingModel = "Apartment";

// An object of this library whose address names the library for the registration. It has
// internal linkage: the address of an exported entry point could resolve to a like-named
// entry point of another component library loaded earlier in the process.
const char kModuleAnchor = 0;

template <class T>
class Factory : public orv::ClassFactory {
 public:
  orv::ObjectRef CreateInstance() override { return std::make_shared<T>(); }
};

// The factories live as long as the process; callers never delete them.
Factory<clsPaInfo> g_info_factory;
Factory<clsPaUpdate> g_update_factory;

struct PublicClass {
  const char* class_id;
  const char* prog_id;
  const char* transaction;  // declared for the component host
};
// The ids are constant-initialised in class_ids.cpp, so reading them here is safe at any
// time.
const PublicClass kClasses[] = {
    {clsPaInfo::kClassId, clsPaInfo::kProgId, "Supported"},
    {clsPaUpdate::kClassId, clsPaUpdate::kProgId, "Required"},
};

}  // namespace
}  // namespace ORVPAIns

extern "C" {

// Hands out the class factory of clsPaInfo or clsPaUpdate (class id compared without
// regard to case). The factory belongs to the library.
__attribute__((visibility("default"))) int32_t DllGetClassObject(const char* class_id,
                                                                 orv::ClassFactory** factory) {
  using namespace ORVPAIns;
  if (factory == nullptr) return kPointer;
  *factory = nullptr;
  if (class_id == nullptr) return kClassNotAvailable;
  if (orv::EqualsNoCase(class_id, clsPaInfo::kClassId)) {
    *factory = &g_info_factory;
    return kOk;
  }
  if (orv::EqualsNoCase(class_id, clsPaUpdate::kClassId)) {
    *factory = &g_update_factory;
    return kOk;
  }
  return kClassNotAvailable;
}

// Writes both classes into the default registration store: class id, program id, path of
// this library, threading model, the type library and the transaction attribute. 0 on success,
// 0x80040201 when the store cannot be written.
__attribute__((visibility("default"))) int32_t DllRegisterServer() {
  using namespace ORVPAIns;
  try {
    orv::RegistrationStore store = orv::RegistrationStore::Default();
    const std::string path = orv::LibraryPathOf(&kModuleAnchor);
    for (const PublicClass& c : kClasses) {
      orv::ClassRegistration reg;
      reg.class_id = c.class_id;
      reg.prog_id = c.prog_id;
      reg.library_path = path;
      reg.threading_model = kThreadingModel;
      reg.type_library_id = kTypeLibraryId;
      reg.type_library_version = kTypeLibraryVersion;
      reg.transaction = c.transaction;
      store.Register(reg);
    }
    return kOk;
  } catch (const std::exception&) {
    return kSelfRegClass;
  }
}

// Removes exactly the entries of the two class ids from the default store. 0 also when
// they were not registered; 0x80040201 when the store cannot be written.
__attribute__((visibility("default"))) int32_t DllUnregisterServer() {
  using namespace ORVPAIns;
  try {
    orv::RegistrationStore store = orv::RegistrationStore::Default();
    for (const PublicClass& c : kClasses) store.Unregister(c.class_id);
    return kOk;
  } catch (const std::exception&) {
    return kSelfRegClass;
  }
}

// The component stays loaded once loaded: it always answers 1 (do not unload).
__attribute__((visibility("default"))) int32_t DllCanUnloadNow() { return ORVPAIns::kFalse; }

}  // extern "C"
