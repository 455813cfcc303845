// The classes of the suite stand-in library. Each stand-in's source file declares its
// class with ORV_SUITE_CLASS; the library's entry points register them all.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/class_registry.h"

namespace orvsuite {

struct SuiteClass {
  std::string prog_id;
  std::string class_id;
  orv::ClassCreator creator;
};

// Every class of the library, in the order their files were loaded.
std::vector<SuiteClass>& SuiteClasses();

struct SuiteClassRegistrar {
  SuiteClassRegistrar(std::string prog_id, std::string class_id, orv::ClassCreator creator) {
    SuiteClasses().push_back({std::move(prog_id), std::move(class_id), std::move(creator)});
  }
};

// Registers every stand-in as a linked-in class of this process (tests and the host use
// this instead of the registration store).
void RegisterLinkedClasses();

}  // namespace orvsuite

#define ORV_SUITE_CONCAT2(a, b) a##b
#define ORV_SUITE_CONCAT(a, b) ORV_SUITE_CONCAT2(a, b)
// Declares a stand-in class, created with std::make_shared<Type>().
#define ORV_SUITE_CLASS(Type, prog_id, class_id)                                     \
  static ::orvsuite::SuiteClassRegistrar ORV_SUITE_CONCAT(orv_suite_reg_, __LINE__)( \
      prog_id, class_id, [] { return ::orv::ObjectRef(std::make_shared<Type>()); })
