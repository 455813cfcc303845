// "PeriodDate.clsPeriodDate": stand-in for the suite's period-date service, which tells
// where an accounting period of the general ledger starts and ends.
//
// It answers from the period calendar T_PeriodDate of the database that the caller's
// property string names ("ConnectString"), one row per period (FYear, FPeriod,
// FStartDate, FEndDate). It keeps nothing between calls.
//
// Members (positional arguments, late-bound):
//   GetPeriodStartEnd(sDsn, lPeriod, lYear, dStartDate, dEndDate)
//       fills dStartDate and dEndDate (by reference) with the first and last day of
//       period lPeriod of year lYear and answers True. Period and year are taken as they
//       come: a period with no row in T_PeriodDate (period 0, a period beyond the year's
//       count, a year without a calendar) raises 0x80044041 naming the period and year,
//       and leaves both dates as they were.
#include <string>

#include "platform/data/ado.h"
#include "platform/runtime/error.h"
#include "suite/caller_database.h"
#include "suite/suite_module.h"

namespace orvsuite {

namespace {

constexpr const char* kSource = "PeriodDate.clsPeriodDate";
constexpr const char* kSelectPeriod =
    "SELECT FStartDate, FEndDate FROM T_PeriodDate WHERE FYear = ? AND FPeriod = ?";

class PeriodDateService : public orv::Object {
 public:
  std::string type_name() const override { return "clsPeriodDate"; }
  const orv::MemberTable* members() const override;

  static void GetPeriodStartEnd(const std::string& sDsn, int32_t period, int32_t year,
                                orv::Variant& start, orv::Variant& end) {
    CallerDatabase db(sDsn, kSource);
    const auto rs = db.Run(kSelectPeriod, {year, period});
    if (!rs || rs->State() != orv::ado::adStateOpen || rs->Eof()) {
      orv::Raise(orv::err::kErrNotFound, kSource,
                 "Period " + std::to_string(period) + " of year " + std::to_string(year) +
                     " is not in the period calendar (T_PeriodDate)");
    }
    const orv::Date first = rs->ValueAt(0).to_date();
    const orv::Date last = rs->ValueAt(1).to_date();
    start = orv::Variant(first);
    end = orv::Variant(last);
  }
};

orv::ParamInfo Required(const char* name) { return {name, false, orv::Variant::Missing()}; }

const orv::MemberTable* PeriodDateService::members() const {
  static const orv::MemberTable table{
      {1,
       "GetPeriodStartEnd",
       orv::InvokeKind::Method,
       {Required("sDsn"), Required("lPeriod"), Required("lYear"), Required("dStartDate"),
        Required("dEndDate")},
       [](orv::Object&, std::vector<orv::Variant>& args) {
         GetPeriodStartEnd(args[0].to_string(), args[1].to_i4(), args[2].to_i4(), args[3], args[4]);
         return orv::Variant(true);
       }},
  };
  return &table;
}

}  // namespace

ORV_SUITE_CLASS(PeriodDateService, "PeriodDate.clsPeriodDate",
                "{2E7B9A43-6C1D-4B58-A3F2-9D0E8C7B6A15}");

}  // namespace orvsuite
