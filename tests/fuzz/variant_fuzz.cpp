// Variant conversions and formatting: from texts and from the bits of any double, every
// conversion either succeeds or raises one of the conversion errors (6, 13, 94); a date
// that converts formats and reads back; a currency reads back from its own text.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_target.h"
#include "platform/runtime/error.h"
#include "platform/runtime/variant.h"

namespace {

using orv::Variant;
using orv::VarType;

bool ConversionError(const orv::ComError& e) {
  return e.number() == orv::err::kOverflow || e.number() == orv::err::kTypeMismatch ||
         e.number() == orv::err::kInvalidNull;
}

template <typename F>
void Try(F&& f) {
  try {
    f();
  } catch (const orv::ComError& e) {
    FUZZ_CHECK(ConversionError(e));
  }
}

double RealTime(double serial) {
  const double whole = std::trunc(serial);
  return whole + std::fabs(serial - whole);
}

void Exercise(const Variant& v) {
  Try([&] { (void)v.to_i2(); });
  Try([&] { (void)v.to_i4(); });
  Try([&] { (void)v.to_ui1(); });
  Try([&] { (void)v.to_r4(); });
  Try([&] { (void)v.to_r8(); });
  Try([&] { (void)v.to_bool(); });
  Try([&] { (void)v.to_string(); });
  Try([&] {
    const orv::Currency c = v.to_currency();
    FUZZ_CHECK(Variant(Variant(c).to_string()).to_currency() == c);
  });
  Try([&] {
    const orv::Date d = v.to_date();
    const std::string text = Variant(d).to_string();  // a date that converts formats
    const orv::Date back = orv::ParseDate(text);
    // Within a second of real time (before the epoch the fraction counts forward from
    // the whole day, so serials alone do not measure it).
    FUZZ_CHECK(std::fabs(RealTime(back.serial) - RealTime(d.serial)) <= 1.0 / 86400.0 + 1e-6);
  });
  for (VarType t : {VarType::I2, VarType::I4, VarType::R4, VarType::R8, VarType::Currency,
                    VarType::Date, VarType::String, VarType::Bool, VarType::UI1}) {
    Try([&] { (void)orv::ChangeType(v, t).to_string(); });
  }
}

ORV_FUZZ_TARGET(variant) {
  Exercise(Variant(std::string(input)));
  if (input.size() >= sizeof(double)) {
    double d;
    std::memcpy(&d, input.data(), sizeof d);
    Exercise(Variant(d));
    (void)orv::FormatNumber(d);
    int64_t scaled;
    std::memcpy(&scaled, input.data(), sizeof scaled);
    Exercise(Variant(orv::Currency{scaled}));
    Exercise(Variant(orv::Date{d}));
  }
}

}  // namespace
