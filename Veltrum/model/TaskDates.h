#pragma once

#include "model/DuePreset.h"
#include "support/Calendar.h"
#include "support/Instant.h"

#include <QString>
#include <optional>

namespace veltrum {

// Due days are day keys "YYYY-MM-DD" (TaskLists::dayKey), due times "HH:MM". Pure functions: the
// caller passes the instant and the calendar.
namespace TaskDates {

// The start of the day the key names, in the calendar's zone; nothing unless the text is exactly the
// day key of a real day (no blanks, signs, missing zero padding or rolled-over dates).
std::optional<Instant> date(const QString& from, const Calendar& calendar);

// Exactly "HH:MM" from 00:00 to 23:59.
bool isValidTime(const QString& text);

// The start of the day the preset stands for; nextWeek is the next Monday strictly after today.
Instant date(DuePreset preset, Instant now, const Calendar& calendar);

// "Today", "Tomorrow", "Tue 5 Mar", "Tue 5 Mar 2024" for another year, or the key itself when it is
// not a day key. Fixed English whatever the process locale.
QString dayLabel(const QString& key, Instant now, const Calendar& calendar);

} // namespace TaskDates
} // namespace veltrum
