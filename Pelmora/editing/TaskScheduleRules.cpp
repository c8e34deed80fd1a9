/*
 * Converts between a task's stored due day and "HH:MM" text and the instants that the editors work
 * with. The functions keep no state; the caller passes the time and the calendar. timeValue is
 * lenient and falls back to a usable instant, while futureDueTime is strict and gives nothing
 * unless the time holds exactly. initialReminder builds on the strict one, and dueTimeText writes
 * the form that numbers reads back.
 */
#include "editing/TaskScheduleRules.h"

#include "editing/ScheduleCalendar.h"
#include "model/TaskDates.h"
#include "model/TaskLists.h"
#include "platform/IcuDateFormat.h"

#include <cmath>

namespace pelmora::TaskScheduleRules {

namespace {

// The pieces between colons that read as decimal integers, in order.
QList<int> numbers(const QString& text)
{
    // Pieces that do not parse are left out, so callers judge the text by the count: "09:30" gives
    // 9 and 30, "9:x" gives just 9.
    QList<int> found;
    for (const QString& piece : text.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = piece.toInt(&ok, 10);
        if (ok)
            found.append(value);
    }
    return found;
}

std::optional<veltrum::Instant> dueDay(const veltrum::TodoTask& task, const veltrum::Calendar& calendar)
{
    return task.due ? veltrum::TaskDates::date(*task.due, calendar) : std::nullopt;
}

std::optional<veltrum::Instant> onDay(veltrum::Instant day, int hour, int minute, const veltrum::Calendar& calendar)
{
    // Takes only the date from day; its time of day is dropped.
    const veltrum::DateComponents parts = calendar.components(day);
    return ScheduleCalendar::firstExistingTime(calendar, parts.year, parts.month, parts.day, hour, minute);
}

} // namespace

veltrum::Instant timeValue(const veltrum::TodoTask& task, veltrum::Instant now, const veltrum::Calendar& calendar)
{
    const QList<int> parts = numbers(task.dueTime.value_or(QStringLiteral("09:00")));
    const veltrum::Instant base = dueDay(task, calendar).value_or(now);
    // Must be exactly two numbers: "09:30:00" yields three and gives the base.
    if (parts.size() != 2)
        return base;
    return onDay(base, parts[0], parts[1], calendar).value_or(base);
}

std::optional<veltrum::Instant> futureDueTime(const veltrum::TodoTask& task, veltrum::Instant now,
                                              const veltrum::Calendar& calendar)
{
    if (!task.due || !task.dueTime || !veltrum::TaskDates::isValidTime(*task.dueTime))
        return std::nullopt;
    const std::optional<veltrum::Instant> day = dueDay(task, calendar);
    const QList<int> parts = numbers(*task.dueTime);
    if (!day || parts.size() < 2)
        return std::nullopt;
    const std::optional<veltrum::Instant> candidate = onDay(*day, parts[0], parts[1], calendar);
    if (!candidate)
        return std::nullopt;
    // A time the clocks skip would come out shifted: that is not the due time.
    const veltrum::DateComponents found = calendar.components(*candidate);
    // Example: if 02:30 is skipped and the candidate is 03:00, hour 3 differs from 2 and the
    // result is empty. A candidate equal to now is refused as well.
    if (veltrum::TaskLists::dayKey(*candidate, calendar) != *task.due || found.hour != parts[0] ||
        found.minute != parts[1] || !(*candidate > now))
        return std::nullopt;
    return candidate;
}

veltrum::Instant initialReminder(const veltrum::TodoTask& task, veltrum::Instant now, const veltrum::Calendar& calendar)
{
    // A reminder at exactly now counts as past.
    if (task.remindAt && *task.remindAt > now)
        return *task.remindAt;
    if (const std::optional<veltrum::Instant> due = futureDueTime(task, now, calendar))
        return *due;
    const veltrum::Instant later = now.addingSeconds(3600);
    // Seconds and fractions dropped, not rounded; zone offsets are whole minutes.
    const double seconds = later.secondsSince(veltrum::Instant::fromSecondsSince2001(0));
    // Floors in local time, then takes the offset off again. With seconds 7259 and offset 3600,
    // 10859 / 60 floors to 180, and 180 * 60 - 3600 gives 7200. Floor also goes to the earlier
    // minute for negative values, before 2001.
    const double minuteStart =
        std::floor((seconds + calendar.offsetSeconds(later)) / 60.0) * 60.0 - calendar.offsetSeconds(later);
    return veltrum::Instant::fromSecondsSince2001(minuteStart);
}

QString reminderLabel(veltrum::Instant instant, const veltrum::Calendar& calendar, AppLanguage language)
{
    // The "j" in the skeleton lets ICU choose the 12- or 24-hour clock by locale.
    return IcuDateFormat::withSkeleton(instant, calendar, language, QStringLiteral("yMMMdjmm"));
}

QString dueTimeText(veltrum::Instant instant, const veltrum::Calendar& calendar)
{
    const veltrum::DateComponents parts = calendar.components(instant);
    // Both parts are padded to two digits, so midnight gives "00:00".
    return QStringLiteral("%1:%2").arg(parts.hour, 2, 10, QLatin1Char('0')).arg(parts.minute, 2, 10, QLatin1Char('0'));
}

} // namespace pelmora::TaskScheduleRules
