/*
 * Checks the date arithmetic behind the schedule picker: the month grid, moving a selection to a
 * clicked day, setting a time, stepping months and the first weekday of a locale. Expected values
 * are fixed dates, compared as calendar days or UTC text. UTC serves where only the calendar
 * matters; São Paulo and New York bring in days with a skipped midnight, a skipped hour or a
 * repeated one.
 */
#include "editing/ScheduleCalendar.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::Calendar;
using veltrum::DateComponents;
using veltrum::Instant;

namespace {

Calendar zone(const char* name)
{
    return Calendar(QTimeZone(QByteArray(name)));
}

// Drops the time of day, so two instants can be compared as days. The calendar matters: the same
// instant can fall on different days in two zones.
QDate dayOf(const Calendar& calendar, Instant instant)
{
    const DateComponents c = calendar.components(instant);
    return QDate(c.year, c.month, c.day);
}

struct MonthCase {
    const char* name;
    int year;
    int month;
    int firstWeekday; // Sunday = 1
    // Days of the previous month shown before the 1st. Cells are these plus the month's days,
    // rounded up to whole weeks: September 2024 with Monday first has 6 + 30 = 36, so 42 cells.
    int leading;
    int cells;
};

} // namespace

TEST(ScheduleCalendar, DaysFillWholeWeeksFromTheFirstWeekday)
{
    const Calendar utc = Calendar::utc();
    const MonthCase cases[] = {
        // September 2024 begins on a Sunday.
        {"Sunday first, month starts Sunday", 2024, 9, 1, 0, 35},
        {"Monday first, same month", 2024, 9, 2, 6, 42},
        // February 2015 (not a leap year) begins on a Sunday, February 2021 on a Monday.
        {"non-leap February on the first weekday", 2015, 2, 1, 0, 28},
        {"non-leap February on a Monday first weekday", 2021, 2, 2, 0, 28},
        // August 2020 (31 days) begins on a Saturday, the last weekday of a Sunday week.
        {"31 days starting on the last weekday", 2020, 8, 1, 6, 42},
        // April 2020 (30 days) begins on a Wednesday.
        {"30 days starting Wednesday", 2020, 4, 1, 3, 35},
        {"leap February", 2024, 2, 1, 4, 35},
    };
    for (const MonthCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Any instant inside the month will do.
        const Instant inMonth = utc.date(c.year, c.month, 17, 13, 45);
        const QList<Instant> days = ScheduleCalendar::days(inMonth, utc, c.firstWeekday);
        ASSERT_EQ(days.size(), c.cells);
        const QDate first(c.year, c.month, 1);
        // The grid starts `leading` days before the 1st: for February 2024, which begins on a
        // Thursday, four days back is Sunday 28 January.
        EXPECT_EQ(dayOf(utc, days.first()), first.addDays(-c.leading));
        EXPECT_EQ(utc.weekday(days.first()), c.firstWeekday);
        // Compares neighbours, so a repeated or missing day shows up anywhere in the grid,
        // including where the month changes.
        for (qsizetype i = 1; i < days.size(); ++i)
            EXPECT_EQ(dayOf(utc, days.at(i)), dayOf(utc, days.at(i - 1)).addDays(1)) << i;
    }
}

TEST(ScheduleCalendar, EachCellIsTheStartOfItsDayWhereMidnightIsSkipped)
{
    // São Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018.
    const Calendar saoPaulo = zone("America/Sao_Paulo");
    const QList<Instant> days = ScheduleCalendar::days(saoPaulo.date(2018, 11, 20, 12), saoPaulo, 1);
    ASSERT_EQ(days.size(), 35);
    // Adding 24 hours per cell would pass up to 4 November, which starts at 01:00, but then give
    // 01:00 for the 5th as well; the hour check catches that.
    for (const Instant day : days) {
        EXPECT_EQ(day, saoPaulo.startOfDay(day));
        const DateComponents c = saoPaulo.components(day);
        const bool skipped = c.month == 11 && c.day == 4;
        EXPECT_EQ(c.hour, skipped ? 1 : 0) << c.month << "-" << c.day;
    }
    EXPECT_EQ(dayOf(saoPaulo, days.first()), QDate(2018, 10, 28));
    EXPECT_EQ(dayOf(saoPaulo, days.last()), QDate(2018, 12, 1));
}

