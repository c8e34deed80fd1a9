/*
 * Holds the calendar to fixed answers in both directions: an instant read as wall-clock fields,
 * and wall-clock fields turned back into instants. The test data is UTC text that at() parses;
 * zone() builds the calendar under test, and text() turns its results back into UTC text, so a
 * mismatch prints readable times. Most tests walk a table of cases, many of them set where a
 * zone's clock jumps forward or back. The expected values rest on the time zone data the machine
 * gives QTimeZone. The tests share no state and can run in any order.
 */
#include "support/Calendar.h"
#include "support/Iso8601.h"

#include <climits>
#include <gtest/gtest.h>

using namespace veltrum;

namespace {

// An unknown id records a failure but does not stop the test, so the comparisons that follow may
// fail as well; the id in the message points to the cause.
Calendar zone(const char* id)
{
    const QTimeZone tz{QByteArray(id)};
    EXPECT_TRUE(tz.isValid()) << id;
    return Calendar(tz);
}

Instant at(const char* utcText)
{
    const auto instant = Iso8601::parse(QString::fromLatin1(utcText));
    EXPECT_TRUE(instant.has_value()) << utcText;
    // A text that does not parse has already failed the test above; the default instant lets the
    // remaining cases run instead of reading an empty optional.
    return instant.value_or(Instant{});
}

std::string text(Instant instant)
{
    return Iso8601::format(instant).toStdString();
}

// Keeps the order of the list, so the expected values below also fix that the earlier instant
// comes first.
std::vector<std::string> texts(const QList<Instant>& instants)
{
    std::vector<std::string> out;
    for (Instant i : instants)
        out.push_back(text(i));
    return out;
}

} // namespace

TEST(Calendar, ComponentsDependOnTheZone)
{
    const Instant instant = at("2024-03-01T03:00:00Z");
    // The last field is the weekday: 1 March 2024 was a Friday, hence 6.
    EXPECT_EQ(Calendar::utc().components(instant), (DateComponents{2024, 3, 1, 3, 0, 0, 6}));
    // New York is at UTC-5 here, so 03:00 becomes 22:00 of the day before, which in a leap year is
    // 29 February, a Thursday (5).
    EXPECT_EQ(zone("America/New_York").components(instant), (DateComponents{2024, 2, 29, 22, 0, 0, 5}));
    EXPECT_EQ(zone("Europe/Berlin").components(instant), (DateComponents{2024, 3, 1, 4, 0, 0, 6}));
    EXPECT_EQ(zone("Australia/Lord_Howe").components(instant), (DateComponents{2024, 3, 1, 14, 0, 0, 6}));
    EXPECT_EQ(zone("Australia/Lord_Howe").offsetSeconds(instant), 11 * 3600);
    // Summer time adds only half an hour on this island, so its July offset is 10:30. Code that
    // assumes whole-hour shifts fails here.
    EXPECT_EQ(zone("Australia/Lord_Howe").offsetSeconds(at("2024-07-01T00:00:00Z")), 10 * 3600 + 1800);

    // Fractions are floored, also before 1970; weekdays run Sunday = 1 … Saturday = 7.
    const Calendar utc = Calendar::utc();
    // Half a second before 1970 floors to -1, which reads 23:59:59 on Wednesday, 31 December 1969.
    // Cutting toward zero would give midnight of 1 January instead.
    EXPECT_EQ(utc.components(Instant::fromSecondsSince1970(-0.5)), (DateComponents{1969, 12, 31, 23, 59, 59, 4}));
    EXPECT_EQ(utc.components(Instant::fromSecondsSince2001(59.9)), (DateComponents{2001, 1, 1, 0, 0, 59, 2}));
    EXPECT_EQ(utc.weekday(at("2024-03-10T12:00:00Z")), 1);
    EXPECT_EQ(utc.weekday(at("2024-03-16T12:00:00Z")), 7);
}

