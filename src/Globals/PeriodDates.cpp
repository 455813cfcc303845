// Accounting periods and dates.
#include "Globals/PeriodDates.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "Globals/SystemProfile.h"
#include "connection/CDataSource.h"
#include "connection/CParse.h"
#include "platform/data/ado.h"
#include "platform/data/scoped_connection.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"

namespace Globals {

namespace {

// Maps dates to accounting periods and back, and counts whole years between dates. Looking up a
// period by date goes to the database, by direct query or by stored procedure. Looking up dates by
// period goes either through the period service, after profile values have filled in zeros, or
// straight to the calendar table on the caller's connection. Both of those routes carry period
// numbers past the year's end into later years before they ask for dates.
constexpr const char* kPeriodServiceProgId = "PeriodDate.clsPeriodDate";

// 'YYYY-MM-DD HH:MM:SS', the time written also at midnight: SQLite compares dates as
// texts of exactly this form, and SQL Server reads it as a date and time.
std::string StatementDateText(orv::Date date) {
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  date.ToParts(y, m, d, hh, mm, ss);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mm, ss);
  return text;
}

// The date as a number that grows with time also before 1899-12-30, where the serial
// keeps the time of day as a positive fraction of a negative day number.
double Timeline(orv::Date date) {
  // Example: serial -1.25 is 06:00 on the day before the zero date. Truncation gives day -1, and
  // adding back the fraction 0.25 gives -0.75, which rightly lies after midnight of that day (-1)
  // and before the next midnight (0).
  if (date.serial >= 0) return date.serial;
  const double day = std::trunc(date.serial);
  return day + (day - date.serial);
}

bool HasRows(const std::shared_ptr<orv::ado::Recordset>& rs) {
  return rs && rs->State() == orv::ado::adStateOpen && !rs->Eof();
}

}  // namespace

int32_t PeriodFromDate(const ORVPAIns::CDataSource& ds, orv::Date date, int32_t& year) {
  orv::ado::ScopedConnection own;
  std::shared_ptr<orv::ado::Recordset> rs;
  try {
    own.Reset(ds.Connection());
    const std::string text = StatementDateText(date);
    rs = std::make_shared<orv::ado::Recordset>();
    rs->Open("select FPeriod,FYear from T_PeriodDate where '" + text + "'>=FStartDate and '" +
                 text + "'<=FEndDate",
             orv::Variant(own.get()), orv::ado::adOpenStatic, orv::ado::adLockReadOnly);
    // Zero stands for "no period found" and survives when the query gives no row. The period is
    // converted before year is written, so a failed conversion of either field leaves the caller's
    // year as it was.
    int32_t period = 0;
    if (HasRows(rs)) {
      period = rs->GetFields().Item("FPeriod")->Value().to_i4();
      year = rs->GetFields().Item("FYear")->Value().to_i4();
    }
    if (rs->State() == orv::ado::adStateOpen) rs->Close();
    return period;
  } catch (const orv::ComError& e) {
    orv::RaiseWithSource(e, "Globals::PeriodFromDate()");
  }
}

int32_t PeriodFromDateByProc(const ORVPAIns::CDataSource& ds, orv::Date date, int32_t& year) {
  orv::ado::ScopedConnection own{ds.Connection()};
  orv::ado::Command cmd;
  cmd.SetActiveConnection(own.get());
  cmd.SetCommandType(orv::ado::adCmdStoredProc);
  cmd.SetCommandTimeout(0);
  cmd.SetCommandText("sp_PeriodFromDate");
  auto& params = cmd.GetParameters();
  params.Append(cmd.CreateParameter("", orv::ado::adDBTimeStamp, orv::ado::adParamInput, 0,
                                    orv::Variant(date)));
  params.Append(cmd.CreateParameter("", orv::ado::adInteger, orv::ado::adParamOutput));
  params.Append(cmd.CreateParameter("", orv::ado::adInteger, orv::ado::adParamOutput));
  cmd.Execute();
  // Both outputs are converted before year is assigned, so a Null in either one raises while the
  // caller's variable still holds its old value. The outputs are read by position: index 0 is the
  // input date, 1 the year, 2 the period.
  const int32_t found_year = params.Item(1)->Value().to_i4();
  const int32_t period = params.Item(2)->Value().to_i4();
  year = found_year;
  return period;
}

