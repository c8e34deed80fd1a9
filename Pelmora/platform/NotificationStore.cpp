#include "platform/NotificationStore.h"

#include "support/Files.h"

#include <QDir>
#include <QFileInfo>

namespace pelmora {

namespace {

veltrum::JSON triggerJSON(const CalendarTrigger& t)
{
    veltrum::JSON::Object o;
    o.insert(QStringLiteral("year"), veltrum::JSON(t.year));
    o.insert(QStringLiteral("month"), veltrum::JSON(t.month));
    o.insert(QStringLiteral("day"), veltrum::JSON(t.day));
    o.insert(QStringLiteral("hour"), veltrum::JSON(t.hour));
    o.insert(QStringLiteral("minute"), veltrum::JSON(t.minute));
    o.insert(QStringLiteral("second"), veltrum::JSON(t.second));
    return veltrum::JSON(std::move(o));
}

int storedComponent(const veltrum::JSONReader& reader, const QString& key)
{
    const qint64 value = reader.integer(key);
    if (value < -1'000'000 || value > 1'000'000)
        throw veltrum::JSONError(veltrum::JSONError::Kind::invalidValue, reader.pathOf(key), QStringLiteral("out of range"));
    return int(value);
}

CalendarTrigger triggerFromJSON(const veltrum::JSON& json, const QString& path)
{
    const veltrum::JSONReader r(json, path);
    const CalendarTrigger trigger{
        storedComponent(r, QStringLiteral("year")),   storedComponent(r, QStringLiteral("month")),
        storedComponent(r, QStringLiteral("day")),    storedComponent(r, QStringLiteral("hour")),
        storedComponent(r, QStringLiteral("minute")), storedComponent(r, QStringLiteral("second"))};
    if (!trigger.secondsSince1970())
        throw veltrum::JSONError(veltrum::JSONError::Kind::invalidValue, path, QStringLiteral("not a valid time"));
    return trigger;
}

veltrum::JSON deliveredJSON(const DeliveredNotification& d)
{
    veltrum::JSON::Object o;
    o.insert(QStringLiteral("request"), NotificationStore::requestJSON(d.request));
    o.insert(QStringLiteral("date"), veltrum::JSON(d.date.secondsSince2001));
    o.insert(QStringLiteral("serverId"), veltrum::JSON(qint64(d.serverId)));
    o.insert(QStringLiteral("serverName"), veltrum::JSON(d.serverName));
    return veltrum::JSON(std::move(o));
}

DeliveredNotification deliveredFromJSON(const veltrum::JSON& json, const QString& path)
{
    const veltrum::JSONReader r(json, path);
    DeliveredNotification d;
    d.request = NotificationStore::requestFromJSON(r.required(QStringLiteral("request")),
                                                   r.pathOf(QStringLiteral("request")));
    d.date = veltrum::Instant{r.number(QStringLiteral("date"))};
    const qint64 id = r.integer(QStringLiteral("serverId"));
    if (id < 0 || id > qint64(std::numeric_limits<quint32>::max()))
        throw veltrum::JSONError(veltrum::JSONError::Kind::invalidValue, r.pathOf(QStringLiteral("serverId")),
                        QStringLiteral("not a notification id"));
    d.serverId = quint32(id);
    d.serverName = r.string(QStringLiteral("serverName"));
    return d;
}

} // namespace

NotificationStore::NotificationStore(QString path) : m_path(std::move(path)) {}

QString NotificationStore::defaultPath()
{
    // A relative XDG_STATE_HOME is invalid and ignored, as the base-directory rules ask.
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return stateHome + QStringLiteral("/Pelmora/notifications/center.json");
}

veltrum::JSON NotificationStore::requestJSON(const NotificationRequest& request)
{
    veltrum::JSON::Object o;
    o.insert(QStringLiteral("identifier"), veltrum::JSON(request.identifier));
    o.insert(QStringLiteral("title"), veltrum::JSON(request.title));
    o.insert(QStringLiteral("body"), veltrum::JSON(request.body));
    o.insert(QStringLiteral("categoryIdentifier"), veltrum::JSON(request.categoryIdentifier));
    o.insert(QStringLiteral("userInfo"), veltrum::JSON(request.userInfo));
    o.insert(QStringLiteral("trigger"), triggerJSON(request.trigger));
    return veltrum::JSON(std::move(o));
}

NotificationRequest NotificationStore::requestFromJSON(const veltrum::JSON& json, const QString& path)
{
    const veltrum::JSONReader r(json, path);
    NotificationRequest request;
    request.identifier = r.string(QStringLiteral("identifier"));
    request.title = r.string(QStringLiteral("title"));
    request.body = r.string(QStringLiteral("body"));
    request.categoryIdentifier = r.string(QStringLiteral("categoryIdentifier"));
    const veltrum::JSON& info = r.required(QStringLiteral("userInfo"));
    if (!info.object())
        veltrum::JSONReader::mismatch(info, "an object", r.pathOf(QStringLiteral("userInfo")));
    request.userInfo = *info.object();
    request.trigger = triggerFromJSON(r.required(QStringLiteral("trigger")), r.pathOf(QStringLiteral("trigger")));
    return request;
}

QByteArray NotificationStore::encode(const NotificationStoreContent& content)
{
    veltrum::JSON::Array pending;
    pending.reserve(content.pending.size());
    for (const NotificationRequest& request : content.pending)
        pending.append(requestJSON(request));
    veltrum::JSON::Array delivered;
    delivered.reserve(content.delivered.size());
    for (const DeliveredNotification& d : content.delivered)
        delivered.append(deliveredJSON(d));
    veltrum::JSON::Object top;
    top.insert(QStringLiteral("version"), veltrum::JSON(version));
    top.insert(QStringLiteral("pending"), veltrum::JSON(std::move(pending)));
    top.insert(QStringLiteral("delivered"), veltrum::JSON(std::move(delivered)));
    return veltrum::JSON(std::move(top)).data();
}

NotificationStoreContent NotificationStore::decode(const QByteArray& bytes)
{
    const veltrum::JSON top = veltrum::JSON::parse(bytes);
    const veltrum::JSONReader r(top, QString());
    if (r.integer(QStringLiteral("version")) != version)
        throw veltrum::JSONError(veltrum::JSONError::Kind::invalidValue, QStringLiteral("version"), QStringLiteral("unknown version"));
    NotificationStoreContent content;
    content.pending = r.list<NotificationRequest>(QStringLiteral("pending"), requestFromJSON);
    content.delivered = r.list<DeliveredNotification>(QStringLiteral("delivered"), deliveredFromJSON);
    return content;
}

NotificationStoreContent NotificationStore::read() const
{
    const std::optional<QByteArray> bytes = veltrum::Files::readIfExists(m_path);
    if (!bytes)
        return {};
    return decode(*bytes);
}

void NotificationStore::write(const NotificationStoreContent& content) const
{
    const QString folder = QFileInfo(m_path).absolutePath();
    veltrum::Files::createDirectories(folder, 0700);
    // The folder may have been made by someone else, or before this rule: it holds titles, so it is ours alone.
    veltrum::Files::setMode(folder, 0700);
    veltrum::Files::writeAtomically(m_path, encode(content), mode_t(0600));
}

QString NotificationStore::moveAside(qint64 msSince1970) const
{
    QString target = m_path + QStringLiteral(".damaged-") + QString::number(msSince1970);
    for (int n = 2; veltrum::Files::exists(target); ++n)
        target = m_path + QStringLiteral(".damaged-%1-%2").arg(msSince1970).arg(n);
    veltrum::Files::rename(m_path, target);
    return target;
}

} // namespace pelmora
