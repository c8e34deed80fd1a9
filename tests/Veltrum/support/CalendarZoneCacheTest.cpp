// The calendar remembers each zone's offsets between transitions. These tests hold every answer it gives
// against QTimeZone asked directly, around the transitions of zones with odd data, in both directions
// (instant to wall clock, wall clock to instants), with the remembered intervals built up in different
// orders and on several threads at once.

#include "support/Calendar.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <set>
#include <thread>

using namespace veltrum;

namespace {

constexpr qint64 day = 86400;

struct ZoneSpec {
    const char* id;
    std::optional<int> customOffset; // a custom zone: several may share one id
};

const std::vector<ZoneSpec>& zoneSpecs()
{
    static const std::vector<ZoneSpec> specs = {
        {"Europe/Berlin", {}},
        {"America/New_York", {}},
        {"Australia/Lord_Howe", {}}, // half-hour summer time
        {"Asia/Kolkata", {}},        // half-hour offset, no summer time for decades
        {"Asia/Kathmandu", {}},      // +5:30 to +5:45 in 1986
        {"Africa/Monrovia", {}},     // -0:44:30 until 1972
        {"Pacific/Apia", {}},        // skipped 2011-12-30 whole
        {"Europe/Dublin", {}},       // winter is the "daylight" time in the data
        {"America/Sao_Paulo", {}},   // summer time that started at midnight, abolished in 2019
        {"America/St_Johns", {}},    // -3:30
        {"UTC", {}},
        {"UTC+05:30", {}}, // fixed offset
        {"Custom/Zone", 3600},
        {"Custom/Zone", -7200}, // same id, different offset
    };
    return specs;
}

QTimeZone makeZone(const ZoneSpec& spec)
{
    if (spec.customOffset)
        return QTimeZone(QByteArray(spec.id), *spec.customOffset, QStringLiteral("Custom"), QStringLiteral("CST"));
    return QTimeZone(QByteArray(spec.id));
}

int directOffset(const QTimeZone& zone, qint64 s)
{
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(s, QTimeZone::utc()));
}

struct CivilTime {
    int year, month, dayOfMonth, hour, minute, second;
};

// Seconds since 1970 as if the wall clock were UTC, taken apart with QDate.
CivilTime civil(qint64 local)
{
    const qint64 days = local >= 0 ? local / day : -((-local + day - 1) / day);
    const qint64 rem = local - days * day;
    const QDate date = QDate(1970, 1, 1).addDays(days);
    // QDate has no year 0; the calendar counts astronomically (0 is 1 BC).
    const int year = date.year() < 0 ? date.year() + 1 : date.year();
    return {year, date.month(), date.day(), int(rem / 3600), int(rem / 60 % 60), int(rem % 60)};
}

