#pragma once

#include "support/Calendar.h"
#include "support/Instant.h"

#include <QList>
#include <QLocale>
#include <optional>

namespace pelmora {

// The date rules of the schedule controls, free of widgets. Weekdays count from Sunday = 1 to Saturday = 7.
namespace ScheduleCalendar {

// The cells of the month grid holding `month` (any instant in it): whole weeks from the week of the first
// of the month to the week of its last day, each cell the start of its day in the calendar's zone. The
// week starts on `firstWeekday`. Empty when the month cannot be computed.
QList<veltrum::Instant> days(veltrum::Instant month, const veltrum::Calendar& calendar, int firstWeekday);

// Qt's first day of the week of a locale (Monday = 1 … Sunday = 7) as a weekday from Sunday = 1.
int firstWeekday(const QLocale& locale);

// The first instant at which the wall clock shows this date and time, or, where the clocks skip that
// time, the first moment after the skip. Nothing when the date is invalid or no such time is found.
std::optional<veltrum::Instant> firstExistingTime(const veltrum::Calendar& calendar, int year, int month, int day,
                                                  int hour, int minute, int second = 0);

// A day click: the day of `day` at the hour and minute of `selection`, second 0; the start of that day
// where the time cannot be found.
veltrum::Instant movingToDay(veltrum::Instant selection, veltrum::Instant day, const veltrum::Calendar& calendar);

// The time field: `selection` on its own day at another hour and minute, keeping its second.
veltrum::Instant settingTime(veltrum::Instant selection, int hour, int minute, const veltrum::Calendar& calendar);

// The first day of the month holding `month`, moved by whole months.
veltrum::Instant steppingMonth(veltrum::Instant month, int step, const veltrum::Calendar& calendar);

} // namespace ScheduleCalendar

} // namespace pelmora