TEST(Calendar, InstantsOfAWallClockTime)
{
    struct Case {
        const char* zone;
        int y, mo, d, h, mi;
        std::vector<std::string> expected;
    };
    // A time inside a gap has no instant, a repeated time has two and other valid times have one.
    // For example, 01:30 on 3 November in New York is read first at UTC-4 (05:30Z) and again at
    // UTC-5 (06:30Z). On Lord Howe the spring gap runs only from 02:00 to 02:30, so 02:15 is
    // missing while 02:30 exists.
    const Case cases[] = {
        {"UTC", 2024, 3, 10, 2, 30, {"2024-03-10T02:30:00Z"}},
        {"America/New_York", 2024, 3, 10, 1, 59, {"2024-03-10T06:59:00Z"}},
        {"America/New_York", 2024, 3, 10, 2, 30, {}},
        {"America/New_York", 2024, 3, 10, 3, 0, {"2024-03-10T07:00:00Z"}},
        {"America/New_York", 2024, 11, 3, 1, 30, {"2024-11-03T05:30:00Z", "2024-11-03T06:30:00Z"}},
        {"America/New_York", 2024, 11, 3, 2, 0, {"2024-11-03T07:00:00Z"}},
        {"America/Sao_Paulo", 2018, 11, 4, 0, 0, {}},
        {"America/Sao_Paulo", 2018, 11, 4, 0, 59, {}},
        {"America/Sao_Paulo", 2018, 11, 4, 1, 0, {"2018-11-04T03:00:00Z"}},
        {"America/Sao_Paulo", 2019, 2, 16, 23, 30, {"2019-02-17T01:30:00Z", "2019-02-17T02:30:00Z"}},
        {"Australia/Lord_Howe", 2024, 10, 6, 2, 15, {}},
        {"Australia/Lord_Howe", 2024, 10, 6, 2, 30, {"2024-10-05T15:30:00Z"}},
        {"Australia/Lord_Howe", 2024, 4, 7, 1, 45, {"2024-04-06T14:45:00Z", "2024-04-06T15:15:00Z"}},
        {"Europe/Berlin", 2024, 3, 31, 2, 30, {}},
        {"Europe/Berlin", 2024, 10, 27, 2, 30, {"2024-10-27T00:30:00Z", "2024-10-27T01:30:00Z"}},
        // Out-of-range fields give nothing rather than rolling over.
        {"UTC", 2023, 2, 29, 0, 0, {}},
        {"UTC", 2024, 13, 1, 0, 0, {}},
        {"UTC", 2024, 1, 1, 24, 0, {}},
        {"UTC", 2024, 1, 1, 0, 60, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" +
                     std::to_string(c.d) + " " + std::to_string(c.h) + ":" + std::to_string(c.mi));
        // No second is passed, and the expected instants show that it then counts as 0.
        EXPECT_EQ(texts(zone(c.zone).instants(c.y, c.mo, c.d, c.h, c.mi)), c.expected);
    }
}

TEST(Calendar, StartOfDayIsTheFirstInstantOfTheDay)
{
    struct Case {
        const char* zone;
        int y, mo, d;
        // Empty when the date has no first instant, either because no such date exists or because
        // the zone skipped it.
        std::optional<std::string> expected;
    };
    // The start is not simply midnight at one offset. On 16 February 2019 São Paulo turned its
    // clock back from midnight to 23:00, so that day runs 25 hours, from 02:00Z to 03:00Z of the
    // 17th. Apia moved from UTC-10 to UTC+14 at the end of 29 December 2011, so the 31st starts at
    // the very instant the 30th would have.
    const Case cases[] = {
        {"UTC", 2024, 2, 29, "2024-02-29T00:00:00Z"},
        {"America/New_York", 2024, 3, 10, "2024-03-10T05:00:00Z"},
        {"America/Sao_Paulo", 2018, 11, 4, "2018-11-04T03:00:00Z"}, // midnight skipped: starts at 01:00
        {"America/Sao_Paulo", 2019, 2, 16, "2019-02-16T02:00:00Z"},
        {"America/Sao_Paulo", 2019, 2, 17, "2019-02-17T03:00:00Z"},
        {"Australia/Lord_Howe", 2024, 10, 6, "2024-10-05T13:30:00Z"},
        {"Pacific/Apia", 2011, 12, 30, std::nullopt}, // the day that never was
        {"Pacific/Apia", 2011, 12, 31, "2011-12-30T10:00:00Z"},
        {"UTC", 2023, 2, 29, std::nullopt},
        {"UTC", 2024, 0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" +
                     std::to_string(c.d));
        const auto start = zone(c.zone).startOfDay(c.y, c.mo, c.d);
        // The result is turned into text only when there is one, so a missing day compares as an
        // empty optional.
        EXPECT_EQ(start ? std::optional(text(*start)) : std::nullopt, c.expected);
    }

    // From an instant: the second pass through a repeated late hour still belongs to its own day.
    const Calendar saoPaulo = zone("America/Sao_Paulo");
    // 02:30Z is the second 23:30 of 16 February, so the answer is the start of the 16th, not of
    // the 17th.
    EXPECT_EQ(text(saoPaulo.startOfDay(at("2019-02-17T02:30:00Z"))), "2019-02-16T02:00:00Z");
    // The reading is noon of a day without a midnight; its start is the instant that reads 01:00.
    EXPECT_EQ(text(saoPaulo.startOfDay(at("2018-11-04T14:00:00Z"))), "2018-11-04T03:00:00Z");
    EXPECT_TRUE(saoPaulo.isSameDay(at("2019-02-17T01:30:00Z"), at("2019-02-17T02:30:00Z")));
    // 03:00Z is the midnight that ends the repeated hour, so half an hour is enough to change the
    // day here. In UTC the same two instants share a day.
    EXPECT_FALSE(saoPaulo.isSameDay(at("2019-02-17T02:30:00Z"), at("2019-02-17T03:00:00Z")));
    EXPECT_TRUE(Calendar::utc().isSameDay(at("2019-02-17T02:30:00Z"), at("2019-02-17T03:00:00Z")));
}

