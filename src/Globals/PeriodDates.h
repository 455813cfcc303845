// Accounting periods and dates: which period of the general ledger contains a date, where
// a period starts and ends, and how many whole years lie between two dates.
//
// The period calendar is T_PeriodDate (one row per period: FYear, FPeriod, FStartDate,
// FEndDate). The current year, the current period and the number of periods per year are
// the system profile values "CurrentYear", "CurrentPeriod" and "PeriodCount" of category
// "GL". Start and end dates can also be asked of the suite's period service
// "PeriodDate.clsPeriodDate". Periods of a year are numbered 1 up to the period count.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/runtime/variant.h"

namespace orv::ado {
class Connection;
class Recordset;
}  // namespace orv::ado

namespace ORVPAIns {
class CDataSource;
}

namespace Globals {

// The number of the period that contains `date`, read from T_PeriodDate on a new
// connection of ds ("select FPeriod,FYear from T_PeriodDate where '<date>'>=FStartDate and
// '<date>'<=FEndDate"); `year` receives the period's FYear. The date is written as
// 'YYYY-MM-DD HH:MM:SS', the form that compares correctly with stored dates on SQL
// Server and on SQLite (which stores dates as that text), so a date equal to a period's
// first or last day finds the period. Returns 0 and leaves `year` unchanged when no
// period contains the date.
// Traps every error and raises it again with "   Globals::PeriodFromDate()" appended to
// its source, number and description unchanged.
int32_t PeriodFromDate(const ORVPAIns::CDataSource& ds, orv::Date date, int32_t& year);

// The period that contains `date`, from the stored procedure sp_PeriodFromDate (input:
// the date; outputs: year, then period) on a new connection of ds. `year` receives the
// first output. Errors are not trapped; an output that comes back Null (no period holds
// the date) fails its conversion with 94.
int32_t PeriodFromDateByProc(const ORVPAIns::CDataSource& ds, orv::Date date, int32_t& year);

// The first day (wantStart True) or the last day of period `period` of year `year`, as the
// period service "PeriodDate.clsPeriodDate" (created through the object context) answers
// it. Year 0 means the current year, period 0 the current period ("GL" profile values).
// A period number beyond the period count moves into the following years (period 14 with
// 12 a year is period 2 of the next year; period 12 stays in its year).
// Errors: a missing or non-numeric profile value reaches the caller as its conversion
// error (13); a period count of 0 or less raises 5 with source "Globals::GetPeriodDate()";
// errors of the period service (a period without a row among them) are raised again with
// "   clsPeriodDate::GetPeriodStartEnd()" appended to their source.
orv::Date GetPeriodDate(const ORVPAIns::CDataSource& ds, int32_t year, int32_t period,
                        bool wantStart);

// GetPeriodDate with wantStart True.
orv::Date GetPeriodStartDate(const ORVPAIns::CDataSource& ds, int32_t year, int32_t period);

// Fills startDate and endDate with the dates of period number `period` counted from the
// first period of year `year`, on the caller's connection `cn`, using the caller's
// recordset variable `rs` (Nothing on return): first "select count(fperiod) from
// T_PeriodDate where FYear=<year>" gives the period count n of that year, then period p
// is period ((p - 1) mod n) + 1 of year year + (p - 1) div n, read with "select
// FStartDate,FEndDate from T_PeriodDate where fperiod=<period> and FYear=<year>". So
// periods 1..n are the periods of `year`, n + 1 is the first of the next year, and 2n the
// last of the next year.
// Raises 5 (source "Globals::PeriodDatesByIndex()") when `year` has no periods or when
// `period` is 0 or less; a period without a row fails the date read (3021); errors of
// the statements reach the caller (91 when cn is Nothing).
void PeriodDatesByIndex(int32_t period, orv::Date& startDate, orv::Date& endDate,
                        const std::shared_ptr<orv::ado::Connection>& cn,
                        std::shared_ptr<orv::ado::Recordset>& rs, int32_t year);

// The number of whole years from fromDate to toDate, rounded down: the count of
// anniversaries of fromDate (its month and day in another year, at midnight; 29 February
// in a year without it is 1 March) passed on the way. One day short of a year gives 0,
// one day before fromDate -1. Never raises.
int16_t WholeYearsBetween(orv::Date fromDate, orv::Date toDate);

}  // namespace Globals
