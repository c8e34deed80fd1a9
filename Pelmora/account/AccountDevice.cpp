/*
 * Turns the service's JSON for signed-in devices into records, passing along the path of each
 * value in the reply as it goes.
 */
#include "account/AccountDevice.h"

namespace pelmora {

AccountDevice AccountDevice::fromJSON(const veltrum::JSON& json, const QString& path)
{
    const veltrum::JSONReader r(json, path);
    AccountDevice d;
    d.id = r.string(QStringLiteral("id"));
    d.platform = r.string(QStringLiteral("platform"));
    d.deviceName = r.string(QStringLiteral("device_name"));
    d.createdAt = r.string(QStringLiteral("created_at"));
    d.lastUsedAt = r.optionalString(QStringLiteral("last_used_at"));
    return d;
}

QList<AccountDevice> AccountDevice::listFromJSON(const veltrum::JSON& json, const QString& path)
{
    const veltrum::JSON::Array& items = veltrum::JSONReader::asArray(json, path);
    QList<AccountDevice> devices;
    devices.reserve(items.size());
    // Each element is read under a path that carries its index. An exception from one element
    // leaves the loop, and the partly filled list is dropped with it.
    for (qsizetype i = 0; i < items.size(); ++i)
        devices.append(fromJSON(items[i], veltrum::JSONReader::index(path, i)));
    return devices;
}

} // namespace pelmora
