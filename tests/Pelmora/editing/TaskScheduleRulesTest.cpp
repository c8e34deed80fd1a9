/*
 * Checks the scheduling functions that turn a task's stored due day and time strings into
 * instants, choose the reminder the popover opens with and word the labels. The current instant
 * and the calendar are passed in, so results hang on neither the machine's clock nor its zone.
 * Expected instants are written in UTC while the task strings are wall-clock time in the case's
 * zone: Berlin is one hour ahead in winter and two in summer, Tokyo nine. The table loops print
 * the case's description or language number on failure.
 */
#include "editing/TaskScheduleRules.h"
#include "WindowFixtures.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::Calendar;
using veltrum::Instant;
using veltrum::TodoTask;

namespace {

Instant utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return Instant::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()));
}

// The strings go in unchecked, so malformed values such as "2024-5-2" or "x:05" reach the rules as
// they are.
TodoTask task(std::optional<QString> due, std::optional<QString> time, std::optional<Instant> remind = std::nullopt)
{
    TodoTask t = test::makeTask(1, QStringLiteral("t"));
    t.due = std::move(due);
    t.dueTime = std::move(time);
    t.remindAt = remind;
    return t;
}

// The case tables hold pointers to these calendars, which therefore live at file level. In 2024
// Berlin skips 02:00 to 03:00 on 31 March and repeats that hour on 27 October.
const Calendar berlin = Calendar(QTimeZone("Europe/Berlin"));
const Calendar tokyo = Calendar(QTimeZone("Asia/Tokyo")); // no daylight saving

} // namespace

