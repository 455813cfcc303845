// One filter row as SQL text (GetFilterCondition, GetDeptFilterCondition): whatever the
// row's value, brackets, operator and connector codes and the data-type code, the
// condition either is refused with the errors the routines document or tokenises into the
// shape of the condition built from a harmless value, the value standing as one literal
// holding exactly its text or as one number. The department condition runs its
// sub-department statement on a small SQLite database whose departments have no
// sub-departments, so that the statement itself must run for every value (a literal that
// is no number fails there with the database's conversion error).
//
// Input: byte 0 the routine (bit 0) and data-type code, byte 1 FComp, byte 2 FMore, byte
// 3 the kind of FValue (text, Null, Long, Double), byte 4 the length of Fright (7: Null),
// then Fright, then the value (its text, or its bytes for Long and Double).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PAEnums/FilterCondition.h"
#include "clause_check.h"
#include "fuzz_target.h"
#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "platform/runtime/text.h"
#include "platform/runtime/variant.h"

namespace {

using orv::Variant;

// The database of the department condition, made once per process and removed at its end.
orv::ado::Connection& Departments() {
  static std::string dir;
  static std::shared_ptr<orv::ado::Connection> cn = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvfuzz-dept-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    dir = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    auto c = std::make_shared<orv::ado::Connection>();
    c->Open("Driver=SQLite3;Database=" + dir + "/dept.db;NoCreat=0");
    c->Execute(
        "CREATE TABLE t_PA_Item (FItemID INTEGER PRIMARY KEY, FItemClassID INTEGER, "
        "FNumber VARCHAR(80), FName VARCHAR(255))");
    c->Execute(
        "INSERT INTO t_PA_Item VALUES (1, 2, '01', 'Head office'), (2, 2, '02', 'Works'), "
        "(3, 1, '01.01', 'An employee, not a department')");
    return c;
  }();
  return *cn;
}

struct Row {
  Variant value, comp, right, more;
};

std::shared_ptr<orv::ado::Recordset> RowSet(const Row& row) {
  auto rs = std::make_shared<orv::ado::Recordset>();
  rs->Load({{"FValue", orv::ado::adVarChar},
            {"FComp", orv::ado::adInteger},
            {"Fright", orv::ado::adVarChar},
            {"FMore", orv::ado::adInteger}},
           {{row.value, row.comp, row.right, row.more}});
  return rs;
}

constexpr const char* kColumn = " b.FDuty";

// The condition, or nullopt when the routine refuses the row with a documented error
// (6: a number beyond a double; 94: Null where the department condition needs a value;
// the conversion error of the sub-department statement, and SQLite's refusal of a
// statement whose literal holds the character 0).
std::optional<std::string> Build(bool dept, int32_t data_type, const Row& row) {
  auto rs = RowSet(row);
  try {
    return dept ? ORVPAIns::PAEnums::GetDeptFilterCondition(Departments(), kColumn, data_type, *rs)
                : ORVPAIns::PAEnums::GetFilterCondition(kColumn, data_type, *rs);
  } catch (const orv::ComError& e) {
    if (e.number() == orv::err::kOverflow) return std::nullopt;
    if (dept && e.number() == orv::err::kInvalidNull && row.value.is_null()) return std::nullopt;
    // The sub-department statement compares the department id with the value: a literal
    // that is no number (or too large a one) fails there as the database's conversion
    // error, the literal whole.
    if (dept && orvfuzz::IsConversionError(e.description())) return std::nullopt;
    // SQLite reads a statement up to its first character 0: a value holding one leaves the
    // literal open there, which the database refuses (it cannot end a literal early).
    if (dept && !row.value.is_null() && row.value.to_string().find('\0') != std::string::npos &&
        e.description().find("unrecognized token") != std::string::npos)
      return std::nullopt;
    std::fprintf(stderr, "error %d: %s\n", e.number(), e.description().c_str());
    FUZZ_CHECK(!"the condition raised an error it does not document");
  }
  return std::nullopt;
}

ORV_FUZZ_TARGET(filter_condition) {
  static const int32_t kDataTypes[] = {3, 5, 6, 7, 135, 11, 200, 350, 0, -1, 2, 129, 131, 202};
  if (input.size() < 5) return;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(input[i]); };
  const bool dept = byte(0) & 1;
  const int32_t data_type = kDataTypes[(byte(0) >> 1) % std::size(kDataTypes)];
  const auto code = [](unsigned char b, int32_t count) {
    const int32_t c = b % (count + 3);
    return c == count       ? Variant::Null()
           : c == count + 1 ? Variant(int32_t{-1})
                            : Variant(int32_t{c == count + 2 ? 99 : c});
  };
  Row row;
  row.comp = code(byte(1), 10);
  row.more = code(byte(2), 5);
  const size_t right_len = byte(4) % 8;
  std::string_view rest = input.substr(5);
  if (right_len == 7) {
    row.right = Variant::Null();
  } else {
    const size_t n = std::min(right_len, rest.size());
    row.right = Variant(std::string(rest.substr(0, n)));
    rest.remove_prefix(n);
  }
  switch (byte(3) % 4) {
    case 0:
      row.value = Variant(std::string(rest));
      break;
    case 1:
      row.value = Variant::Null();
      break;
    case 2: {
      int32_t n = 0;
      std::memcpy(&n, rest.data(), std::min(rest.size(), sizeof n));
      row.value = Variant(n);
      break;
    }
    default: {
      double d = 0;
      std::memcpy(&d, rest.data(), std::min(rest.size(), sizeof d));
      row.value = Variant(d);
      break;
    }
  }

  const std::optional<std::string> clause = Build(dept, data_type, row);
  if (!clause) return;
  FUZZ_CHECK(clause->starts_with(kColumn));
  const auto tokens = orvfuzz::ClauseTokens(*clause);
  // The value's text as it may stand in a literal (Null and Empty stand for none).
  std::string text;
  try {
    text = row.value.is_null() ? std::string() : row.value.to_string();
  } catch (const orv::ComError&) {
    return;  // a Double without a text form: the routine wrote a number or refused it
  }
  // The number codes write the value's leading number (in its shortest form), also inside
  // the literal of a LIKE.
  const std::string number = orv::FormatNumber(orv::Val(text));
  for (const std::string& harmless : orvfuzz::HarmlessValues()) {
    Row plain = row;
    plain.value = Variant(harmless);
    const std::optional<std::string> expected = Build(dept, data_type, plain);
    if (!expected) continue;  // "x" where the department id must be a number
    const auto shape = orvfuzz::ClauseTokens(*expected);
    if (orvfuzz::SameShape(tokens, shape, {text}, {harmless})) return;
    if (orvfuzz::SameShape(tokens, shape, {number}, {orv::FormatNumber(orv::Val(harmless))}))
      return;
  }
  std::fprintf(stderr, "clause: [%s]\n", clause->c_str());
  FUZZ_CHECK(!"the clause does not have the shape of a clause built from a harmless value");
}

}  // namespace
