#pragma once

#include "state/ReminderScheduler.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <memory>

namespace pelmora::test {

// Records what the state asks of the reminder scheduler. Synchronisations complete at once; a permission
// request completes at once too, unless the test holds it to let other work happen during the prompt.
class FakeReminderScheduler final : public ReminderScheduler {
    Q_OBJECT
public:
    struct Synchronization {
        QList<veltrum::TodoTask> tasks;
        QString spaceKey;
    };

    QCoro::Task<void> synchronize(QList<veltrum::TodoTask> tasks, QString spaceKey) override;
    QCoro::Task<void> requestPermissionIfNeeded() override;
    ReminderAuthorization authorization() const override { return m_authorization; }
    std::optional<QString> error() const override { return m_error; }
    std::optional<QString> message() const override { return m_message; }

    void setAuthorization(ReminderAuthorization authorization);
    void setError(std::optional<QString> error);
    void setMessage(std::optional<QString> message);

    const QList<Synchronization>& synchronizations() const { return m_synchronizations; }
    int permissionRequests() const { return m_permissionRequests; }

    // The user's answer to the prompt: a request made while undecided ends with this authorization.
    void setPermissionAnswer(std::optional<ReminderAuthorization> answer) { m_permissionAnswer = answer; }
    // While held, permission requests wait for releasePermission() (oldest first).
    void setHoldingPermission(bool holding) { m_holdingPermission = holding; }
    int heldPermissionRequests() const { return int(m_heldPermissions.size()); }
    void releasePermission();
    // Releases every held request (tests tear down with it: a coroutine awaiting one holds this object).
    void releaseAllPermissions();

private:
    ReminderAuthorization m_authorization = ReminderAuthorization::notDetermined;
    std::optional<QString> m_error;
    std::optional<QString> m_message;
    QList<Synchronization> m_synchronizations;
    int m_permissionRequests = 0;
    std::optional<ReminderAuthorization> m_permissionAnswer;
    bool m_holdingPermission = false;
    QList<std::shared_ptr<QPromise<void>>> m_heldPermissions;
};

} // namespace pelmora::test
