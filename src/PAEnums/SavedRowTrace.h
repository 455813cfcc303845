// PAEnums: what the filter and sort builders wrote for each saved row, for a caller that
// explains a statement to a person (which saved row names which column). The builders
// report every row they give a column reference; nothing is reported while no observer is
// set, and the statements are the same either way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ORVPAIns::PAEnums {

struct SavedRowColumn {
  std::string table;   // "t_PAEmpFilter" (a condition row) or "t_PASortItem" (a sort row)
  int32_t filter_id;   // FFilterID
  int32_t row;         // 1 for the first row of the filter, in the order the database returned
  int32_t prop_id;     // FPROPID
  std::string column;  // the column reference as written, blanks trimmed: "tpid.FCostCenterID",
                       // "ISnull(p.F11,0)", "b.FDuty"
};

using SavedRowObserver = std::function<void(const SavedRowColumn&)>;

// Sets the observer of the calling thread (an empty one: none) and returns the one before.
SavedRowObserver SetSavedRowObserver(SavedRowObserver observer);

// Hands `row` to the calling thread's observer, when there is one.
void ReportSavedRow(const SavedRowColumn& row);

// Whether the calling thread has an observer (the builders skip building the report
// otherwise).
bool SavedRowObserved();

}  // namespace ORVPAIns::PAEnums