// Every second at which the zone's clock reads `local`: each offset the zone shows within fifteen hours
// of it (sampled every ten minutes, far finer than any zone's changes) gives one candidate.
std::vector<qint64> directInstants(const QTimeZone& zone, qint64 local)
{
    std::set<int> offsets;
    for (qint64 s = local - 15 * 3600; s <= local + 15 * 3600; s += 600)
        offsets.insert(directOffset(zone, s));
    std::vector<qint64> found;
    for (int offset : offsets) {
        if (directOffset(zone, local - offset) == offset)
            found.push_back(local - offset);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// One question to the calendar, with the answer QTimeZone gives.
struct Probe {
    size_t zone;
    bool wallClock; // true: which instants show `seconds` as wall-clock time; false: the offset at `seconds`
    qint64 seconds;
    std::vector<qint64> instants;        // wall clock
    int offset = 0;                      // instant
    std::optional<DateComponents> reads; // instant, where QDateTime shows the reading
};

std::vector<Probe> probes()
{
    std::vector<Probe> list;
    const auto addInstant = [&](size_t z, const QTimeZone& zone, qint64 s, bool readable) {
        Probe p{z, false, s, {}, directOffset(zone, s), {}};
        if (readable) {
            const QDateTime local = QDateTime::fromSecsSinceEpoch(s, zone);
            p.reads = DateComponents{local.date().year(),
                                     local.date().month(),
                                     local.date().day(),
                                     local.time().hour(),
                                     local.time().minute(),
                                     local.time().second(),
                                     local.date().dayOfWeek() % 7 + 1};
        }
        list.push_back(std::move(p));
    };
    const auto addWallClock = [&](size_t z, const QTimeZone& zone, qint64 local) {
        list.push_back(Probe{z, true, local, directInstants(zone, local), 0, {}});
    };
    const qint64 from = QDateTime(QDate(1890, 1, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    const qint64 to = QDateTime(QDate(2045, 1, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    for (size_t z = 0; z < zoneSpecs().size(); ++z) {
        const QTimeZone zone = makeZone(zoneSpecs()[z]);
        EXPECT_TRUE(zone.isValid()) << zoneSpecs()[z].id;
        QList<qint64> transitions;
        if (zone.hasTransitions()) {
            for (const auto& t : zone.transitions(QDateTime::fromSecsSinceEpoch(from, QTimeZone::utc()),
                                                  QDateTime::fromSecsSinceEpoch(to, QTimeZone::utc())))
                transitions.append(t.atUtc.toSecsSinceEpoch());
        }
        for (qint64 t : transitions) {
            for (qint64 s : {t - 3600, t - 1, t, t + 1, t + 1800, t + 3600})
                addInstant(z, zone, s, true);
            const int before = directOffset(zone, t - 1), after = directOffset(zone, t);
            const int low = std::min(before, after), high = std::max(before, after);
            // The hour before, both edges and the middle of the gap or repeated stretch, the hour after.
            for (qint64 local : {t + before - 3600, t + low - 1, t + low, t + (low + high) / 2, t + high - 1, t + high,
                                 t + high + 3600})
                addWallClock(z, zone, local);
        }
        // Every few days across the range, and far outside the transition data.
        for (qint64 s = from; s < to; s += 7 * day + 3 * 3600 + 17)
            addInstant(z, zone, s, true);
        for (qint64 s :
             {qint64(-90'000'000'000'000), qint64(-62'000'000'000), qint64(-30'000'000'000), qint64(-5'000'000'000),
              qint64(5'000'000'000), qint64(40'000'000'000), qint64(3'000'000'000'000), qint64(90'000'000'000'000)}) {
            addInstant(z, zone, s, false);
            addWallClock(z, zone, s);
        }
    }
    return list;
}

// Asks the probes in the given order; a calendar per zone, made on the calling thread. Returns the
// failures as text so that other threads can report them.
std::vector<std::string> ask(const std::vector<Probe>& list, const std::vector<size_t>& order)
{
    std::vector<Calendar> calendars;
    for (const ZoneSpec& spec : zoneSpecs())
        calendars.emplace_back(makeZone(spec));
    std::vector<std::string> failures;
    for (size_t i : order) {
        const Probe& p = list[i];
        const Calendar& calendar = calendars[p.zone];
        const std::string where = std::string(zoneSpecs()[p.zone].id) + " at " + std::to_string(p.seconds);
        if (p.wallClock) {
            const CivilTime c = civil(p.seconds);
            std::vector<qint64> got;
            for (Instant instant : calendar.instants(c.year, c.month, c.dayOfMonth, c.hour, c.minute, c.second))
                got.push_back(qint64(instant.secondsSince1970()));
            if (got != p.instants)
                failures.push_back("instants of the wall-clock time, " + where);
        } else {
            const Instant instant = Instant::fromSecondsSince1970(double(p.seconds));
            if (calendar.offsetSeconds(instant) != p.offset)
                failures.push_back("offset, " + where);
            if (p.reads && calendar.components(instant) != *p.reads)
                failures.push_back("wall-clock reading, " + where);
        }
        if (failures.size() > 20)
            break;
    }
    return failures;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

} // namespace

TEST(CalendarZoneCache, AnswersAsTheZoneDoesInEveryOrder)
{
    const std::vector<Probe> list = probes();
    ASSERT_GT(list.size(), 10000u);
    std::vector<size_t> forward(list.size());
    for (size_t i = 0; i < forward.size(); ++i)
        forward[i] = i;
    // Sorted by time, the zones take turns: more zones than are remembered at once, so they crowd each
    // other out.
    std::vector<size_t> byTime = forward;
    std::stable_sort(byTime.begin(), byTime.end(),
                     [&](size_t a, size_t b) { return list[a].seconds < list[b].seconds; });
    std::vector<size_t> backward(forward.rbegin(), forward.rend());
    std::vector<size_t> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20240331));

    // Fresh threads start with nothing remembered; the four run at once.
    std::vector<std::vector<std::string>> failures(4);
    {
        std::vector<std::thread> threads;
        const std::vector<size_t>* orders[] = {&forward, &byTime, &backward, &shuffled};
        for (size_t t = 0; t < 4; ++t)
            threads.emplace_back([&, t] { failures[t] = ask(list, *orders[t]); });
        for (auto& thread : threads)
            thread.join();
    }
    for (size_t t = 0; t < 4; ++t)
        EXPECT_TRUE(failures[t].empty()) << "order " << t << ":\n" << joined(failures[t]);
    // And again on this thread, after the others, with whatever it remembers from earlier tests.
    EXPECT_TRUE(ask(list, shuffled).empty());
}

TEST(CalendarZoneCache, GapsAndRepeatedTimesAreFoundInBothWays)
{
    // Wall-clock times with a known number of instants, so the comparison above is known to cover them.
    struct Case {
        ZoneSpec zone;
        CivilTime time;
        size_t count;
    };
    const Case cases[] = {
        {{"Europe/Berlin", {}}, {2024, 3, 31, 2, 30, 0}, 0},
        {{"Europe/Berlin", {}}, {2024, 10, 27, 2, 30, 0}, 2},
        {{"America/New_York", {}}, {2024, 3, 10, 2, 30, 0}, 0},
        {{"America/New_York", {}}, {2024, 11, 3, 1, 30, 0}, 2},
        {{"Australia/Lord_Howe", {}}, {2024, 10, 6, 2, 15, 0}, 0},
        {{"Australia/Lord_Howe", {}}, {2024, 4, 7, 1, 45, 0}, 2},
        {{"Australia/Lord_Howe", {}}, {2024, 4, 7, 2, 0, 0}, 1},
        {{"Pacific/Apia", {}}, {2011, 12, 30, 12, 0, 0}, 0},
        {{"Europe/Dublin", {}}, {2024, 10, 27, 1, 30, 0}, 2},
        {{"Asia/Kathmandu", {}}, {1986, 1, 1, 0, 5, 0}, 0},
        {{"Africa/Monrovia", {}}, {1972, 1, 7, 0, 20, 0}, 0},
        {{"UTC", {}}, {2024, 3, 31, 2, 30, 0}, 1},
        {{"Custom/Zone", 3600}, {2024, 3, 31, 2, 30, 0}, 1},
    };
    for (const Case& c : cases) {
        const QTimeZone zone = makeZone(c.zone);
        const Calendar calendar(zone);
        const CivilTime& t = c.time;
        const qint64 local =
            QDateTime(QDate(t.year, t.month, t.dayOfMonth), QTime(t.hour, t.minute, t.second), QTimeZone::utc())
                .toSecsSinceEpoch();
        const QList<Instant> instants = calendar.instants(t.year, t.month, t.dayOfMonth, t.hour, t.minute, t.second);
        EXPECT_EQ(size_t(instants.size()), c.count) << c.zone.id << " " << t.year << "-" << t.month;
        EXPECT_EQ(directInstants(zone, local).size(), c.count) << c.zone.id << " " << t.year << "-" << t.month;
        for (Instant instant : instants) {
            const DateComponents read = calendar.components(instant);
            EXPECT_EQ(read.hour * 60 + read.minute, t.hour * 60 + t.minute) << c.zone.id;
        }
    }
}

TEST(CalendarZoneCache, ZonesSharingAnIdKeepTheirOwnOffsets)
{
    const Calendar plusOne(QTimeZone("Custom/Zone", 3600, QStringLiteral("A"), QStringLiteral("A")));
    const Calendar minusTwo(QTimeZone("Custom/Zone", -7200, QStringLiteral("B"), QStringLiteral("B")));
    const Instant instant = Instant::fromSecondsSince1970(1711846800.0); // 2024-03-31 01:00 UTC
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(plusOne.offsetSeconds(instant), 3600);
        EXPECT_EQ(minusTwo.offsetSeconds(instant), -7200);
        EXPECT_EQ(plusOne.components(instant).hour, 2);
        EXPECT_EQ(minusTwo.components(instant).hour, 23);
    }
}
