/*
 * Answers notification questions and hot key registrations from values set beforehand, noting each
 * call in a list first. The action given to registerKey() is not kept, so no key press can run it.
 */
#include "FakeIntegrations.h"

namespace pelmora::test {

QCoro::Task<int> FakeNotificationCenter::authorizationStatus()
{
    questions.append(QStringLiteral("authorizationStatus"));
    co_return status;
}

QCoro::Task<QList<NotificationCategory>> FakeNotificationCenter::categories()
{
    questions.append(QStringLiteral("categories"));
    co_return registered;
}

QCoro::Task<QStringList> FakeNotificationCenter::pendingRequests()
{
    questions.append(QStringLiteral("pendingRequests"));
    co_return pending;
}

bool FakeGlobalHotKey::registerKey(quint16 code, quint32 carbonModifiers, std::function<void()>)
{
    calls.append(QStringLiteral("register"));
    keyCode = code;
    modifiers = carbonModifiers;
    // Overwritten at each attempt, so a success clears the message of an earlier failure.
    m_error = failure;
    registered = !failure.has_value();
    return registered;
}

void FakeGlobalHotKey::unregisterKey()
{
    calls.append(QStringLiteral("unregister"));
    registered = false;
}

} // namespace pelmora::test
