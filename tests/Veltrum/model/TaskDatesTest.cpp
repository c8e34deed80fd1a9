/*
 * These tests cover the conversion between stored day keys such as "2025-03-30", instants and
 * labels, along with the check on due times and the due date presets. A day key has no zone of its
 * own: the calendar passed in decides at which instant the day starts. Most cases use Berlin,
 * whose spring clock change shows up day arithmetic done in fixed 24-hour steps.
 */
#include "model/TaskDates.h"
#include "model/DuePreset.h"
#include "model/TaskLists.h"

#include "RuleFixtures.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace veltrum;
using veltrum::testing::at;
using veltrum::testing::calendarIn;

TEST(TaskDates, DayKeysAreParsedStrictly)
{
    const Calendar calendar = calendarIn();
    EXPECT_EQ(TaskDates::date(QStringLiteral("2024-02-29"), calendar), at(2024, 2, 29));
    // Year 1 is accepted while year 0000 is among the refused keys below.
    EXPECT_EQ(TaskDates::date(QStringLiteral("0001-01-01"), Calendar::utc()), at(1, 1, 1, 0, 0, "UTC"));
    EXPECT_EQ(TaskDates::date(QStringLiteral("2025-12-31"), calendar), at(2025, 12, 31));

    // A key needs four, two and two ASCII digits with single hyphens and nothing around them, and
    // must name a real day. Signs and full-width digits are refused although a lenient number
    // parser might take them, and the last year is too large for 64 bits.
    const char* invalid[] = {
        "2023-02-29",
        "2024-13-01",
        "2024-00-10",
        "2024-04-31",
        "2024-2-29",
        "2024-02-9",
        "24-02-29",
        "2024/02/29",
        " 2024-02-29",
        "2024-02-29 ",
        "2024--02-29",
        "+2024-02-29",
        "2024-+02-29",
        "2024-02-29T10:00",
        "",
        "-2024-02-29",
        "2024-02-29-",
        "0000-01-01",
        "2024-02",
        "2024-02-29-01",
        "2024-02-1a",
        "２０２４-02-29",
        "99999999999999999999-01-01",
    };
    for (const char* text : invalid)
        EXPECT_FALSE(TaskDates::date(QString::fromUtf8(text), calendar)) << text;
}

TEST(TaskDates, ParsedDayStartsInTheCalendarsZone)
{
    const QString key = QStringLiteral("2025-03-30"); // spring change in Berlin
    EXPECT_EQ(TaskDates::date(key, calendarIn("Europe/Berlin")), at(2025, 3, 30, 0, 0, "Europe/Berlin"));
    EXPECT_EQ(TaskDates::date(key, calendarIn("Asia/Tokyo")), at(2025, 3, 30, 0, 0, "Asia/Tokyo"));
    // Midnight in Tokyo comes eight hours before midnight in Berlin on this day, so one key gives
    // two instants.
    EXPECT_NE(TaskDates::date(key, calendarIn("Europe/Berlin")), TaskDates::date(key, calendarIn("Asia/Tokyo")));

    // Where midnight is skipped the day starts with its first existing instant.
    EXPECT_EQ(TaskDates::date(QStringLiteral("2018-11-04"), calendarIn("America/Sao_Paulo")),
              at(2018, 11, 4, 1, 0, "America/Sao_Paulo"));
}

TEST(TaskDates, DueTimesAreExactlyTwoDigitsColonTwoDigits)
{
    const char* valid[] = {"00:00", "23:59", "09:30", "12:05"};
    for (const char* text : valid)
        EXPECT_TRUE(TaskDates::isValidTime(QString::fromUtf8(text))) << text;
    // Texts such as "-1:30" and "09:-0" have the right length and the colon in the right place, so
    // each position has to be checked for a digit.
    const char* invalid[] = {"24:00", "7:05",   "07:5",   "07:05:00", "07.05",  ":07:05", "",      "09:60", "-1:30",
                             "+9:30", "09::30", "09:30:", " 09:30",   "09:30 ", "0930",   "-0:30", "09:-0", "０９:30"};
    for (const char* text : invalid)
        EXPECT_FALSE(TaskDates::isValidTime(QString::fromUtf8(text))) << text;
}

