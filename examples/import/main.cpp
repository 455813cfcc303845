// Imports the social-insurance amounts of one period in-process, as the payroll server
// does, and prints the rows (tab-separated, a header line first):
//
//   orvpains-import-example PROPERTY-STRING TYPE YEAR PERIOD
//
// The class is found by its program id in the registration store (`orvpains register`
// writes it). The call runs inside an object context, opened as a component host opens
// it: with the transaction attribute the class is registered with. A call outside any
// context fails with "No object context".
#include <iostream>
#include <string>

#include "orvpains.h"

namespace {

constexpr const char* kProgId = "ORVPAIns.clsPaInfo";

// The value as text; Null (a column without a value) as the empty text.
std::string Text(const orv::Variant& v) { return v.is_null() ? std::string() : v.to_string(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: " << argv[0] << " PROPERTY-STRING TYPE(1|2|3) YEAR PERIOD\n";
    return 2;
  }
  try {
    orv::ObjectRef info = orv::CreateObject(kProgId);
    auto registration = orv::RegistrationStore::Default().FindByProgId(kProgId);
    orv::CallArgs args{orv::Variant(argv[1]), orv::Variant(argv[2]), orv::Variant(argv[3]),
                       orv::Variant(argv[4])};
    orv::Variant result;
    {
      orv::ObjectContextScope scope(
          orv::ParseTransactionAttribute(registration ? registration->transaction : ""));
      result = info->invoke("GetImpPaInsDataRS", orv::InvokeKind::Method, args);
      scope.Complete();  // commits the call's work, if it began a transaction
    }
    // A Dictionary: "RS", the recordset of the rows, or "ErrMsg" when there is nothing to
    // import or the query failed.
    auto dict = orv::As<orv::Dictionary>(result.is_object() ? result.to_object() : nullptr);
    if (!dict) {
      std::cerr << "GetImpPaInsDataRS returned no Dictionary\n";
      return 1;
    }
    if (dict->Lookup("ErrMsg")) {
      std::cerr << dict->GetValue("ErrMsg").to_string() << "\n";
      return 1;
    }
    orv::Variant rs_value = dict->GetValue("RS");
    auto rs = orv::As<orv::ado::Recordset>(rs_value.is_object() ? rs_value.to_object() : nullptr);
    if (!rs) {
      std::cerr << "the result holds no recordset\n";
      return 1;
    }
    const auto& columns = rs->Columns();
    for (size_t c = 0; c < columns.size(); ++c) std::cout << (c ? "\t" : "") << columns[c].name;
    std::cout << "\n";
    for (size_t r = 0; r < rs->RowTotal(); ++r) {
      for (size_t c = 0; c < columns.size(); ++c)
        std::cout << (c ? "\t" : "") << Text(rs->Cell(r, c));
      std::cout << "\n";
    }
    return 0;
  } catch (const orv::ComError& e) {
    std::cerr << "Error " << orv::FormatErrorNumber(e.number()) << " (" << e.source()
              << "): " << e.description() << "\n";
    return 1;
  }
}
