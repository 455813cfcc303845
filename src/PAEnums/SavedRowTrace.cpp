// PAEnums: the per-thread observer of the saved rows the builders write.
#include "PAEnums/SavedRowTrace.h"

#include <utility>

namespace ORVPAIns::PAEnums {

namespace {

SavedRowObserver& Observer() {
  thread_local SavedRowObserver observer;
  return observer;
}

}  // namespace

SavedRowObserver SetSavedRowObserver(SavedRowObserver observer) {
  return std::exchange(Observer(), std::move(observer));
}

void ReportSavedRow(const SavedRowColumn& row) {
  if (Observer()) Observer()(row);
}

bool SavedRowObserved() { return static_cast<bool>(Observer()); }

}  // namespace ORVPAIns::PAEnums
