#include "support/Calendar.h"

#include "support/Iso8601.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

namespace veltrum {

namespace {

constexpr qint64 secondsPerDay = 86400;
// About three million years either way: far beyond any real date, yet milliseconds stay inside qint64
// and years inside int.
constexpr qint64 maxSeconds = 100'000'000'000'000;
constexpr qint64 maxYears = 3'000'000;
// Every offset any zone ever had is well below a day, so every instant showing a given wall-clock
// reading lies within a day of it; two days leave room for the offsets around it.
constexpr qint64 searchWindow = 2 * secondsPerDay;

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

qint64 floorMod(qint64 a, qint64 b)
{
    return a - floorDiv(a, b) * b;
}

qint64 clampSeconds(qint64 s)
{
    return std::clamp(s, -maxSeconds, maxSeconds);
}

// Whole seconds since 1970, floored; non-finite instants are pinned to the ends of the range.
qint64 wholeSeconds(Instant instant)
{
    const double s = std::floor(instant.secondsSince1970());
    if (std::isnan(s))
        return 0;
    if (s >= double(maxSeconds))
        return maxSeconds;
    if (s <= double(-maxSeconds))
        return -maxSeconds;
    return qint64(s);
}

Instant instantAt(qint64 unixSeconds)
{
    return Instant::fromSecondsSince1970(double(unixSeconds));
}

bool isLeapYear(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m)
{
    static const int table[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : table[m - 1];
}

bool isValidDate(int y, int m, int d)
{
    return y >= -maxYears && y <= maxYears && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

QDateTime utcDateTime(qint64 unixSeconds)
{
    return QDateTime::fromMSecsSinceEpoch(unixSeconds * 1000, QTimeZone::utc());
}

int offsetAt(const QTimeZone& zone, qint64 unixSeconds)
{
    return zone.offsetFromUtc(utcDateTime(unixSeconds));
}

// Every instant at which the zone's wall clock reads `local` (seconds since 1970 as if the wall clock
// were UTC). When there is none, the transition that jumped over it and the offset before that jump.
struct Resolution {
    QVarLengthArray<qint64, 2> instants;
    std::optional<qint64> gapTransition;
    int offsetBeforeGap = 0;
};

Resolution resolve(const QTimeZone& zone, qint64 local)
{
    local = clampSeconds(local);
    Resolution r;
    const qint64 from = local - searchWindow;
    QVarLengthArray<std::pair<qint64, int>, 4> transitions; // (instant, offset after)
    if (zone.hasTransitions()) {
        for (const auto& t : zone.transitions(utcDateTime(from), utcDateTime(local + searchWindow)))
            transitions.append({t.atUtc.toSecsSinceEpoch(), t.offsetFromUtc});
    }
    QVarLengthArray<int, 4> offsets;
    offsets.append(offsetAt(zone, from));
    for (const auto& t : transitions)
        offsets.append(t.second);
    for (int offset : offsets) {
        const qint64 candidate = local - offset;
        if (offsetAt(zone, candidate) == offset && !r.instants.contains(candidate))
            r.instants.append(candidate);
    }
    std::sort(r.instants.begin(), r.instants.end());
    if (!r.instants.isEmpty())
        return r;
    for (const auto& [at, after] : transitions) {
        const int before = offsetAt(zone, at - 1);
        if (at + before <= local && local < at + after) {
            r.gapTransition = at;
            r.offsetBeforeGap = before;
            return r;
        }
    }
    // Not reached for real zone data; read the time with the offset in force around it.
    r.gapTransition = local - offsetAt(zone, local);
    r.offsetBeforeGap = offsetAt(zone, *r.gapTransition);
    return r;
}

// The earlier instant, or in a gap the time moved forward by the gap's length.
qint64 resolveLeniently(const QTimeZone& zone, qint64 local)
{
    const Resolution r = resolve(zone, local);
    if (!r.instants.isEmpty())
        return r.instants.first();
    return clampSeconds(local) - r.offsetBeforeGap;
}

qint64 localSeconds(qint64 days, qint64 hour, qint64 minute, qint64 second)
{
    return clampSeconds(days * secondsPerDay + hour * 3600 + minute * 60 + second);
}

} // namespace

Calendar::Calendar(QTimeZone zone) : m_zone(std::move(zone))
{
}

DateComponents Calendar::components(Instant instant) const
{
    const qint64 utc = wholeSeconds(instant);
    const qint64 local = utc + offsetAt(m_zone, utc);
    const qint64 days = floorDiv(local, secondsPerDay);
    const qint64 rem = local - days * secondsPerDay;
    DateComponents c;
    civilFromDays(days, c.year, c.month, c.day);
    c.hour = int(rem / 3600);
    c.minute = int(rem % 3600 / 60);
    c.second = int(rem % 60);
    c.weekday = int(floorMod(days + 4, 7)) + 1; // 1970-01-01 was a Thursday
    return c;
}

int Calendar::offsetSeconds(Instant instant) const
{
    return offsetAt(m_zone, wholeSeconds(instant));
}

Instant Calendar::startOfDay(Instant instant) const
{
    const DateComponents c = components(instant);
    // The day holding an instant always has a start; the fallback only guards odd zone data.
    return startOfDay(c.year, c.month, c.day).value_or(instantAt(wholeSeconds(instant)));
}

std::optional<Instant> Calendar::startOfDay(int year, int month, int day) const
{
    if (!isValidDate(year, month, day))
        return std::nullopt;
    const qint64 days = daysFromCivil(year, month, day);
    const Resolution r = resolve(m_zone, localSeconds(days, 0, 0, 0));
    if (!r.instants.isEmpty())
        return instantAt(r.instants.first());
    // Midnight skipped: the day begins at the jump, unless the jump skipped the whole day.
    const Instant jump = instantAt(*r.gapTransition);
    const DateComponents c = components(jump);
    if (c.year != year || c.month != month || c.day != day)
        return std::nullopt;
    return jump;
}

Instant Calendar::addingDays(Instant instant, int days) const
{
    if (days == 0)
        return instant;
    const qint64 utc = wholeSeconds(instant);
    const double fraction = std::isfinite(instant.secondsSince2001) ? instant.secondsSince1970() - double(utc) : 0.0;
    const DateComponents c = components(instant);
    const qint64 local = localSeconds(daysFromCivil(c.year, c.month, c.day) + days, c.hour, c.minute, c.second);
    return instantAt(resolveLeniently(m_zone, local)).addingSeconds(fraction);
}

bool Calendar::isSameDay(Instant a, Instant b) const
{
    const DateComponents ca = components(a), cb = components(b);
    return ca.year == cb.year && ca.month == cb.month && ca.day == cb.day;
}

QList<Instant> Calendar::instants(int year, int month, int day, int hour, int minute, int second) const
{
    if (!isValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return {};
    const Resolution r = resolve(m_zone, localSeconds(daysFromCivil(year, month, day), hour, minute, second));
    QList<Instant> result;
    for (qint64 s : r.instants)
        result.append(instantAt(s));
    return result;
}

Instant Calendar::date(int year, int month, int day, int hour, int minute, int second) const
{
    const qint64 months = qint64(year) * 12 + (month - 1);
    const qint64 y = std::clamp(floorDiv(months, 12), -maxYears, maxYears);
    const int m = int(floorMod(months, 12)) + 1;
    const qint64 days = daysFromCivil(int(y), m, 1) + (qint64(day) - 1);
    return instantAt(resolveLeniently(m_zone, localSeconds(days, hour, minute, second)));
}

std::optional<Instant> Calendar::nextMatching(Instant after, int hour, int minute, int maxDays) const
{
    const auto first = nextMatching(after, hour, minute, RepeatedTime::first, maxDays);
    const auto last = nextMatching(after, hour, minute, RepeatedTime::last, maxDays);
    if (first && last)
        return std::min(*first, *last);
    return first ? first : last;
}

std::optional<Instant> Calendar::nextMatching(Instant after, int hour, int minute, RepeatedTime repeated,
                                              int maxDays) const
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    const DateComponents c = components(after);
    const qint64 today = daysFromCivil(c.year, c.month, c.day);
    // Start a day early: where the clocks go back over midnight, yesterday's readings come again.
    for (qint64 k = -1; k <= maxDays; ++k) {
        const Resolution r = resolve(m_zone, localSeconds(today + k, hour, minute, 0));
        if (r.instants.isEmpty())
            continue; // strict: a day on which the reading does not exist is passed over
        const Instant candidate = instantAt(repeated == RepeatedTime::first ? r.instants.first() : r.instants.last());
        if (candidate > after)
            return candidate;
    }
    return std::nullopt;
}

} // namespace veltrum
