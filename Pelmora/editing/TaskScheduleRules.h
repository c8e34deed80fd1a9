#pragma once

#include "model/TodoTask.h"
#include "platform/AppLanguage.h"
#include "support/Calendar.h"
#include "support/Instant.h"

#include <optional>

namespace pelmora {

// The date rules of the due-date and reminder editors, free of widgets. "Now" and the calendar are the
// caller's.
namespace TaskScheduleRules {

// The due time as an instant for the time field: on the due day (today when there is none or it does not
// parse), "09:00" when there is no due time. A time the clocks skip gives the end of the skip, a repeated
// one its earlier occurrence. A time that is not two numbers, or no such time at all, gives the day's base.
veltrum::Instant timeValue(const veltrum::TodoTask& task, veltrum::Instant now, const veltrum::Calendar& calendar);

// The due time as an instant, only when it exists on its day exactly as written and lies after `now`.
std::optional<veltrum::Instant> futureDueTime(const veltrum::TodoTask& task, veltrum::Instant now,
                                              const veltrum::Calendar& calendar);

// Where a newly opened reminder popover starts: a future reminder, else the future due time, else an hour
// from now cut to its minute.
veltrum::Instant initialReminder(const veltrum::TodoTask& task, veltrum::Instant now,
                                 const veltrum::Calendar& calendar);

// A reminder as text: year, abbreviated month, day, hour and minute in the language's own arrangement,
// Gregorian always.
QString reminderLabel(veltrum::Instant instant, const veltrum::Calendar& calendar, AppLanguage language);

// "07:05" for the hour and minute of an instant in the calendar's zone.
QString dueTimeText(veltrum::Instant instant, const veltrum::Calendar& calendar);

} // namespace TaskScheduleRules
} // namespace pelmora
