#include "support/Calendar.h"

#include "support/Iso8601.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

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

// QTimeZone::utc() builds a zone by name on every call; one copy serves (copies are thread-safe).
const QTimeZone& utcZone()
{
    static const QTimeZone utc = QTimeZone::utc();
    return utc;
}

QDateTime utcDateTime(qint64 unixSeconds)
{
    return QDateTime::fromMSecsSinceEpoch(unixSeconds * 1000, utcZone());
}

// A stretch [start, end) of whole seconds over which a zone keeps one offset; the ends are the zone's own
// transitions, or unbounded where it has none on that side.
struct OffsetInterval {
    qint64 start = std::numeric_limits<qint64>::min();
    qint64 end = std::numeric_limits<qint64>::max();
    int offset = 0;
    bool contains(qint64 s) const { return start <= s && s < end; }
};

// The intervals of one zone looked up so far on this thread, sorted and disjoint. Asking QTimeZone for an
// offset builds a date-time and searches the zone's transitions every time, and date arithmetic asks
// dozens of times about the same few days.
struct ZoneIntervals {
    QByteArray id;
    QList<OffsetInterval> intervals;
    qsizetype last = 0;  // the interval that answered last: most lookups fall into it again
    bool direct = false; // the zone's transition data did not check out: always ask the zone itself
};

// Per thread, so lookups never wait for each other; a handful of zones, a bounded number of intervals
// each (a few hundred years of twice-yearly changes), after which a zone's table starts afresh.
constexpr qsizetype maxCachedZones = 8;
constexpr qsizetype maxCachedIntervals = 512;
thread_local QList<std::shared_ptr<ZoneIntervals>> cachedZones;

std::shared_ptr<ZoneIntervals> intervalsOf(const QTimeZone& zone)
{
    // A zone without transitions (UTC, fixed offsets, custom zones, which may share an id while
    // differing in offset) is cheap to ask and is never cached.
    if (!zone.hasTransitions())
        return nullptr;
    const QByteArray id = zone.id();
    for (qsizetype i = 0; i < cachedZones.size(); ++i) {
        if (cachedZones[i]->id == id) {
            if (i != 0)
                cachedZones.move(i, 0);
            return cachedZones.first();
        }
    }
    if (cachedZones.size() >= maxCachedZones)
        cachedZones.removeLast();
    auto entry = std::make_shared<ZoneIntervals>();
    entry->id = id;
    cachedZones.prepend(entry);
    return entry;
}

// The offsets of one zone, answered from this thread's intervals where it has them. Results are exactly
// what QTimeZone gives: an interval is only taken on when the zone's own transitions bound it and the
// offset at both of its ends agrees; otherwise the zone is asked directly from then on.
class ZoneOffsets {
public:
    explicit ZoneOffsets(const QTimeZone& zone) : m_zone(zone), m_cache(intervalsOf(zone)) {}

    int offsetAt(qint64 unixSeconds) const
    {
        if (!m_cache || m_cache->direct)
            return askZone(unixSeconds);
        if (const OffsetInterval* interval = intervalAt(unixSeconds))
            return interval->offset;
        return askZone(unixSeconds);
    }

    // Each transition from `from` to `to` (both included), earliest first, with the offset after it.
    template <typename List> void transitions(qint64 from, qint64 to, List& out) const
    {
        if (!m_cache) // no transitions at all
            return;
        if (m_cache->direct) {
            for (const auto& t : m_zone.transitions(utcDateTime(from), utcDateTime(to)))
                out.append({t.atUtc.toSecsSinceEpoch(), t.offsetFromUtc});
            return;
        }
        const OffsetInterval* interval = intervalAt(from);
        if (interval && interval->start == from)
            out.append({interval->start, interval->offset});
        while (interval && interval->end <= to) {
            const qint64 at = interval->end;
            interval = intervalAt(at);
            if (interval)
                out.append({at, interval->offset});
        }
        if (!interval) { // the zone's data did not check out on the way: start over asking it directly
            out.clear();
            transitions(from, to, out);
        }
    }

private:
    int askZone(qint64 unixSeconds) const { return m_zone.offsetFromUtc(utcDateTime(unixSeconds)); }

