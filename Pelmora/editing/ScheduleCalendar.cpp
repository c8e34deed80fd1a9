#include "editing/ScheduleCalendar.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

namespace pelmora::ScheduleCalendar {

using veltrum::Calendar;
using veltrum::Instant;

namespace {

QDate dateOf(const Calendar& calendar, Instant instant)
{
    const veltrum::DateComponents c = calendar.components(instant);
    return QDate(c.year, c.month, c.day);
}

// Wall-clock readings as plain numbers, so that adding seconds needs no zone.
QDateTime wallClock(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

QList<Instant> instantsAt(const Calendar& calendar, const QDateTime& wall)
{
    const QDate date = wall.date();
    const QTime time = wall.time();
    return calendar.instants(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

// The longest stretch of skipped wall-clock time searched for (zones have skipped a whole day).
constexpr qint64 longestSkipSeconds = 3 * 24 * 3600;

} // namespace

QList<Instant> days(Instant month, const Calendar& calendar, int firstWeekday)
{
    const QDate inMonth = dateOf(calendar, month);
    if (!inMonth.isValid())
        return {};
    const QDate first(inMonth.year(), inMonth.month(), 1);
    const int count = first.daysInMonth();
    // QDate counts Monday = 1 … Sunday = 7; the grid counts from Sunday = 1.
    const int weekday = first.dayOfWeek() % 7 + 1;
    const int leading = ((weekday - firstWeekday) % 7 + 7) % 7;
    const int cells = (count + leading + 6) / 7 * 7;
    QList<Instant> result;
    result.reserve(cells);
    for (int i = 0; i < cells; ++i) {
        // Day arithmetic on dates, then the start of each day: a day whose midnight is skipped starts at
        // the jump, and an earlier skip does not shift the days after it.
        const QDate date = first.addDays(i - leading);
        if (const auto start = calendar.startOfDay(date.year(), date.month(), date.day()))
            result.append(*start);
    }
    return result;
}

int firstWeekday(const QLocale& locale)
{
    return int(locale.firstDayOfWeek()) % 7 + 1;
}

std::optional<Instant> firstExistingTime(const Calendar& calendar, int year, int month, int day, int hour, int minute,
                                         int second)
{
    const QDateTime wall = wallClock(year, month, day, hour, minute, second);
    if (!wall.isValid())
        return std::nullopt;
    const QList<Instant> found = instantsAt(calendar, wall);
    // A reading the clocks pass twice counts at its first pass.
    if (!found.isEmpty())
        return found.first();
    // In a skip: find the first reading after it that exists, doubling the step to get past the skip, then
    // halving the stretch between the last missing and the first existing reading down to a second. That
    // reading is the moment of the jump.
    qint64 missing = 0;
    qint64 existing = 0;
    for (qint64 step = 60; step <= longestSkipSeconds; step *= 2) {
        if (!instantsAt(calendar, wall.addSecs(step)).isEmpty()) {
            existing = step;
            break;
        }
        missing = step;
    }
    if (existing == 0)
        return std::nullopt;
    while (existing - missing > 1) {
        const qint64 middle = missing + (existing - missing) / 2;
        if (instantsAt(calendar, wall.addSecs(middle)).isEmpty())
            missing = middle;
        else
            existing = middle;
    }
    return instantsAt(calendar, wall.addSecs(existing)).first();
}

Instant movingToDay(Instant selection, Instant day, const Calendar& calendar)
{
    const veltrum::DateComponents time = calendar.components(selection);
    const veltrum::DateComponents date = calendar.components(day);
    // Calendar::date would move a time in a skip forward by the skip's length (02:30 to 03:30); the first
    // time after the skip (03:00) is what the user expects, and the first pass of a repeated hour.
    if (const auto moved = firstExistingTime(calendar, date.year, date.month, date.day, time.hour, time.minute, 0))
        return *moved;
    return calendar.startOfDay(day);
}

Instant settingTime(Instant selection, int hour, int minute, const Calendar& calendar)
{
    const veltrum::DateComponents c = calendar.components(selection);
    if (const auto moved = firstExistingTime(calendar, c.year, c.month, c.day, hour, minute, c.second))
        return *moved;
    return selection;
}

Instant steppingMonth(Instant month, int step, const Calendar& calendar)
{
    const QDate first = QDate(dateOf(calendar, month).year(), dateOf(calendar, month).month(), 1);
    const Instant firstStart = calendar.startOfDay(first.year(), first.month(), 1).value_or(month);
    const QDate target = first.addMonths(step);
    if (!target.isValid())
        return firstStart;
    return calendar.startOfDay(target.year(), target.month(), 1).value_or(firstStart);
}

} // namespace pelmora::ScheduleCalendar
