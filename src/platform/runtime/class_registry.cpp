/*
 * Turns a program id into a live object. In-process creators sit in one map behind one mutex, and
 * CreateObject tries them before it turns to CreateFromStore. Registration, removal and lookup all
 * upper-case the program id, so they agree on the key whatever the caller's spelling.
 */
#include "platform/runtime/class_registry.h"

#include <map>
#include <mutex>

#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/text.h"

namespace orv {

namespace {
struct LinkedClass {
  std::string class_id;
  ClassCreator creator;
};

std::mutex& TableMutex() {
  static std::mutex mu;
  return mu;
}

std::map<std::string, LinkedClass>& Table() {
  static std::map<std::string, LinkedClass> table;  // key: upper-cased program id
  return table;
}
}  // namespace

void RegisterClass(std::string_view prog_id, std::string_view class_id, ClassCreator creator) {
  std::lock_guard lock(TableMutex());
  Table()[UCase(prog_id)] = {std::string(class_id), std::move(creator)};
}

void UnregisterClass(std::string_view prog_id) {
  std::lock_guard lock(TableMutex());
  Table().erase(UCase(prog_id));
}

ObjectRef CreateObject(std::string_view prog_id) {
  // The creator is copied out and run after the lock is released: the mutex is not recursive, so a
  // creator that itself calls CreateObject would otherwise deadlock.
  ClassCreator creator;
  {
    std::lock_guard lock(TableMutex());
    auto it = Table().find(UCase(prog_id));
    if (it != Table().end()) creator = it->second.creator;
  }
  if (creator) {
    ObjectRef o = creator();
    if (!o) Raise(err::kCantCreate, std::string(prog_id));
    return o;
  }
  if (ObjectRef o = CreateFromStore(prog_id)) return o;
  Raise(err::kCantCreate, std::string(prog_id),
        std::string(StandardDescription(err::kCantCreate)) + ": " + std::string(prog_id) +
            " is not registered");
}

}  // namespace orv