    // The cached interval holding this second, looked up on a miss; null once the zone has been found
    // unfit for caching.
    const OffsetInterval* intervalAt(qint64 s) const
    {
        QList<OffsetInterval>& list = m_cache->intervals;
        if (m_cache->last < list.size() && list[m_cache->last].contains(s))
            return &list[m_cache->last];
        auto it = std::upper_bound(list.begin(), list.end(), s,
                                   [](qint64 v, const OffsetInterval& interval) { return v < interval.start; });
        if (it != list.begin() && std::prev(it)->contains(s)) {
            m_cache->last = std::prev(it) - list.begin();
            return &*std::prev(it);
        }
        std::optional<OffsetInterval> found = lookUp(s);
        if (found && list.size() >= maxCachedIntervals)
            list.clear();
        if (found) {
            it = std::upper_bound(list.begin(), list.end(), found->start,
                                  [](qint64 v, const OffsetInterval& interval) { return v < interval.start; });
            // Intervals cut from one set of transitions never overlap; if these do, the zone's answers
            // disagree with each other.
            if ((it != list.begin() && std::prev(it)->end > found->start) ||
                (it != list.end() && it->start < found->end))
                found.reset();
        }
        if (!found) {
            m_cache->direct = true;
            list.clear();
            return nullptr;
        }
        const qsizetype index = it - list.begin();
        list.insert(index, *found);
        m_cache->last = index;
        return &list[index];
    }

    // The interval around `s` as the zone reports it, or nothing when its transitions do not bound the
    // offset the zone gives at `s` (odd data, transitions off whole seconds).
    std::optional<OffsetInterval> lookUp(qint64 s) const
    {
        const qint64 ms = s * 1000;
        OffsetInterval interval;
        interval.offset = askZone(s);
        // Both searches start one millisecond after `s`: the previous transition may be at `s` itself, and
        // Qt finds no next transition when asked from exactly the last one in the zone's file (where its
        // rule for later years takes over). Transitions fall on whole seconds, so none is skipped.
        const QDateTime justAfter = QDateTime::fromMSecsSinceEpoch(ms + 1, utcZone());
        const QTimeZone::OffsetData before = m_zone.previousTransition(justAfter);
        const QTimeZone::OffsetData after = m_zone.nextTransition(justAfter);
        if (before.atUtc.isValid()) {
            const qint64 at = before.atUtc.toMSecsSinceEpoch();
            if (at % 1000 != 0 || at > ms)
                return std::nullopt;
            interval.start = at / 1000;
            if (askZone(interval.start) != interval.offset)
                return std::nullopt;
        } else if (askZone(s - farAway) != interval.offset) {
            return std::nullopt;
        }
        if (after.atUtc.isValid()) {
            const qint64 at = after.atUtc.toMSecsSinceEpoch();
            if (at % 1000 != 0 || at <= ms)
                return std::nullopt;
            interval.end = at / 1000;
            if (askZone(interval.end - 1) != interval.offset)
                return std::nullopt;
        } else if (askZone(s + farAway) != interval.offset) {
            return std::nullopt;
        }
        return interval;
    }

    // An interval without an end on one side is checked once far out that way (a thousand years).
    static constexpr qint64 farAway = 1000 * 366 * secondsPerDay;

    const QTimeZone& m_zone;
    std::shared_ptr<ZoneIntervals> m_cache;
};

// Every instant at which the zone's wall clock reads `local` (seconds since 1970 as if the wall clock
// were UTC). When there is none, the transition that jumped over it and the offset before that jump.
struct Resolution {
    QVarLengthArray<qint64, 2> instants;
    std::optional<qint64> gapTransition;
    int offsetBeforeGap = 0;
};

