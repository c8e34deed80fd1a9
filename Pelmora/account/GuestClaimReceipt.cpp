/*
 * Decodes the JSON of a guest claim receipt into plain texts and an id map, and compares two
 * receipts by the text rules of SyncCoding.
 */
#include "account/GuestClaimReceipt.h"

#include "sync/SyncCoding.h"

namespace pelmora {

GuestClaimReceipt GuestClaimReceipt::fromJSON(const veltrum::JSON& json, const QString& path)
{
    using veltrum::JSONReader;
    const JSONReader r(json, path);
    GuestClaimReceipt c;
    c.operationId = r.string(QStringLiteral("operation_id"));
    c.guestId = r.string(QStringLiteral("guest_id"));
    c.accountId = r.string(QStringLiteral("account_id"));
    c.sourceRevision = r.string(QStringLiteral("source_revision"));
    c.targetRevision = r.string(QStringLiteral("target_revision"));
    c.status = r.string(QStringLiteral("status"));
    const QString idMap = QStringLiteral("id_map");
    const veltrum::JSON::Object entries = veltrum::SyncCoding::requiredObject(r, idMap);
    // Each entry is read under the map's path joined with its own key, so a value is tied to its
    // entry and not just to id_map.
    const QString base = r.pathOf(idMap);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        c.idMap.insert(it.key(), JSONReader::asString(it.value(), JSONReader::join(base, it.key())));
    return c;
}

bool operator==(const GuestClaimReceipt& a, const GuestClaimReceipt& b)
{
    using veltrum::SyncCoding::sameText;
    // The six texts come before the map, and && stops at the first difference. Map values go
    // through sameText too, so ids that differ only in Unicode composition count as equal.
    return sameText(a.operationId, b.operationId) && sameText(a.guestId, b.guestId) &&
           sameText(a.accountId, b.accountId) && sameText(a.sourceRevision, b.sourceRevision) &&
           sameText(a.targetRevision, b.targetRevision) && sameText(a.status, b.status) &&
           veltrum::SyncCoding::sameMap(a.idMap, b.idMap,
                                        [](const QString& x, const QString& y) { return sameText(x, y); });
}

} // namespace pelmora
