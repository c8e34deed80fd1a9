#pragma once

#include "ReminderClient.h"
#include "platform/NotificationCenter.h"

#include <optional>

namespace pelmora {

// Reminders as requests of the notification centre. A request is named "task." and the task's upper-case id,
// with "<space key>:" in front outside the signed-out space "local", and carries "fireDate" (seconds since
// 1970), "spaceKey" and "taskID" in its user info. Requests of other spaces are removed whenever the client
// lists its own. Main thread only.
class SystemReminderClient final : public ReminderClient {
public:
    static inline const QString localSpaceKey = QStringLiteral("local");
    static inline const QString categoryIdentifier = QStringLiteral("MARVOLT_TASK");
    static inline const QString doneActionIdentifier = QStringLiteral("MARVOLT_DONE");
    static inline const QString laterActionIdentifier = QStringLiteral("MARVOLT_LATER");

    // The centre is not owned and must outlive the client.
    explicit SystemReminderClient(NotificationCenter& center);

    QString spaceKey() const override { return m_spaceKey; }
    void setSpaceKey(const QString& spaceKey) override { m_spaceKey = spaceKey; }

    void registerActions() override;
    QCoro::Task<ReminderAuthorization> authorization() override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<QList<veltrum::PlannedReminder>> pending() override;
    QCoro::Task<QList<veltrum::PlannedReminder>> delivered() override;
    QCoro::Task<void> add(veltrum::PlannedReminder reminder) override;
    void removePending(const QList<veltrum::Uuid>& taskIDs) override;
    void removeDelivered(const QList<veltrum::Uuid>& taskIDs) override;

    // The one category, with the action titles in the current language.
    static NotificationActionCategory category();
    static NotificationRequest request(const veltrum::PlannedReminder& reminder, const QString& spaceKey);
    // The reminder a request stands for, whatever its space; nothing when it is not one of ours or malformed.
    static std::optional<veltrum::PlannedReminder> decode(const NotificationRequest& request);
    static QString identifier(const veltrum::Uuid& taskID, const QString& spaceKey);
    // "spaceKey" of the user info when it is text, otherwise "local".
    static QString spaceOf(const NotificationRequest& request);
    static ReminderAuthorization reported(NotificationAuthorization status);

private:
    QStringList identifiers(const QList<veltrum::Uuid>& taskIDs) const;

    NotificationCenter& m_center;
    QString m_spaceKey = localSpaceKey;
};

} // namespace pelmora