TEST(TaskDates, PresetsGiveTheStartOfTheirDay)
{
    const Calendar calendar = calendarIn();
    // Week of 2 March 2025: Sunday 2 … Saturday 8; each late in the evening.
    const struct {
        // The second number is the distance to the next Monday, which is never the same day:
        // Sunday 2 needs one day, Monday 3 a full seven.
        int day;
        int nextWeekIn;
    } week[] = {{2, 1}, {3, 7}, {4, 6}, {5, 5}, {6, 4}, {7, 3}, {8, 2}};
    for (const auto& w : week) {
        // The late hour shows that the presets drop the time of day instead of carrying it over.
        const Instant now = at(2025, 3, w.day, 23, 45);
        EXPECT_EQ(TaskDates::date(DuePreset::today, now, calendar), at(2025, 3, w.day)) << w.day;
        EXPECT_EQ(TaskDates::date(DuePreset::tomorrow, now, calendar), at(2025, 3, w.day + 1)) << w.day;
        EXPECT_EQ(TaskDates::date(DuePreset::nextWeek, now, calendar), at(2025, 3, w.day + w.nextWeekIn)) << w.day;
        // The calendar numbers weekdays from Sunday as 1, so 2 is Monday.
        EXPECT_EQ(calendar.weekday(TaskDates::date(DuePreset::nextWeek, now, calendar)), 2) << w.day;
    }

    // Across the spring change the result is still midnight, not 01:00.
    const Instant saturday = at(2025, 3, 29, 12, 0);
    // Sunday 30 March has only 23 hours, so adding 48 hours to Saturday's midnight would land at
    // 01:00 on Monday.
    EXPECT_EQ(TaskDates::date(DuePreset::nextWeek, saturday, calendar), at(2025, 3, 31));
    // Across a month end.
    EXPECT_EQ(TaskDates::date(DuePreset::nextWeek, at(2025, 1, 30, 8, 0), calendar), at(2025, 2, 3));
}

TEST(TaskDates, PresetsAreListedInEditorOrder)
{
    // The order is part of the contract, so a new preset has to be added here in its place.
    EXPECT_EQ(DuePresets::allCases(), (QList<DuePreset>{DuePreset::today, DuePreset::tomorrow, DuePreset::nextWeek}));
}

TEST(TaskDates, DayLabelsAreFixedEnglish)
{
    // Another process locale must not change the label.
    const QLocale saved;
    // The default locale is shared by the whole process, so it has to be put back at the end or
    // later tests would run in German.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const Calendar calendar = calendarIn();
    const Instant now = at(2024, 12, 31, 22, 0);
    const struct {
        const char* key;
        const char* label;
    } cases[] = {
        {"2024-12-31", "Today"},      {"2025-01-01", "Tomorrow"},       {"2024-03-05", "Tue 5 Mar"},
        {"2024-12-30", "Mon 30 Dec"}, {"2025-01-02", "Thu 2 Jan 2025"}, {"2023-07-04", "Tue 4 Jul 2023"},
        {"2024-3-5", "2024-3-5"},     {"someday", "someday"},           {"", ""},
    };
    // Only today and tomorrow get a word, and tomorrow keeps it across the new year. Other days
    // show the year only if it differs from the current one: 30 Dec 2024 goes without, 2 Jan 2025
    // has it. Text that is no valid key comes back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(TaskDates::dayLabel(QString::fromUtf8(c.key), now, calendar), QString::fromUtf8(c.label)) << c.key;

    // Reached even after a failed case, because EXPECT_EQ carries on where ASSERT_EQ would leave
    // the test.
    QLocale::setDefault(saved);
}
