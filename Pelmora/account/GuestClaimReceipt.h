#pragma once

#include "support/Json.h"

#include <QMap>
#include <QString>

namespace pelmora {

// The service's record of moving the guest copy into an account. Revisions stay the service's text.
struct GuestClaimReceipt {
    QString operationId;
    QString guestId;
    QString accountId;
    QString sourceRevision;
    QString targetRevision;
    QString status;
    // Record ids of the guest copy to the account's record ids; every value must be text.
    QMap<QString, QString> idMap;

    static GuestClaimReceipt fromJSON(const veltrum::JSON& json, const QString& path = QString());
    // Field by field; texts by canonical equivalence, the id map as a mapping.
    friend bool operator==(const GuestClaimReceipt& a, const GuestClaimReceipt& b);
};

} // namespace pelmora
