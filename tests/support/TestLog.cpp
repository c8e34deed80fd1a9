/*
 * Runs a real logger over a temporary folder and reads its records back for a test to check. The
 * logger gets a clock that steps forward at every reading of the time, so time stamps follow the
 * order of the readings. Both filtering methods go through the plain records(), which queries the
 * log afresh at each call.
 */
#include "TestLog.h"

#include "log/LogFilter.h"
#include "support/Clock.h"

#include <algorithm>
#include <atomic>

namespace pelmora::test {

namespace {

class TickingClock final : public veltrum::Clock {
public:
    // Ten milliseconds a reading, half a millisecond past each: far enough from the millisecond borders that
    // rounding never gives two readings one time stamp.
    veltrum::Instant now() const override
    {
        // The first reading is 1,700,000,000,010 ms, returned as 1700000000.0105 s; the next is 10
        // ms later.
        const qint64 ms = 1'700'000'000'000 + 10 * ++m_ticks;
        return veltrum::Instant::fromSecondsSince1970(double(ms) / 1000.0 + 0.0005);
    }
    // Reports the count without advancing it, so it grows by one for each call of now().
    qint64 monotonicMs() const override { return m_ticks.load(); }

private:
    mutable std::atomic<qint64> m_ticks{0};
};

} // namespace

TestLog::TestLog()
{
    veltrum::AppLogOptions options;
    options.clock = std::make_shared<TickingClock>();
    m_log = std::make_unique<veltrum::AppLog>(m_dir.path(), veltrum::AppLog::sharedFileLimit,
                                              veltrum::AppLog::sharedTotalLimit, veltrum::AppLog::sharedRetention,
                                              false, options);
}

TestLog::~TestLog() = default;

QList<veltrum::LogRecord> TestLog::records()
{
    // Waits for the query's result and asks for at most 100000 records; the reversal then puts the
    // oldest first.
    QList<veltrum::LogRecord> all = m_log->query(veltrum::LogFilter(), 0, 100000).result();
    std::reverse(all.begin(), all.end());
    return all;
}

QStringList TestLog::events(const QString& module)
{
    QStringList out;
    for (const veltrum::LogRecord& record : records()) {
        if (module.isEmpty() || record.module == module)
            out.append(record.module + QLatin1Char('/') + record.event);
    }
    return out;
}

QList<veltrum::LogRecord> TestLog::records(const QString& module, const QString& event)
{
    QList<veltrum::LogRecord> out;
    for (const veltrum::LogRecord& record : records()) {
        if (record.module == module && record.event == event)
            out.append(record);
    }
    return out;
}

} // namespace pelmora::test
