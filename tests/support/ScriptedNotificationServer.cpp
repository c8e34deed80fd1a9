/*
 * Answers the client's calls from fields the test sets and records what was asked. Each answer is
 * fixed when the call is made and handed over after one yield, so a change the test makes in
 * between affects only later calls.
 */
#include "ScriptedNotificationServer.h"

#include "platform/NotificationCenter.h"
#include "support/Async.h"

namespace pelmora::test {

QCoro::Task<std::optional<QStringList>> ScriptedNotificationServer::capabilities()
{
    const std::optional<QStringList> answer = serverCapabilities;
    co_await veltrum::yieldOnce();
    co_return answer;
}

QCoro::Task<ShownNotification> ScriptedNotificationServer::notify(NotifyArguments arguments)
{
    const bool present = serverCapabilities.has_value();
    if (present)
        notified.append(arguments);
    // A replacement keeps its id: replacesId 5 answers 5 and leaves nextId alone.
    const ShownNotification shown{arguments.replacesId != 0 ? arguments.replacesId : nextId++, owner};
    co_await veltrum::yieldOnce();
    if (!present)
        throw NotificationError(QStringLiteral("no notification server"));
    co_return shown;
}

void ScriptedNotificationServer::closeNotification(quint32 id)
{
    closed.append(id);
}

void ScriptedNotificationServer::startListening()
{
    listening = true;
    // Queued, so the signal comes after startListening() has returned; the owner is read at that
    // moment.
    QMetaObject::invokeMethod(
        this, [this] { emit ownerChanged(serverCapabilities ? owner : QString()); }, Qt::QueuedConnection);
}

void ScriptedNotificationServer::replaceOwner(const QString& newOwner)
{
    owner = newOwner;
    emit ownerChanged(newOwner);
}

} // namespace pelmora::test
