// Accounting periods and dates over a fixture calendar of two years of monthly periods,
// the period stand-in and the emulated procedure sp_PeriodFromDate.
#include <gtest/gtest.h>

#include <string>

#include "Globals/PeriodDates.h"
#include "globals/globals_fixture.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/error.h"
#include "platform/services/object_context.h"
#include "support/error_testing.h"

namespace {

using orv::Date;
using orvtest::CaughtError;
using orvtest::ErrorOf;

// Out-of-range months matter here: SetUp passes month 13 for the end of December and relies on it
// rolling over to January of the next year.
Date Day(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return Date::FromParts(y, m, d, hh, mm, ss);
}

// Gives the date-only form, such as 2026-02-01, for a date at midnight. SetUp builds its SQL
// literals from it by appending a time, and the tests compare dates through it so that a failure
// prints readable days.
std::string Text(Date d) { return orv::FormatDate(d); }

// Periods 1..12 of 2025 and 2026, one per calendar month; GL: year 2026, period 11, 12
// periods a year.
class PeriodDates : public globals_test::SchemaDatabase {
 protected:
  void SetUp() override {
    // The base set-up must come first, because the inserts below go into tables that nothing here
    // creates.
    SchemaDatabase::SetUp();
    std::vector<std::string> sql;
    for (int year : {2025, 2026}) {
      for (int p = 1; p <= 12; ++p) {
        const Date start = Day(year, p, 1);
        // A serial counts days, so one less than the first of the next month is the last day of
        // this one, whatever its length. For period 2 of 2026 that is 1 March minus 1, 28
        // February; for period 12 it is 1 January of the next year minus 1.
        const Date end = Date{Day(year, p + 1, 1).serial - 1};
        sql.push_back("insert into T_PeriodDate (FYear, FPeriod, FStartDate, FEndDate) values (" +
                      std::to_string(year) + ", " + std::to_string(p) + ", '" + Text(start) +
                      " 00:00:00', '" + Text(end) + " 00:00:00')");
      }
    }
    // The values are stored as text. CurrentYear and CurrentPeriod are what a year or period of 0
    // stands for in GetPeriodDate, and PeriodCount decides when a period runs over into the next
    // year.
    sql.push_back(
        "insert into t_SystemProfile (FCategory, FKey, FValue) values ('GL', 'CurrentYear', "
        "'2026'), ('GL', 'CurrentPeriod', '11'), ('GL', 'PeriodCount', '12')");
    Run(sql);
  }
};

TEST_F(PeriodDates, PeriodFromDateFindsThePeriodHoldingTheDateEvenOnItsFirstAndLastDay) {
  struct Case {
    const char* what;
    Date date;
    int32_t period;
    int32_t year;
  };
  // The leap-day row is 29 February 2028, past the last fixture day 2026-12-31, so it is a miss
  // like the two rows after it. A miss returns period 0.
  const Case cases[] = {
      {"first day of a period, a date without time", Day(2026, 3, 1), 3, 2026},
      {"last day of a period", Day(2026, 3, 31), 3, 2026},
      {"a day inside with a time of day", Day(2026, 3, 15, 10, 30, 5), 3, 2026},
      {"last day of the earlier year", Day(2025, 12, 31), 12, 2025},
      {"first day of the calendar", Day(2025, 1, 1), 1, 2025},
      {"a leap day", Day(2024 + 4, 2, 29), 0, 1999},
      {"a day before the calendar", Day(2024, 12, 31), 0, 1999},
      {"a day after the calendar", Day(2027, 1, 1), 0, 1999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t year = 1999;
    EXPECT_EQ(Globals::PeriodFromDate(*ds_, c.date, year), c.period);
    EXPECT_EQ(year, c.year);  // unchanged (1999) when no period holds the date
    // The procedure form is compared for hits only, since on a miss it raises an error where
    // PeriodFromDate returns 0; the next test covers that.
    if (c.period != 0) {
      int32_t by_proc_year = 0;
      EXPECT_EQ(Globals::PeriodFromDateByProc(*ds_, c.date, by_proc_year), c.period);
      EXPECT_EQ(by_proc_year, c.year);
    }
  }
}

// The same kind of miss that gives 0 from PeriodFromDate is an invalid use of Null here. The year
// must still be 1999 afterwards, so the caller's variable may not be written before the period has
// been converted.
TEST_F(PeriodDates, ProcedureWithoutAPeriodFailsItsConversion) {
  int32_t year = 1999;
  EXPECT_EQ(ErrorOf([&] { Globals::PeriodFromDateByProc(*ds_, Day(2030, 1, 1), year); }),
            orv::err::kInvalidNull);
  EXPECT_EQ(year, 1999);
}

TEST_F(PeriodDates, PeriodFromDateAppendsItsNameToTheSourceOfAnyError) {
  // Without the table the query itself fails, which gives an error raised below PeriodFromDate
  // whose source the routine has to extend.
  Run({"drop table T_PeriodDate"});
  int32_t year = 0;
  const orv::ComError e =
      CaughtError([&] { Globals::PeriodFromDate(*ds_, Day(2026, 3, 1), year); });
  EXPECT_EQ(e.number(), orv::ado::adErrErrorsInCommand);
  // The 28 is the length of the expected suffix, three spaces and 25 characters of name. The size
  // is asserted first because the subtraction below would wrap around for a shorter source and
  // make substr throw.
  ASSERT_GE(e.source().size(), 28u);
  EXPECT_EQ(e.source().substr(e.source().size() - 28), "   Globals::PeriodFromDate()");

  auto broken = globals_test::DataSourceFor("Language=CHS");  // no ConnectString
  const orv::ComError missing =
      CaughtError([&] { Globals::PeriodFromDate(*broken, Day(2026, 3, 1), year); });
  EXPECT_EQ(missing.number(), orv::err::kInvalidCall);
  // Only the presence of the name is checked for this second error, which arises from the missing
  // setting and not from a query.
  EXPECT_NE(missing.source().find("   Globals::PeriodFromDate()"), std::string::npos);
}

TEST_F(PeriodDates, GetPeriodDateAsksTheServiceForTheRightPeriod) {
  struct Case {
    const char* what;
    int32_t year;
    int32_t period;
    bool want_start;
    Date expected;
  };
  // With 12 periods a year, period 14 of 2025 becomes 14 - 12 = 2 of 2026. Period 24 must become
  // 12 of 2026, so a plain remainder, which gives 0, would not do. Year 0 and period 0 are
  // replaced independently by 2026 and 11 from the profile.
  const Case cases[] = {
      {"start of a period", 2026, 3, true, Day(2026, 3, 1)},
      {"end of a period", 2026, 3, false, Day(2026, 3, 31)},
      {"period 14 with 12 a year is period 2 of the next year", 2025, 14, true, Day(2026, 2, 1)},
      {"period equal to the count stays in its year", 2025, 12, false, Day(2025, 12, 31)},
      {"twice the count is the last period of the next year", 2025, 24, true, Day(2026, 12, 1)},
      {"year and period 0 are the current ones", 0, 0, true, Day(2026, 11, 1)},
      {"year 0 with a period given", 0, 2, false, Day(2026, 2, 28)},
      {"period 0 with a year given", 2025, 0, true, Day(2025, 11, 1)},
  };
  // GetPeriodDate reaches its service through an object context, so the scope has to be alive
  // around the calls; without one they fail with kNoContext, as a later test shows.
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Text(Globals::GetPeriodDate(*ds_, c.year, c.period, c.want_start)), Text(c.expected));
    // GetPeriodStartDate has no choice of start or end, so it can only be held against the rows
    // that expect a start.
    if (c.want_start) {
      EXPECT_EQ(Text(Globals::GetPeriodStartDate(*ds_, c.year, c.period)), Text(c.expected));
    }
  }
}