TEST(ScheduleCalendar, DayClickKeepsTheTimeAndResolvesClockChanges)
{
    const Calendar newYork = zone("America/New_York");
    struct Case {
        const char* name;
        Instant selection;
        QDate day;
        QString expectedUtc;
    };
    // The offset must be that of the target day: 14:35 is 19:35 UTC on 22 January (UTC-5) but
    // 18:35 UTC on 20 March (UTC-4). Adding whole days of 24 hours to 5 March would give 15:35
    // local time instead.
    const Case cases[] = {
        {"keeps hour and minute, drops seconds", newYork.date(2024, 1, 15, 14, 35, 20), QDate(2024, 1, 22),
         QStringLiteral("2024-01-22T19:35:00Z")},
        {"keeps the wall-clock time across a clock change", newYork.date(2024, 3, 5, 14, 35, 20), QDate(2024, 3, 20),
         QStringLiteral("2024-03-20T18:35:00Z")},
        // 02:30 does not exist on 10 March 2024: the first time after the skip is 03:00 EDT.
        {"a skipped time becomes the end of the skip", newYork.date(2024, 3, 9, 2, 30), QDate(2024, 3, 10),
         QStringLiteral("2024-03-10T07:00:00Z")},
        // 01:30 happens twice on 3 November 2024: the first is EDT (UTC-4).
        {"a repeated time takes its first pass", newYork.date(2024, 11, 2, 1, 30), QDate(2024, 11, 3),
         QStringLiteral("2024-11-03T05:30:00Z")},
        {"into another month", newYork.date(2024, 2, 29, 9, 5), QDate(2024, 3, 1),
         QStringLiteral("2024-03-01T14:05:00Z")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clicked day is passed as its first instant, the form the grid's cells have, so the
        // hour and minute of the result can only come from the selection.
        const Instant day = *newYork.startOfDay(c.day.year(), c.day.month(), c.day.day());
        const Instant moved = ScheduleCalendar::movingToDay(c.selection, day, newYork);
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(moved.msSince1970(), QTimeZone::utc())
                      .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")),
                  c.expectedUtc);
    }
}

TEST(ScheduleCalendar, SettingATimeKeepsTheDayAndSkipsForward)
{
    const Calendar newYork = zone("America/New_York");
    const Instant morning = newYork.date(2024, 3, 10, 9, 15, 42);
    // Unlike movingToDay, which drops the seconds, settingTime keeps them: 09:15:42 becomes
    // 23:50:42.
    const DateComponents evening = newYork.components(ScheduleCalendar::settingTime(morning, 23, 50, newYork));
    EXPECT_EQ(QDate(evening.year, evening.month, evening.day), QDate(2024, 3, 10));
    EXPECT_EQ(evening.hour, 23);
    EXPECT_EQ(evening.minute, 50);
    EXPECT_EQ(evening.second, 42) << "only hour and minute change";

    // The missing 02:30 becomes 03:00, not 03:30: the result is the end of the gap, without the
    // minutes asked for.
    const DateComponents skipped = newYork.components(ScheduleCalendar::settingTime(morning, 2, 30, newYork));
    EXPECT_EQ(skipped.day, 10);
    EXPECT_EQ(skipped.hour, 3);
    EXPECT_EQ(skipped.minute, 0);
}

TEST(ScheduleCalendar, MonthStepsStartFromTheFirstOfTheMonth)
{
    const Calendar utc = Calendar::utc();
    // The 31st is the hard case, as February and April have no such day. Each step lands on the
    // 1st of the target month, so no day has to be clamped or spills over.
    const Instant endOfMarch = utc.date(2024, 3, 31, 18, 0);
    EXPECT_EQ(dayOf(utc, ScheduleCalendar::steppingMonth(endOfMarch, -1, utc)), QDate(2024, 2, 1));
    EXPECT_EQ(dayOf(utc, ScheduleCalendar::steppingMonth(endOfMarch, 1, utc)), QDate(2024, 4, 1));
    EXPECT_EQ(dayOf(utc, ScheduleCalendar::steppingMonth(utc.date(2024, 12, 31), 1, utc)), QDate(2025, 1, 1));
    EXPECT_EQ(dayOf(utc, ScheduleCalendar::steppingMonth(utc.date(2024, 1, 31), -1, utc)), QDate(2023, 12, 1));
}

TEST(ScheduleCalendar, FirstWeekdayOfALocaleCountsFromSunday)
{
    // Qt numbers the days from Monday = 1 to Sunday = 7, while the calendar counts from Sunday =
    // 1, so a Sunday start must come out as 1 and a Monday start as 2.
    EXPECT_EQ(ScheduleCalendar::firstWeekday(QLocale(QStringLiteral("en"))), 1);
    EXPECT_EQ(ScheduleCalendar::firstWeekday(QLocale(QStringLiteral("es"))), 2);
    EXPECT_EQ(ScheduleCalendar::firstWeekday(QLocale(QStringLiteral("de"))), 2);
}
