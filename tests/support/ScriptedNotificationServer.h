#pragma once

#include "platform/NotificationServer.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace pelmora::test {

// A notification server without a bus: answers what the test sets, one event-loop turn later as a bus would,
// records what it is asked and sends the server's signals when the test says so.
class ScriptedNotificationServer final : public NotificationServer {
    Q_OBJECT
public:
    QCoro::Task<std::optional<QStringList>> capabilities() override;
    QCoro::Task<ShownNotification> notify(NotifyArguments arguments) override;
    void closeNotification(quint32 id) override;
    void startListening() override;
    QString currentOwner() const override { return listening ? owner : QString(); }

    // The server's signals, sent by its current owner.
    void invokeAction(quint32 id, const QString& key) { emit actionInvoked(owner, id, key); }
    void close(quint32 id, quint32 reason) { emit notificationClosed(owner, id, reason); }
    // Another server takes the name (empty: none does).
    void replaceOwner(const QString& newOwner);

    // Nothing: no server answers.
    std::optional<QStringList> serverCapabilities =
        QStringList{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    QString owner = QStringLiteral(":1.7");
    quint32 nextId = 1;
    bool listening = false;
    QList<NotifyArguments> notified;
    QList<quint32> closed;
};

} // namespace pelmora::test
