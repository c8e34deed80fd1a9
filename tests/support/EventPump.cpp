#include "EventPump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace pelmora::test {

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Sleeps in the event loop between checks instead of spinning beside the worker it waits for.
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace pelmora::test