TEST_F(PeriodDates, APeriodWithoutARowIsAClearErrorOfTheService) {
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  // Year 0 is read as 2026, and period 13 then carries over to period 1 of 2027, which has no row.
  // The message therefore names the resolved period and not the arguments given.
  const orv::ComError e = CaughtError([&] { Globals::GetPeriodDate(*ds_, 0, 13, true); });
  EXPECT_EQ(e.number(), orv::err::kErrNotFound);
  EXPECT_EQ(e.source(), "PeriodDate.clsPeriodDate   clsPeriodDate::GetPeriodStartEnd()");
  EXPECT_NE(e.description().find("Period 1 of year 2027"), std::string::npos) << e.description();
  // A negative period is not carried back into the year before; it is looked up in vain.
  EXPECT_EQ(ErrorOf([&] { Globals::GetPeriodDate(*ds_, 2026, -1, true); }), orv::err::kErrNotFound);
}

// The arguments are ones that succeed inside a scope, so the missing context is the sole cause of
// the error. Its source still has to name the service method.
TEST_F(PeriodDates, OutsideACallTheServiceCannotBeCreated) {
  const orv::ComError e = CaughtError([&] { Globals::GetPeriodDate(*ds_, 2026, 3, true); });
  EXPECT_EQ(e.number(), orv::err::kNoContext);
  EXPECT_NE(e.source().find("   clsPeriodDate::GetPeriodStartEnd()"), std::string::npos);
}

