#pragma once

#include "shell/GlobalHotKey.h"
#include "shell/NotificationCenterQueries.h"

#include <QStringList>

namespace pelmora::test {

// A notification centre that answers what the test sets and records the order of the questions.
class FakeNotificationCenter final : public NotificationCenterQueries {
public:
    QCoro::Task<int> authorizationStatus() override;
    QCoro::Task<QList<NotificationCategory>> categories() override;
    QCoro::Task<QStringList> pendingRequests() override;

    int status = authorized;
    QList<NotificationCategory> registered;
    QStringList pending;
    QStringList questions;
};

// A hot key that succeeds, or fails with the message the test sets, and records what was asked of it.
class FakeGlobalHotKey final : public GlobalHotKey {
public:
    bool registerKey(quint16 keyCode, quint32 carbonModifiers, std::function<void()> action) override;
    std::optional<QString> errorMessage() const override { return m_error; }
    void unregisterKey() override;

    // Set: registration fails with this message.
    std::optional<QString> failure;
    bool registered = false;
    quint16 keyCode = 0;
    quint32 modifiers = 0;
    QStringList calls;

private:
    std::optional<QString> m_error;
};

} // namespace pelmora::test
