#pragma once

#include "support/Instant.h"

#include <QList>
#include <QTimeZone>
#include <optional>

namespace veltrum {

// Gregorian calendar fields of one instant in the calendar's zone. weekday: Sunday = 1 … Saturday = 7.
// Years are astronomical: 0 is 1 BC, -1 is 2 BC.
struct DateComponents {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 1;
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

// The Gregorian calendar in one time zone. Every rule that depends on the date takes one of these.
// QTimeZone alone picks a single instant in a repeated hour and silently moves times in a gap; this
// layer resolves wall-clock times explicitly.
class Calendar {
public:
    explicit Calendar(QTimeZone zone = QTimeZone::utc());
    static Calendar utc() { return Calendar(QTimeZone::utc()); }

    const QTimeZone& zone() const { return m_zone; }

    DateComponents components(Instant instant) const;
    int weekday(Instant instant) const { return components(instant).weekday; }
    // Offset from UTC in seconds at that instant.
    int offsetSeconds(Instant instant) const;

    // The first instant of the day holding this instant (not always 00:00 where midnight is skipped).
    Instant startOfDay(Instant instant) const;
    // The first instant of a civil day; nothing for an invalid date.
    std::optional<Instant> startOfDay(int year, int month, int day) const;
    // Moves by whole days keeping the wall-clock time; in a gap the time moves forward by the gap's
    // length, in a repeated hour the earlier occurrence is taken.
    Instant addingDays(Instant instant, int days) const;
    bool isSameDay(Instant a, Instant b) const;

    // The instants at which the wall clock shows this civil date and time: none in a gap, one normally,
    // two (earlier first) in a repeated hour. Out-of-range fields give none.
    QList<Instant> instants(int year, int month, int day, int hour, int minute, int second = 0) const;

    // Lenient: out-of-range fields roll over (month 13 is January next year, day 0 the last of the
    // previous month, minute 60 the next hour). Gap times move forward, repeated hours take the earlier.
    Instant date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const;

    // The first instant strictly after `after` at which the wall clock shows hour:minute:00, searching
    // forward day by day (at most `maxDays`); a day on which that time falls in a gap is skipped, a
    // repeated hour gives its earlier occurrence (the later one when `after` lies between the two).
    std::optional<Instant> nextMatching(Instant after, int hour, int minute, int maxDays = 400) const;

    // Which occurrence of a wall-clock reading that the clocks pass twice counts in a search.
    enum class RepeatedTime { first, last };
    // As above, but only the chosen occurrence of a repeated reading counts: with `last`, the first
    // pass through a repeated hour never matches; with `first`, the second pass never does. The
    // earlier of the two searches is what the unqualified search gives.
    std::optional<Instant> nextMatching(Instant after, int hour, int minute, RepeatedTime repeated,
                                        int maxDays = 400) const;

private:
    QTimeZone m_zone;
};

} // namespace veltrum