TEST_F(PeriodDates, BadProfileValuesAreErrorsNeverAnEndlessLoop) {
  orv::ObjectContextScope scope(orv::TransactionAttribute::Supported);
  // Taking a count of 0 off period 14 again and again would never bring it down, so the count must
  // be refused before it is used.
  Run({"update t_SystemProfile set FValue = '0' where FKey = 'PeriodCount'"});
  const orv::ComError zero = CaughtError([&] { Globals::GetPeriodDate(*ds_, 2026, 14, true); });
  EXPECT_EQ(zero.number(), orv::err::kInvalidCall);
  EXPECT_NE(zero.description().find("PeriodCount"), std::string::npos);
  // A negative count is refused as well: 3 is above -3, and subtracting -3 would move the period
  // up to 6.
  Run({"update t_SystemProfile set FValue = '-3' where FKey = 'PeriodCount'"});
  EXPECT_EQ(ErrorOf([&] { Globals::GetPeriodDate(*ds_, 2026, 3, true); }), orv::err::kInvalidCall);
  // With the row gone there is no number to convert, so the error is a type mismatch and not the
  // invalid call of a count that is out of range.
  Run({"delete from t_SystemProfile where FKey = 'PeriodCount'"});
  EXPECT_EQ(ErrorOf([&] { Globals::GetPeriodDate(*ds_, 2026, 3, true); }), orv::err::kTypeMismatch);
}

TEST_F(PeriodDates, PeriodDatesByIndexCountsPeriodsOneToTheCountThroughLaterYears) {
  struct Case {
    const char* what;
    int32_t period;
    Date start;
    Date end;
  };
  // The index runs on from the base year 2025: 13 - 12 = 1 of 2026, while 12 and 24 remain the
  // last period of their year.
  const Case cases[] = {
      {"first period", 1, Day(2025, 1, 1), Day(2025, 1, 31)},
      {"the count is the last period of the year", 12, Day(2025, 12, 1), Day(2025, 12, 31)},
      {"one beyond the count is the first of the next year", 13, Day(2026, 1, 1), Day(2026, 1, 31)},
      {"twice the count is the last of the next year", 24, Day(2026, 12, 1), Day(2026, 12, 31)},
  };
  auto cn = orvtest::OpenSqlite(db_path_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Date start{}, end{};
    // The recordset starts out set, so that the null check below proves the routine clears the
    // caller's reference.
    std::shared_ptr<orv::ado::Recordset> rs = std::make_shared<orv::ado::Recordset>();
    Globals::PeriodDatesByIndex(c.period, start, end, cn, rs, 2025);
    EXPECT_EQ(Text(start), Text(c.start));
    EXPECT_EQ(Text(end), Text(c.end));
    EXPECT_EQ(rs, nullptr);
  }
}

TEST_F(PeriodDates, PeriodDatesByIndexRefusesWhatNamesNoPeriod) {
  struct Case {
    const char* what;
    int32_t period;
    int32_t year;
    int32_t error;
  };
  // The last two rows fail differently. Year 2030 has no periods to count with, which is an
  // invalid call; 25 in 2025 resolves to period 1 of 2027, where the lookup finds no row.
  const Case cases[] = {
      {"period 0", 0, 2025, orv::err::kInvalidCall},
      {"a negative period", -1, 2025, orv::err::kInvalidCall},
      {"a year without periods", 1, 2030, orv::err::kInvalidCall},
      {"a period of a year beyond the calendar", 25, 2025, orv::ado::adErrNoCurrentRecord},
  };
  auto cn = orvtest::OpenSqlite(db_path_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These marker dates show that neither output is touched when the call fails.
    Date start = Day(2000, 1, 1), end = Day(2000, 1, 1);
    std::shared_ptr<orv::ado::Recordset> rs;
    EXPECT_EQ(ErrorOf([&] { Globals::PeriodDatesByIndex(c.period, start, end, cn, rs, c.year); }),
              c.error);
    EXPECT_EQ(Text(start), "2000-01-01");
    EXPECT_EQ(Text(end), "2000-01-01");
  }
}