TEST(Calendar, DateRollsOverOutOfRangeFields)
{
    struct Case {
        int y, mo, d, h, mi, s;
        const char* expected;
    };
    // Unlike instants(), date() carries excess fields into the next larger one. Month 0 is
    // December of the year before and month -11 is twelve months before January. Day 0 is the last
    // day of the previous month, and 31 February 2024 runs two days past the 29th to 2 March.
    const Case cases[] = {
        {2024, 13, 1, 0, 0, 0, "2025-01-01T00:00:00Z"},    {2024, 0, 1, 0, 0, 0, "2023-12-01T00:00:00Z"},
        {2024, 3, 0, 0, 0, 0, "2024-02-29T00:00:00Z"},     {2023, 2, 29, 0, 0, 0, "2023-03-01T00:00:00Z"},
        {2024, 1, 1, 24, 0, 0, "2024-01-02T00:00:00Z"},    {2024, 1, 1, 10, 60, 0, "2024-01-01T11:00:00Z"},
        {2024, 1, 1, 0, -1, 0, "2023-12-31T23:59:00Z"},    {2024, -11, 1, 0, 0, 0, "2023-01-01T00:00:00Z"},
        {2024, 1, 1, 0, 0, 86400, "2024-01-02T00:00:00Z"}, {2024, 2, 31, 0, 0, 0, "2024-03-02T00:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(text(Calendar::utc().date(c.y, c.mo, c.d, c.h, c.mi, c.s)), c.expected);
    }
    // Gap times move forward by the gap; repeated hours take the earlier pass.
    EXPECT_EQ(text(zone("America/New_York").date(2024, 3, 10, 2, 30)), "2024-03-10T07:30:00Z");
    // 05:30Z is the pass still at UTC-4; the later one would be 06:30Z.
    EXPECT_EQ(text(zone("America/New_York").date(2024, 11, 3, 1, 30)), "2024-11-03T05:30:00Z");
    EXPECT_EQ(text(zone("America/Sao_Paulo").date(2018, 11, 4)), "2018-11-04T03:00:00Z");
    // The offset from before the gap is applied: 02:15 less 10:30 is 15:45Z of the day before,
    // which the clock then shows as 02:45, half an hour later than asked.
    EXPECT_EQ(text(zone("Australia/Lord_Howe").date(2024, 10, 6, 2, 15)), "2024-10-05T15:45:00Z");
    // Absurd fields stay defined.
    EXPECT_GT(Calendar::utc().date(INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX), at("9999-12-31T00:00:00Z"));
}

TEST(Calendar, AddingDaysKeepsTheWallClockTime)
{
    struct Case {
        const char* zone;
        const char* start;
        int days;
        const char* expected;
    };
    // The wall-clock time is kept, not the number of elapsed seconds. Noon in New York on 9 March
    // is 17:00Z, but noon on the 10th is 16:00Z. In Berlin the step from midnight of 27 October to
    // the next one takes 25 hours. A result that falls into a gap moves forward as it does with
    // date().
    const Case cases[] = {
        {"UTC", "2024-02-28T10:00:00Z", 2, "2024-03-01T10:00:00Z"},
        {"UTC", "2024-03-01T10:00:00Z", -1, "2024-02-29T10:00:00Z"},
        {"America/New_York", "2024-03-09T17:00:00Z", 1, "2024-03-10T16:00:00Z"},    // 23 hours
        {"America/New_York", "2024-03-09T07:30:00Z", 1, "2024-03-10T07:30:00Z"},    // 02:30 → 03:30
        {"America/New_York", "2024-11-02T05:30:00Z", 1, "2024-11-03T05:30:00Z"},    // earlier 01:30
        {"America/Sao_Paulo", "2018-11-03T03:00:00Z", 1, "2018-11-04T03:00:00Z"},   // midnight → 01:00
        {"Australia/Lord_Howe", "2024-10-05T01:30:00Z", 1, "2024-10-06T01:00:00Z"}, // 23.5 hours
        {"Europe/Berlin", "2024-10-26T22:00:00Z", 1, "2024-10-27T23:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.start);
        EXPECT_EQ(text(zone(c.zone).addingDays(at(c.start), c.days)), c.expected);
    }
    // The part below a second must survive the trip through wall-clock fields. A quarter is exact
    // in binary, so equality can be tested without a tolerance.
    const Instant fractional = at("2024-03-09T17:00:00Z").addingSeconds(0.25);
    EXPECT_EQ(zone("America/New_York").addingDays(fractional, 1), at("2024-03-10T16:00:00Z").addingSeconds(0.25));
}

TEST(Calendar, NextMatchingIsStrictAndSkipsMissingTimes)
{
    using R = Calendar::RepeatedTime;
    struct Case {
        const char* zone;
        const char* after;
        int h, mi;
        // Chooses which pass counts when the time occurs twice on a day.
        R repeated;
        std::optional<std::string> expected;
    };
    // A day on which the time is missing is passed over, not shifted as date() would do. From
    // 10:00 on 9 March in New York, 02:30 does not exist on the 10th, so the answer is 02:30 on
    // the 11th, at UTC-4 06:30Z. An hour of 24 never matches and gives nothing.
    const Case cases[] = {
        {"UTC", "2024-03-01T08:59:59Z", 9, 0, R::first, "2024-03-01T09:00:00Z"},
        {"UTC", "2024-03-01T09:00:00Z", 9, 0, R::first, "2024-03-02T09:00:00Z"}, // strictly after
        {"UTC", "2024-12-31T10:00:00Z", 8, 0, R::first, "2025-01-01T08:00:00Z"},
        {"America/New_York", "2024-03-09T15:00:00Z", 2, 30, R::first, "2024-03-11T06:30:00Z"}, // gap skipped
        {"America/New_York", "2024-11-03T05:00:00Z", 1, 30, R::first, "2024-11-03T05:30:00Z"},
        {"America/New_York", "2024-11-03T05:00:00Z", 1, 30, R::last, "2024-11-03T06:30:00Z"},
        // At 01:45 of the first pass only the second 01:30 of today is still ahead.
        {"America/New_York", "2024-11-03T05:45:00Z", 1, 30, R::last, "2024-11-03T06:30:00Z"},
        {"America/New_York", "2024-11-03T05:45:00Z", 1, 30, R::first, "2024-11-04T06:30:00Z"},
        {"America/Sao_Paulo", "2018-11-03T12:00:00Z", 0, 30, R::first, "2018-11-05T02:30:00Z"},
        // After midnight of the first pass, the repeated 23:30 of the day before comes again.
        {"America/Sao_Paulo", "2019-02-17T02:00:00Z", 23, 30, R::last, "2019-02-17T02:30:00Z"},
        {"Australia/Lord_Howe", "2024-10-05T12:00:00Z", 2, 15, R::first, "2024-10-06T15:15:00Z"},
        {"UTC", "2024-03-01T00:00:00Z", 24, 0, R::first, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " after " + c.after);
        const auto next = zone(c.zone).nextMatching(at(c.after), c.h, c.mi, c.repeated);
        EXPECT_EQ(next ? std::optional(text(*next)) : std::nullopt, c.expected);
    }
    // The table finds 11 March for this same question; with 1 as the last argument the search ends
    // before reaching that day.
    EXPECT_EQ(zone("America/New_York").nextMatching(at("2024-03-09T15:00:00Z"), 2, 30, 1), std::nullopt);

    // Unqualified: the first reading strictly after, whichever pass it belongs to.
    const Calendar newYork = zone("America/New_York");
    EXPECT_EQ(text(*newYork.nextMatching(at("2024-11-03T05:00:00Z"), 1, 30)), "2024-11-03T05:30:00Z");
    // After the first 01:30 the second one still counts, whereas asking for the first pass in the
    // table moves on to the next day.
    EXPECT_EQ(text(*newYork.nextMatching(at("2024-11-03T05:45:00Z"), 1, 30)), "2024-11-03T06:30:00Z");
    EXPECT_EQ(text(*newYork.nextMatching(at("2024-11-03T06:30:00Z"), 1, 30)), "2024-11-04T06:30:00Z");
}
