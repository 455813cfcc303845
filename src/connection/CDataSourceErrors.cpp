// CDataSource: the report of a connection's data-access errors.
#include <string>

#include "connection/CDataSource.h"
#include "platform/data/ado.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"

namespace ORVPAIns {

namespace {
constexpr std::string_view kClassifierProgId = "DODezerUvizod.CheckADOError";
constexpr const char* kCrLf = "\r\n";
constexpr const char* kDefaultSource = "ORVPAIns";
}  // namespace

bool CDataSource::HasADOError(orv::ado::Connection& cn, bool bRaiseError) const {
  orv::ado::Errors& errors = cn.GetErrors();
  if (errors.Count() <= 0) return false;

  std::string report;
  bool marked = false;
  int32_t number = 0;
  orv::ObjectRef classifier;
  try {
    classifier = orv::CreateObject(kClassifierProgId);
  } catch (const orv::ComError& e) {
    // Marking here keeps the loop below from invoking the null classifier, and makes the number of
    // the creation failure the one that is raised.
    number = e.number();
    marked = true;
    report +=
        "Number:" + std::to_string(e.number()) + kCrLf + "Description:" + e.description() + kCrLf;
  }

  const int32_t count = errors.Count();
  for (int32_t i = 0; i < count; ++i) {
    std::shared_ptr<orv::ado::Error> e = errors.Item(i);
    // Once an error counts, later ones are reported but no longer classified. With three errors of
    // which the second counts, IsError is asked twice, number comes from the second, and the
    // report lists all three.
    if (!marked) {
      orv::CallArgs args{orv::Variant(e)};
      const orv::Variant answer = classifier->invoke("IsError", orv::InvokeKind::Method, args);
      // Null is tested first so that only a real answer is converted to Boolean.
      if (!answer.is_null() && answer.to_bool()) {
        number = e->Number();
        marked = true;
      }
    }
    report += "Number:" + std::to_string(e->Number()) + kCrLf + "Source:" + e->Source() + kCrLf +
              "Description:" + e->Description() + kCrLf +
              "NativeError:" + std::to_string(e->NativeError()) + kCrLf +
              "SQLState:" + e->SQLState() + kCrLf;
  }

  // Without bRaiseError, or when no error counted, the report is dropped and only the verdict goes
  // back.
  if (marked && bRaiseError) orv::Raise(number, kDefaultSource, report);
  return marked;
}

}  // namespace ORVPAIns
