#pragma once

#include "ReminderClient.h"
#include "log/AppLog.h"
#include "state/ReminderScheduler.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <QPointer>
#include <memory>

namespace pelmora {

// Keeps the notification centre in step with the reminders of the open data space: the nearest 64 future
// reminders pending, stale requests and notifications removed. Hand-overs that arrive while a pass runs
// collapse into one further pass with the newest list; every caller resumes after that pass. Main thread only.
class Reminders final : public ReminderScheduler {
    Q_OBJECT
public:
    static constexpr qsizetype cap = 64;

    // The log defaults to the shared one, the clock to the system's.
    explicit Reminders(std::shared_ptr<ReminderClient> client, veltrum::AppLog* log = nullptr,
                       std::shared_ptr<const veltrum::Clock> clock = veltrum::Clock::system(),
                       QObject* parent = nullptr);
    ~Reminders() override;

    QCoro::Task<void> synchronize(QList<veltrum::TodoTask> tasks, QString spaceKey) override;
    QCoro::Task<void> requestPermissionIfNeeded() override;

    ReminderAuthorization authorization() const override { return m_authorization; }
    std::optional<QString> error() const override { return m_error; }
    std::optional<QString> message() const override;
    // How many planned reminders the last pass left out because of the cap.
    qint64 overflowCount() const { return m_overflowCount; }

    ReminderClient& client() const { return *m_client; }

private:
    static QCoro::Task<void> work(QPointer<Reminders> self);
    static QCoro::Task<void> reconcile(QPointer<Reminders> self, QList<veltrum::TodoTask> tasks, qint64 version);

    void setAuthorization(ReminderAuthorization value);
    void setError(const std::optional<QString>& value);
    void setOverflowCount(qint64 value);

    const std::shared_ptr<ReminderClient> m_client;
    veltrum::AppLog* const m_log;
    const std::shared_ptr<const veltrum::Clock> m_clock;

    ReminderAuthorization m_authorization = ReminderAuthorization::notDetermined;
    std::optional<QString> m_error;
    qint64 m_overflowCount = 0;
    QList<veltrum::TodoTask> m_latestTasks;
    qint64 m_generation = 0;
    // Valid and not ready while passes remain.
    veltrum::SharedTask<void> m_worker;
};

} // namespace pelmora
