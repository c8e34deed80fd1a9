#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>
#include <compare>
#include <cmath>

namespace veltrum {

// A point in time as a double of seconds since 2001-01-01 00:00:00 UTC, fractions included.
// Databases keep instants as integer milliseconds since 1970: floor((s + 978307200) * 1000).
struct Instant {
    static constexpr double unixOffsetSeconds = 978307200.0;

    double secondsSince2001 = 0.0;

    static constexpr Instant fromSecondsSince2001(double s) { return Instant{s}; }
    static Instant fromSecondsSince1970(double s) { return Instant{s - unixOffsetSeconds}; }
    static Instant fromMsSince1970(qint64 ms) { return Instant{double(ms) / 1000.0 - unixOffsetSeconds}; }
    static Instant fromDateTime(const QDateTime& dt) { return fromMsSince1970(dt.toMSecsSinceEpoch()); }

    double secondsSince1970() const { return secondsSince2001 + unixOffsetSeconds; }
    qint64 msSince1970() const { return qint64(std::floor((secondsSince2001 + unixOffsetSeconds) * 1000.0)); }
    // Whole seconds since 1970, floored (a time text drops the fraction this way).
    qint64 wholeSecondsSince1970() const { return qint64(std::floor(secondsSince2001 + unixOffsetSeconds)); }
    QDateTime toDateTime() const { return QDateTime::fromMSecsSinceEpoch(msSince1970(), QTimeZone::utc()); }

    Instant addingSeconds(double s) const { return Instant{secondsSince2001 + s}; }
    double secondsSince(Instant other) const { return secondsSince2001 - other.secondsSince2001; }

    friend constexpr bool operator==(Instant a, Instant b) { return a.secondsSince2001 == b.secondsSince2001; }
    friend constexpr auto operator<=>(Instant a, Instant b) { return a.secondsSince2001 <=> b.secondsSince2001; }
};

} // namespace veltrum
