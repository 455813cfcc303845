// Create-by-program-id.
//
// A class is known to the process in one of two ways:
//  - linked in: a library registers its classes with RegisterClass() when it is loaded
//    (the platform's own classes and, in tests, classes under test);
//  - registered: the registration store (registration_store.h) maps the program id to a
//    class id and a shared library; CreateObject loads that library and asks its exported
//    DllGetClassObject for the class factory.
// Program ids compare without regard to case. An unknown program id raises 429.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/runtime/dispatch.h"

namespace orv {

// What a library hands out through DllGetClassObject. The factory belongs to the library
// and lives as long as the library stays loaded; callers never delete it.
class ClassFactory {
 public:
  virtual ~ClassFactory() = default;
  virtual ObjectRef CreateInstance() = 0;
};

using ClassCreator = std::function<ObjectRef()>;

// Registers a linked-in class under its program id (and class id, may be empty).
// Registering the same program id again replaces the earlier creator.
void RegisterClass(std::string_view prog_id, std::string_view class_id, ClassCreator creator);
void UnregisterClass(std::string_view prog_id);

// Creates an object by program id: linked-in classes first, then the registration store.
// Raises 429 (with the program id in the description) when the class cannot be created.
ObjectRef CreateObject(std::string_view prog_id);

// Signatures of the four entry points that a component library exports with C linkage.
// Return values are 0 for success and a negative number (HRESULT style) for failure.
extern "C" {
using DllGetClassObjectFn = int32_t (*)(const char* class_id, ClassFactory** factory);
using DllRegisterServerFn = int32_t (*)();
using DllUnregisterServerFn = int32_t (*)();
using DllCanUnloadNowFn = int32_t (*)();
}

}  // namespace orv