orv::Date GetPeriodDate(const ORVPAIns::CDataSource& ds, int32_t year, int32_t period,
                        bool wantStart) {
  if (period == 0) period = GetSystemProfile(ds, "CurrentPeriod", "GL").to_i2();
  const int16_t count = GetSystemProfile(ds, "PeriodCount", "GL").to_i2();
  // Read even when the caller names a year, so a missing or non-numeric CurrentYear fails the call
  // in that case too. CurrentPeriod, by contrast, is needed only for period 0.
  const int16_t current_year = GetSystemProfile(ds, "CurrentYear", "GL").to_i2();
  if (year == 0) year = current_year;
  if (count <= 0) {
    orv::Raise(orv::err::kInvalidCall, "Globals::GetPeriodDate()",
               "The general ledger's period count (GL PeriodCount) is " + std::to_string(count) +
                   "; it must be at least 1");
  }
  // The check above guarantees a positive divisor. Subtracting 1 before dividing keeps the last
  // period in its own year: with 12 periods, 24 gives 23 / 12 = 1 year on and period 12, while 25
  // gives 2 years on and period 1.
  if (period > count) {
    const int32_t years_on = (period - 1) / count;
    year += years_on;
    period -= years_on * count;
  }

  orv::CallArgs args;
  try {
    if (!ds.ParseObject()) orv::Raise(orv::err::kObjectNotSet);
    const orv::ObjectRef service = orv::GetObjectContext().CreateInstance(kPeriodServiceProgId);
    // The two empty dates are places for the service's answers: it writes the start into position
    // 3 and the end into position 4, and the return line picks one of them. The order of the five
    // arguments is therefore part of the contract.
    args = orv::CallArgs{orv::Variant(ds.ParseObject()->PropsString()), orv::Variant(period),
                         orv::Variant(year), orv::Variant(orv::Date{}), orv::Variant(orv::Date{})};
    service->invoke("GetPeriodStartEnd", orv::InvokeKind::Method, args);
    return (wantStart ? args.values[3] : args.values[4]).to_date();
  } catch (const orv::ComError& e) {
    orv::RaiseWithSource(e, "clsPeriodDate::GetPeriodStartEnd()");
  }
}

orv::Date GetPeriodStartDate(const ORVPAIns::CDataSource& ds, int32_t year, int32_t period) {
  return GetPeriodDate(ds, year, period, true);
}

void PeriodDatesByIndex(int32_t period, orv::Date& startDate, orv::Date& endDate,
                        const std::shared_ptr<orv::ado::Connection>& cn,
                        std::shared_ptr<orv::ado::Recordset>& rs, int32_t year) {
  if (!cn) orv::Raise(orv::err::kObjectNotSet);
  rs = cn->Execute("select count(fperiod) from T_PeriodDate where FYear=" + std::to_string(year));
  const int32_t count = HasRows(rs) ? rs->ValueAt(0).to_i4() : 0;
  if (count <= 0) {
    rs = nullptr;
    orv::Raise(orv::err::kInvalidCall, "Globals::PeriodDatesByIndex()",
               "Year " + std::to_string(year) + " has no accounting periods in T_PeriodDate");
  }
  if (period <= 0) {
    rs = nullptr;
    orv::Raise(orv::err::kInvalidCall, "Globals::PeriodDatesByIndex()",
               "Period " + std::to_string(period) + " is no period; periods count from 1");
  }
  // The count of the starting year is applied to the later years as well. With 12 periods, number
  // 27 gives 26 / 12 = 2 years on and 26 % 12 + 1 = period 3.
  const int32_t years_on = (period - 1) / count;
  const int32_t within = (period - 1) % count + 1;
  rs = cn->Execute("select FStartDate,FEndDate from T_PeriodDate where fperiod=" +
                   std::to_string(within) + " and FYear=" + std::to_string(year + years_on));
  if (!rs) orv::Raise(orv::ado::adErrNoCurrentRecord);
  startDate = rs->GetFields().Item("FStartDate")->Value().to_date();
  endDate = rs->GetFields().Item("FEndDate")->Value().to_date();
  rs = nullptr;
}

int16_t WholeYearsBetween(orv::Date fromDate, orv::Date toDate) {
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  fromDate.ToParts(y, m, d, hh, mm, ss);
  // Each anniversary is built from the original month and day, not from the previous one. Starting
  // at 29 February 2020, one year on is 1 March 2021, yet four years on is 29 February 2024 again.
  const auto anniversary = [&](int years) {
    return Timeline(orv::Date::FromParts(y + years, m, d));
  };
  const double to = Timeline(toDate);
  double current = Timeline(fromDate);
  int count = 0;
  // Going back, the loop stops at the first anniversary on or before toDate, which already rounds
  // down. From 10 March 2020 to 9 March 2019 it passes 10 March 2019 and stops at 10 March 2018,
  // giving -2.
  if (to < current) {
    while (to < current) {
      --count;
      current = anniversary(count);
    }
    return static_cast<int16_t>(count);
  }
  if (to == current) return 0;
  while (to > current) {
    ++count;
    current = anniversary(count);
  }
  // Going forward, the loop may step past toDate, and that last year is not complete. From 10
  // March 2020 to 9 March 2022 it stops at count 2, corrected to 1; a toDate of 10 March 2022
  // midnight meets the anniversary exactly and keeps 2.
  if (to < current) --count;
  return static_cast<int16_t>(count);
}

}  // namespace Globals