TEST(WholeYears, CountsAnniversariesPassedRoundingDown) {
  struct Case {
    const char* what;
    Date from;
    Date to;
    int16_t years;
  };
  // Rounding goes towards the earlier year, not towards zero: one day before the start is already
  // -1, and a year and a day before is -2. A start on 29 February has its anniversary on 1 March
  // in a common year. A time of day never completes a year early: 23:00 on the eve of the
  // anniversary still gives 0.
  const Case cases[] = {
      {"same day", Day(2020, 5, 10), Day(2020, 5, 10), 0},
      {"exactly one year", Day(2020, 5, 10), Day(2021, 5, 10), 1},
      {"one day short of a year", Day(2020, 5, 10), Day(2021, 5, 9), 0},
      {"one day more than a year", Day(2020, 5, 10), Day(2021, 5, 11), 1},
      {"ten years and a bit", Day(2010, 1, 15), Day(2020, 3, 1), 10},
      {"leap day to 28 February of the next year", Day(2024, 2, 29), Day(2025, 2, 28), 0},
      {"leap day to 1 March of the next year", Day(2024, 2, 29), Day(2025, 3, 1), 1},
      {"leap day to the next leap day", Day(2024, 2, 29), Day(2028, 2, 29), 4},
      {"leap day to 28 February four years on", Day(2024, 2, 29), Day(2028, 2, 28), 3},
      {"one day before", Day(2020, 5, 10), Day(2020, 5, 9), -1},
      {"a day less than a year before", Day(2020, 5, 10), Day(2019, 5, 11), -1},
      {"exactly one year before", Day(2020, 5, 10), Day(2019, 5, 10), -1},
      {"a year and a day before", Day(2020, 5, 10), Day(2019, 5, 9), -2},
      {"later the same day is not a year", Day(2020, 5, 10), Day(2020, 5, 10, 23, 0, 0), 0},
      {"an hour before midnight of the anniversary", Day(2020, 5, 10), Day(2021, 5, 9, 23, 0, 0),
       0},
      {"before 1900", Day(1890, 6, 1), Day(1899, 5, 31, 12, 0, 0), 8},
      {"before 1900 to the day", Day(1890, 6, 1), Day(1899, 6, 1), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Globals::WholeYearsBetween(c.from, c.to), c.years);
  }
}

TEST_F(PeriodDates, TheServiceFillsBothDatesOrLeavesThemForAMissingPeriod) {
  orv::ObjectRef service = orv::CreateObject("PeriodDate.clsPeriodDate");
  // The service takes the period before the year, the reverse of GetPeriodDate. The last two
  // arguments are outputs, read back from the argument list after the call.
  orv::CallArgs args{orv::Variant(Dsn()), orv::Variant(int32_t{2}), orv::Variant(int32_t{2026}),
                     orv::Variant(), orv::Variant()};
  service->invoke("GetPeriodStartEnd", orv::InvokeKind::Method, args);
  EXPECT_EQ(Text(args.values[3].to_date()), "2026-02-01");
  EXPECT_EQ(Text(args.values[4].to_date()), "2026-02-28");

  // At this level period 0 is not replaced by the current one as it is through GetPeriodDate; it
  // is simply not found. The texts a and b are markers that must survive the failed call.
  orv::CallArgs missing{orv::Variant(Dsn()), orv::Variant(int32_t{0}), orv::Variant(int32_t{2026}),
                        orv::Variant("a"), orv::Variant("b")};
  EXPECT_EQ(
      ErrorOf([&] { service->invoke("GetPeriodStartEnd", orv::InvokeKind::Method, missing); }),
      orv::err::kErrNotFound);
  EXPECT_EQ(missing.values[3], orv::Variant("a"));
  EXPECT_EQ(missing.values[4], orv::Variant("b"));
}

}  // namespace
