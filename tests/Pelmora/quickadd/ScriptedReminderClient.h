#pragma once

#include "quickadd/ReminderClient.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <coroutine>
#include <optional>
#include <vector>

namespace pelmora::test {

// A reminder client in memory for the scheduler's tests. Its asynchronous calls named in `holds`
// ("authorization", "requestPermission", "pending", "delivered", "add") stay suspended until the test calls
// release(); every call is recorded in order ("add <title>", "removePending <titles>", ...).
class ScriptedReminderClient final : public ReminderClient {
public:
    QString spaceKey() const override { return key; }
    void setSpaceKey(const QString& spaceKey) override { key = spaceKey; }
    void registerActions() override { calls << QStringLiteral("registerActions"); }

    QCoro::Task<ReminderAuthorization> authorization() override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<QList<veltrum::PlannedReminder>> pending() override;
    QCoro::Task<QList<veltrum::PlannedReminder>> delivered() override;
    QCoro::Task<void> add(veltrum::PlannedReminder reminder) override;
    void removePending(const QList<veltrum::Uuid>& taskIDs) override;
    void removeDelivered(const QList<veltrum::Uuid>& taskIDs) override;

    // Resumes every held call; the number resumed.
    int release();
    int held() const { return int(m_waiting.size()); }

    QString key = QStringLiteral("local");
    ReminderAuthorization answer = ReminderAuthorization::allowed;
    bool grants = true;
    std::optional<QString> permissionFailure;
    // Titles whose add fails with that description, every time.
    QHash<QString, QString> addFailures;
    QList<veltrum::PlannedReminder> pendingList;
    QList<veltrum::PlannedReminder> deliveredList;
    QSet<QString> holds;
    QStringList calls;

private:
    struct Hold {
        ScriptedReminderClient* client;
        bool held;
        bool await_ready() const noexcept { return !held; }
        void await_suspend(std::coroutine_handle<> handle) { client->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Hold gate(const QString& call) { return Hold{this, holds.contains(call)}; }
    QString titles(const QList<veltrum::Uuid>& taskIDs, const QList<veltrum::PlannedReminder>& among) const;

    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace pelmora::test
