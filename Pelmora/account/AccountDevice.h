#pragma once

#include "support/Json.h"

#include <QList>
#include <QString>
#include <optional>

namespace pelmora {

// One signed-in device of the account (an element of "items" in the reply of "/sessions"). Its id is its
// identity in a list; the record has no equality of its own.
struct AccountDevice {
    QString id;
    QString platform;
    QString deviceName;
    QString createdAt;
    std::optional<QString> lastUsedAt;

    static AccountDevice fromJSON(const veltrum::JSON& json, const QString& path = QString());
    // A JSON array of devices; one device that fails fails the whole list.
    static QList<AccountDevice> listFromJSON(const veltrum::JSON& json, const QString& path = QString());
};

} // namespace pelmora
