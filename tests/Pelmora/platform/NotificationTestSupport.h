#pragma once

#include "EventPump.h"
#include "PrivateSessionBus.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "platform/DesktopNotificationCenter.h"
#include "platform/NotificationCenter.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora::test {

// A delegate that answers willPresent with `presentation`, can act while it is asked, and records everything.
class RecordingNotificationDelegate final : public NotificationCenterDelegate {
public:
    QCoro::Task<quint32> willPresent(NotificationRequest request) override
    {
        asked.append(request);
        if (whilePresenting)
            whilePresenting();
        co_return presentation;
    }
    QCoro::Task<void> didReceive(NotificationResponse response) override
    {
        responses.append(response);
        co_return;
    }

    quint32 presentation = presentSound | presentList | presentBanner;
    std::function<void()> whilePresenting;
    QList<NotificationRequest> asked;
    QList<NotificationResponse> responses;
};

// Runs a task to its end on the event loop; its exception is rethrown here.
template <typename T> struct AwaitedState {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<void> driveAwaited(std::shared_ptr<AwaitedState<T>> state, QCoro::Task<T> task)
{
    try {
        state->value.emplace(co_await task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}

inline QCoro::Task<void> driveAwaitedVoid(std::shared_ptr<AwaitedState<bool>> state, QCoro::Task<void> task)
{
    try {
        co_await task;
        state->value.emplace(true);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}

template <typename T> T awaited(QCoro::Task<T> task)
{
    auto state = std::make_shared<AwaitedState<T>>();
    driveAwaited(state, std::move(task));
    if (!pumpUntil([&] { return state->done; }))
        throw std::runtime_error("the task did not end");
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(*state->value);
}

inline void awaited(QCoro::Task<void> task)
{
    auto state = std::make_shared<AwaitedState<bool>>();
    driveAwaitedVoid(state, std::move(task));
    if (!pumpUntil([&] { return state->done; }))
        throw std::runtime_error("the task did not end");
    if (state->error)
        std::rethrow_exception(state->error);
}

inline const NotificationActionCategory& taskCategory()
{
    static const NotificationActionCategory category{
        QStringLiteral("MARVOLT_TASK"),
        {{QStringLiteral("MARVOLT_DONE"), QStringLiteral("Done")},
         {QStringLiteral("MARVOLT_LATER"), QStringLiteral("Later (1 hour)")}}};
    return category;
}

// A reminder request as the reminder client makes them: fired at `fireDate` (seconds since 1970).
inline NotificationRequest reminderRequest(const QString& identifier, const QString& body, double fireDate)
{
    NotificationRequest r;
    r.identifier = identifier;
    r.title = QStringLiteral("Pelmora");
    r.body = body;
    r.categoryIdentifier = QStringLiteral("MARVOLT_TASK");
    r.userInfo.insert(QStringLiteral("fireDate"), veltrum::JSON(fireDate));
    r.userInfo.insert(QStringLiteral("spaceKey"), veltrum::JSON(QStringLiteral("local")));
    r.userInfo.insert(QStringLiteral("taskID"), veltrum::JSON(identifier.mid(5)));
    r.trigger = CalendarTrigger::at(veltrum::Instant::fromSecondsSince1970(fireDate));
    return r;
}

// A desktop centre on a message bus of the test's own, with its store in a temporary folder, virtual time and
// a recording delegate: the common ground of the tests against a notification server.
struct DesktopCenterRig {
    // A started centre with the task category registered.
    std::unique_ptr<DesktopNotificationCenter> make()
    {
        DesktopNotificationCenter::Options options;
        options.storePath = folder.file(QStringLiteral("notifications/center.json"));
        options.clock = clock;
        options.timers = timers;
        options.isApplicationActive = [] { return false; };
        options.log = &log.log();
        options.desktopEntry = QStringLiteral("local.marvolt");
        auto center = std::make_unique<DesktopNotificationCenter>(bus.connect(), options);
        center->setNotificationCategories({taskCategory()});
        center->setDelegate(&delegate);
        center->startDelivery();
        return center;
    }

    PrivateSessionBus bus;
    TempDir folder;
    TestLog log;
    std::shared_ptr<veltrum::ManualClock> clock =
        std::make_shared<veltrum::ManualClock>(veltrum::Instant::fromSecondsSince1970(1'780'000'000));
    std::shared_ptr<veltrum::ManualTimerSource> timers = std::make_shared<veltrum::ManualTimerSource>(clock.get());
    RecordingNotificationDelegate delegate;
};

} // namespace pelmora::test
