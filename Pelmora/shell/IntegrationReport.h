#pragma once

#include "shell/GlobalHotKey.h"
#include "shell/NotificationCenterQueries.h"
#include "state/ShortcutBinding.h"
#include "support/Json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace pelmora {

// How the notification and hot-key integrations came up, as check mode prints it: one line of compact JSON
// with sorted keys.
struct IntegrationReport {
    QString bundleID;
    int authorizationStatus = 0;
    qint64 pendingCount = 0;
    QList<NotificationCategory> categories;
    bool shortcutRegistered = false;
    QString shortcutError;

    // The six members: "authorizationStatus", "bundleID", "categories" ({"actions", "id"} each),
    // "pendingCount", "shortcutError", "shortcutRegistered".
    veltrum::JSON toJSON() const;
    // The compact JSON and a line feed; nothing when it cannot be written.
    std::optional<QByteArray> line() const;

    // Asks the notification centre for its settings, categories and pending requests, one after the other;
    // then tries the quick-add binding once on `hotKey` (with an action that does nothing) and unregisters it.
    // Without a binding nothing is registered and the report says false.
    static QCoro::Task<IntegrationReport> gather(QString bundleID, std::shared_ptr<NotificationCenterQueries> center,
                                                 std::shared_ptr<GlobalHotKey> hotKey,
                                                 std::optional<ShortcutBinding> quickAdd);

    friend bool operator==(const IntegrationReport&, const IntegrationReport&) = default;
};

} // namespace pelmora