Resolution resolve(const ZoneOffsets& zone, qint64 local)
{
    local = clampSeconds(local);
    Resolution r;
    const qint64 from = local - searchWindow;
    QVarLengthArray<std::pair<qint64, int>, 4> transitions; // (instant, offset after)
    zone.transitions(from, local + searchWindow, transitions);
    QVarLengthArray<int, 4> offsets;
    offsets.append(zone.offsetAt(from));
    for (const auto& t : transitions)
        offsets.append(t.second);
    for (int offset : offsets) {
        const qint64 candidate = local - offset;
        if (zone.offsetAt(candidate) == offset && !r.instants.contains(candidate))
            r.instants.append(candidate);
    }
    std::sort(r.instants.begin(), r.instants.end());
    if (!r.instants.isEmpty())
        return r;
    for (const auto& [at, after] : transitions) {
        const int before = zone.offsetAt(at - 1);
        if (at + before <= local && local < at + after) {
            r.gapTransition = at;
            r.offsetBeforeGap = before;
            return r;
        }
    }
    // Not reached for real zone data; read the time with the offset in force around it.
    r.gapTransition = local - zone.offsetAt(local);
    r.offsetBeforeGap = zone.offsetAt(*r.gapTransition);
    return r;
}

// The earlier instant, or in a gap the time moved forward by the gap's length.
qint64 resolveLeniently(const ZoneOffsets& zone, qint64 local)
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

DateComponents componentsOf(const ZoneOffsets& zone, Instant instant)
{
    const qint64 utc = wholeSeconds(instant);
    const qint64 local = utc + zone.offsetAt(utc);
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

bool isSameDate(const DateComponents& a, const DateComponents& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

} // namespace

Calendar::Calendar(QTimeZone zone) : m_zone(std::move(zone))
{
}

DateComponents Calendar::components(Instant instant) const
{
    return componentsOf(ZoneOffsets(m_zone), instant);
}

int Calendar::offsetSeconds(Instant instant) const
{
    return ZoneOffsets(m_zone).offsetAt(wholeSeconds(instant));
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
    const ZoneOffsets zone(m_zone);
    const Resolution r = resolve(zone, localSeconds(days, 0, 0, 0));
    if (!r.instants.isEmpty())
        return instantAt(r.instants.first());
    // Midnight skipped: the day begins at the jump, unless the jump skipped the whole day.
    const Instant jump = instantAt(*r.gapTransition);
    const DateComponents c = componentsOf(zone, jump);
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
    const ZoneOffsets zone(m_zone);
    const DateComponents c = componentsOf(zone, instant);
    const qint64 local = localSeconds(daysFromCivil(c.year, c.month, c.day) + days, c.hour, c.minute, c.second);
    return instantAt(resolveLeniently(zone, local)).addingSeconds(fraction);
}

bool Calendar::isSameDay(Instant a, Instant b) const
{
    const ZoneOffsets zone(m_zone);
    return isSameDate(componentsOf(zone, a), componentsOf(zone, b));
}

QList<Instant> Calendar::instants(int year, int month, int day, int hour, int minute, int second) const
{
    if (!isValidDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return {};
    const Resolution r =
        resolve(ZoneOffsets(m_zone), localSeconds(daysFromCivil(year, month, day), hour, minute, second));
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
    return instantAt(resolveLeniently(ZoneOffsets(m_zone), localSeconds(days, hour, minute, second)));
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
    const ZoneOffsets zone(m_zone);
    const DateComponents c = componentsOf(zone, after);
    const qint64 today = daysFromCivil(c.year, c.month, c.day);
    // Start a day early: where the clocks go back over midnight, yesterday's readings come again.
    for (qint64 k = -1; k <= maxDays; ++k) {
        const Resolution r = resolve(zone, localSeconds(today + k, hour, minute, 0));
        if (r.instants.isEmpty())
            continue; // strict: a day on which the reading does not exist is passed over
        const Instant candidate = instantAt(repeated == RepeatedTime::first ? r.instants.first() : r.instants.last());
        if (candidate > after)
            return candidate;
    }
    return std::nullopt;
}

} // namespace veltrum
