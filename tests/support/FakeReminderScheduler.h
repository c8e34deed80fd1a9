/*
 * A reminder scheduler driven by hand: calls from the state are logged or counted, and what it
 * reports back is whatever the test set last.
 */
#pragma once

#include "state/ReminderScheduler.h"

#include <QList>
#include <QString>

namespace pelmora::test {

// Records what the state asks of the reminder scheduler; every call completes at once.
class FakeReminderScheduler final : public ReminderScheduler {
    Q_OBJECT
public:
    // The arguments of one synchronize() call.
    struct Synchronization {
        QList<veltrum::TodoTask> tasks;
        QString spaceKey;
    };

    QCoro::Task<void> synchronize(QList<veltrum::TodoTask> tasks, QString spaceKey) override;
    QCoro::Task<void> requestPermissionIfNeeded() override;
    ReminderAuthorization authorization() const override { return m_authorization; }
    std::optional<QString> error() const override { return m_error; }
    std::optional<QString> message() const override { return m_message; }

    // Each emits changed() after storing its value; an empty optional clears the error or message.
    void setAuthorization(ReminderAuthorization authorization);
    void setError(std::optional<QString> error);
    void setMessage(std::optional<QString> message);

    // One entry per call, oldest first, repeats included. The reference is to the live list, so
    // later calls show up in it.
    const QList<Synchronization>& synchronizations() const { return m_synchronizations; }
    int permissionRequests() const { return m_permissionRequests; }

private:
    // requestPermissionIfNeeded() leaves this as it is; a test that wants the request answered
    // calls setAuthorization().
    ReminderAuthorization m_authorization = ReminderAuthorization::notDetermined;
    std::optional<QString> m_error;
    std::optional<QString> m_message;
    QList<Synchronization> m_synchronizations;
    int m_permissionRequests = 0;
};

} // namespace pelmora::test
