// Module entry points of the suite stand-in library: self-registration into the
// registration store and the class factories handed out by class id.
#include "suite/suite_module.h"

#include <deque>
#include <memory>
#include <mutex>

#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/text.h"

namespace orvsuite {

std::vector<SuiteClass>& SuiteClasses() {
  static std::vector<SuiteClass> classes;
  return classes;
}

void RegisterLinkedClasses() {
  for (const auto& c : SuiteClasses()) orv::RegisterClass(c.prog_id, c.class_id, c.creator);
}

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFalse = 1;  // "no" answer of DllCanUnloadNow
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);
constexpr int32_t kClassNotAvailable = static_cast<int32_t>(0x80040111u);

// An object of this library whose address names the library (for LibraryPathOf). It has
// internal linkage, so it cannot resolve to a like-named symbol of another library.
const char kModuleAnchor = 0;

class SuiteFactory : public orv::ClassFactory {
 public:
  explicit SuiteFactory(orv::ClassCreator creator) : creator_(std::move(creator)) {}
  orv::ObjectRef CreateInstance() override { return creator_(); }

 private:
  orv::ClassCreator creator_;
};

// One factory per class, made on first request; they live as long as the library.
orv::ClassFactory* FactoryFor(const SuiteClass& c) {
  static std::mutex mu;
  static auto* factories = new std::deque<std::pair<std::string, SuiteFactory>>;
  std::lock_guard lock(mu);
  for (auto& [id, f] : *factories)
    if (orv::EqualsNoCase(id, c.class_id)) return &f;
  factories->emplace_back(std::piecewise_construct, std::forward_as_tuple(c.class_id),
                          std::forward_as_tuple(c.creator));
  return &factories->back().second;
}

int32_t RegisterAll() {
  try {
    orv::RegistrationStore store = orv::RegistrationStore::Default();
    const std::string library = orv::LibraryPathOf(&kModuleAnchor);
    for (const auto& c : SuiteClasses())
      store.Register({c.class_id, c.prog_id, library, "Apartment", "", "", ""});
    return kOk;
  } catch (const orv::ComError&) {
    return kFail;
  } catch (const std::exception&) {
    return kFail;
  }
}

int32_t UnregisterAll() {
  try {
    orv::RegistrationStore store = orv::RegistrationStore::Default();
    for (const auto& c : SuiteClasses()) store.Unregister(c.class_id);
    return kOk;
  } catch (const orv::ComError&) {
    return kFail;
  } catch (const std::exception&) {
    return kFail;
  }
}

int32_t GetClassObject(const char* class_id, orv::ClassFactory** factory) {
  if (factory == nullptr) return kPointer;
  *factory = nullptr;
  if (class_id == nullptr) return kPointer;
  try {
    for (const auto& c : SuiteClasses()) {
      if (orv::EqualsNoCase(c.class_id, class_id)) {
        *factory = FactoryFor(c);
        return kOk;
      }
    }
  } catch (const std::exception&) {
    return kFail;
  }
  return kClassNotAvailable;
}

}  // namespace

}  // namespace orvsuite

// The four entry points of the library. The factory handed out by DllGetClassObject is
// owned by the library; callers must not delete it.
extern "C" {
__attribute__((visibility("default"))) int32_t DllRegisterServer() {
  return orvsuite::RegisterAll();
}
__attribute__((visibility("default"))) int32_t DllUnregisterServer() {
  return orvsuite::UnregisterAll();
}
__attribute__((visibility("default"))) int32_t DllGetClassObject(const char* class_id,
                                                                 orv::ClassFactory** factory) {
  return orvsuite::GetClassObject(class_id, factory);
}
// The library stays loaded once loaded.
__attribute__((visibility("default"))) int32_t DllCanUnloadNow() { return orvsuite::kFalse; }
}