TEST(TaskScheduleRules, TimeValueFollowsTheNextTimePolicy)
{
    // This is 14:00 in Berlin. It decides only the rows whose day is missing or unparsable: 08:00
    // "today" becomes 2 May, 06:00 UTC.
    const Instant now = utc(2024, 5, 2, 12, 0);
    struct Case {
        const char* what;
        const Calendar* calendar;
        std::optional<QString> due;
        std::optional<QString> time;
        Instant expected;
    };
    // An unusable time falls back to the start of the due day: "24:00" on 2 May is midnight in
    // Berlin, so 1 May 22:00 UTC. The skipped 02:30 moves to 03:00 summer time, 01:00 UTC. The
    // repeated 02:30 takes its first pass, still two hours ahead, so 00:30 UTC.
    const QList<Case> cases{
        {"valid", &berlin, QStringLiteral("2024-05-02"), QStringLiteral("14:30"), utc(2024, 5, 2, 12, 30)},
        {"one digit hour", &berlin, QStringLiteral("2024-05-02"), QStringLiteral("9:05"), utc(2024, 5, 2, 7, 5)},
        {"none is nine", &berlin, QStringLiteral("2024-05-02"), std::nullopt, utc(2024, 5, 2, 7, 0)},
        {"24:00 gives the day", &berlin, QStringLiteral("2024-05-02"), QStringLiteral("24:00"), utc(2024, 5, 1, 22, 0)},
        {"one number gives the day", &berlin, QStringLiteral("2024-05-02"), QStringLiteral("x:05"),
         utc(2024, 5, 1, 22, 0)},
        {"gap gives its end", &berlin, QStringLiteral("2024-03-31"), QStringLiteral("02:30"), utc(2024, 3, 31, 1, 0)},
        {"repeated gives the earlier", &berlin, QStringLiteral("2024-10-27"), QStringLiteral("02:30"),
         utc(2024, 10, 27, 0, 30)},
        {"unparsable day is today", &berlin, QStringLiteral("2024-5-2"), QStringLiteral("08:00"),
         utc(2024, 5, 2, 6, 0)},
        {"no due day is today", &berlin, std::nullopt, QStringLiteral("08:00"), utc(2024, 5, 2, 6, 0)},
        {"tokyo", &tokyo, QStringLiteral("2024-03-31"), QStringLiteral("02:30"), utc(2024, 3, 30, 17, 30)},
        {"tokyo 24:00", &tokyo, QStringLiteral("2024-03-31"), QStringLiteral("24:00"), utc(2024, 3, 30, 15, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TaskScheduleRules::timeValue(task(c.due, c.time), now, *c.calendar), c.expected) << c.what;
}

TEST(TaskScheduleRules, ThePopoverStartsFromAFutureReminderThenTheDueTimeThenAnHourAhead)
{
    const Instant now = utc(2024, 3, 30, 13, 25, 40); // 14:25:40 in Berlin, 22:25:40 in Tokyo
    struct Case {
        const char* what;
        const Calendar* calendar;
        TodoTask task;
        std::optional<Instant> dueTime;
        Instant start;
    };
    // A reminder or due time counts only while it lies ahead; failing both, the start is 13:25:40
    // plus an hour with the seconds cut, 14:25. The due time is judged more strictly here than in
    // timeValue: a time in the gap gives nothing instead of the gap's end, and "2:30" is refused
    // for its single-digit hour.
    const QList<Case> cases{
        {"nothing set: an hour ahead, seconds dropped", &berlin, task(std::nullopt, std::nullopt), std::nullopt,
         utc(2024, 3, 30, 14, 25)},
        {"future reminder", &berlin, task(std::nullopt, std::nullopt, utc(2024, 4, 2, 8, 0)), std::nullopt,
         utc(2024, 4, 2, 8, 0)},
        {"past reminder, future due time", &berlin,
         task(QStringLiteral("2024-03-30"), QStringLiteral("18:00"), utc(2024, 3, 29, 8, 0)), utc(2024, 3, 30, 17, 0),
         utc(2024, 3, 30, 17, 0)},
        {"due time passed", &berlin, task(QStringLiteral("2024-03-30"), QStringLiteral("14:00")), std::nullopt,
         utc(2024, 3, 30, 14, 25)},
        {"due time in the gap", &berlin, task(QStringLiteral("2024-03-31"), QStringLiteral("02:30")), std::nullopt,
         utc(2024, 3, 30, 14, 25)},
        {"due time after the gap", &berlin, task(QStringLiteral("2024-03-31"), QStringLiteral("03:00")),
         utc(2024, 3, 31, 1, 0), utc(2024, 3, 31, 1, 0)},
        {"tokyo due tomorrow", &tokyo, task(QStringLiteral("2024-03-31"), QStringLiteral("02:30")),
         utc(2024, 3, 30, 17, 30), utc(2024, 3, 30, 17, 30)},
        {"invalid due time", &tokyo, task(QStringLiteral("2024-03-31"), QStringLiteral("2:30")), std::nullopt,
         utc(2024, 3, 30, 14, 25)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TaskScheduleRules::futureDueTime(c.task, now, *c.calendar), c.dueTime) << c.what;
        EXPECT_EQ(TaskScheduleRules::initialReminder(c.task, now, *c.calendar), c.start) << c.what;
    }
}

TEST(TaskScheduleRules, ReminderLabelsInFiveLanguagesAreGregorian)
{
    const Instant at = utc(2024, 3, 30, 13, 5);
    struct Case {
        AppLanguage language;
        QString label;
    };
    // The same instant is 14:05 in Berlin. English puts a narrow no-break space (U+202F) before
    // PM, and Thai must show 2024 and not the Buddhist year 2567.
    const QList<Case> cases{
        {AppLanguage::english, QStringLiteral("Mar 30, 2024, 2:05\u202fPM")},
        {AppLanguage::simplifiedChinese, QStringLiteral("2024年3月30日 14:05")},
        {AppLanguage::japanese, QStringLiteral("2024年3月30日 14:05")},
        {AppLanguage::spanish, QStringLiteral("30 mar 2024, 14:05")},
        {AppLanguage::thai, QStringLiteral("30 มี.ค. 2024 14:05")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TaskScheduleRules::reminderLabel(at, berlin, c.language), c.label) << int(c.language);
    // 06:05 UTC is 07:05 in Berlin in winter; the hour keeps its leading zero.
    EXPECT_EQ(TaskScheduleRules::dueTimeText(utc(2024, 3, 30, 6, 5), berlin), QStringLiteral("07:05"));
}
