/*
 * Reads wall-clock and monotonic time either from the operating system or from values a caller
 * sets by hand. The two readings are independent: wall time is converted to an Instant, while
 * monotonic milliseconds are meant for measuring intervals.
 */
#include "support/Clock.h"

#include <QDateTime>
#include <chrono>
#include <ctime>

namespace veltrum {

std::shared_ptr<Clock> Clock::system()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

Instant SystemClock::now() const
{
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Instant::fromSecondsSince1970(double(us) / 1e6);
}

qint64 SystemClock::monotonicMs() const
{
    // Boot time keeps counting while the machine is suspended, so a deadline that passed during a sleep is
    // seen as passed on wake.
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(Instant start, qint64 monotonicStartMs)
    : m_now(start.secondsSince2001), m_monotonicMs(monotonicStartMs)
{
}

Instant ManualClock::now() const
{
    return Instant{m_now.load()};
}

qint64 ManualClock::monotonicMs() const
{
    return m_monotonicMs.load();
}

// Only the wall clock jumps; the monotonic reading stays put, as when a user corrects the system
// time. Use advance() to let time pass on both.
void ManualClock::set(Instant now)
{
    m_now.store(now.secondsSince2001);
}

void ManualClock::advance(double seconds)
{
    m_now.store(m_now.load() + seconds);
    m_monotonicMs.fetch_add(qint64(seconds * 1000.0));
}

} // namespace veltrum
