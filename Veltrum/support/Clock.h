#pragma once

#include "support/Instant.h"

#include <QtGlobal>
#include <atomic>
#include <memory>

namespace veltrum {

// The one source of "now". Production code takes a Clock; tests pass a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time.
    virtual Instant now() const = 0;
    // Monotonic milliseconds from an arbitrary origin; only differences mean anything.
    virtual qint64 monotonicMs() const = 0;

    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
public:
    Instant now() const override;
    qint64 monotonicMs() const override;
};

// A clock that moves only when told to; safe to read from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Instant start = Instant{}, qint64 monotonicStartMs = 0);
    Instant now() const override;
    qint64 monotonicMs() const override;

    void set(Instant now);
    // Moves both the wall clock and the monotonic clock forward.
    void advance(double seconds);

private:
    std::atomic<double> m_now;
    std::atomic<qint64> m_monotonicMs;
};

} // namespace veltrum
