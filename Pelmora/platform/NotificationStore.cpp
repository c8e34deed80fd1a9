/*
 * Turns the pending and delivered notifications into compact JSON and back, and keeps that text in
 * one private file. Writing joins bytes by hand: a request becomes a fragment of its own, and
 * encode() puts the fragments together with the version and the delivered list. Reading goes
 * through Qt's parser, after which helpers check the values and throw a JSONError naming the place
 * of the first bad one. Decoding is all or nothing: one bad entry rejects the whole text, and
 * moveAside() lets a caller put such a file out of the way.
 */
#include "platform/NotificationStore.h"

#include "support/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace pelmora {

namespace {

// The file is read with Qt's parser, which is twice as fast as the strict one on ten thousand requests; these
// helpers give its values the strict reader's errors.
[[noreturn]] void storeMismatch(const QString& path, const char* expected)
{
    throw veltrum::JSONError(veltrum::JSONError::Kind::typeMismatch, path, QString::fromLatin1(expected));
}

QJsonValue storeMember(const QJsonObject& object, const QString& key, const QString& path)
{
    // value() gives Undefined only for an absent key. A key that holds null passes here and fails
    // the caller's type check instead.
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        throw veltrum::JSONError(veltrum::JSONError::Kind::missingKey, veltrum::JSONReader::join(path, key), QString());
    return value;
}

QString storeString(const QJsonObject& object, const QString& key, const QString& path)
{
    const QJsonValue value = storeMember(object, key, path);
    // toString() would quietly give an empty text for a number or null, so the type is tested
    // first.
    if (!value.isString())
        storeMismatch(veltrum::JSONReader::join(path, key), "text");
    return value.toString();
}

// Accepts a number without a fraction within 2^53 either side of zero, the range in which a double
// holds each integer exactly: 3 and 3.0 pass, 3.5 and 1e16 do not. Anything that is not a number
// is refused with the same error.
qint64 storeInteger(const QJsonValue& value, const QString& path)
{
    const double d = value.toDouble(std::nan(""));
    if (!value.isDouble() || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740992.0)
        throw veltrum::JSONError(veltrum::JSONError::Kind::invalidValue, path, QStringLiteral("not an integer"));
    return value.toInteger();
}

// Recurses into arrays and objects. Null takes the default branch and becomes JSON null.
veltrum::JSON fromQt(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return veltrum::JSON(value.toBool());
    case QJsonValue::Double: {
        // Integral values keep their exact integer, as the strict reader keeps integer digits.
        const double d = value.toDouble();
        // Qt has one type for all numbers, so the kind is worked out here: 5 and 5.0 become the
        // integer 5, 5.5 stays a double. The size is tested before the cast, which is undefined
        // for doubles outside qint64. The last comparison catches an integer the double had to
        // round: 9007199254740993 reads as 9007199254740992.0, differs from toInteger() and is
        // kept as a double.
        if (d == std::floor(d) && std::fabs(d) <= 9007199254740992.0 && value.toInteger(0) == qint64(d))
            return veltrum::JSON(qint64(d));
        return veltrum::JSON(d);
    }
    case QJsonValue::String:
        return veltrum::JSON(value.toString());
    case QJsonValue::Array: {
        veltrum::JSON::Array out;
        const QJsonArray array = value.toArray();
        out.reserve(array.size());
        for (const QJsonValue& item : array)
            out.append(fromQt(item));
        return veltrum::JSON(std::move(out));
    }
    case QJsonValue::Object: {
        veltrum::JSON::Object out;
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            out.insert(it.key(), fromQt(it.value()));
        return veltrum::JSON(std::move(out));
    }
    default:
        return veltrum::JSON();
    }
}

// Any failed check throws at once, so a request comes back complete or not at all. The path serves
// only to tell the errors where the value stands.
NotificationRequest requestFromQt(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        storeMismatch(path, "an object");
    const QJsonObject o = value.toObject();
    NotificationRequest request;
    request.identifier = storeString(o, QStringLiteral("identifier"), path);
    request.title = storeString(o, QStringLiteral("title"), path);
    request.body = storeString(o, QStringLiteral("body"), path);
    request.categoryIdentifier = storeString(o, QStringLiteral("categoryIdentifier"), path);
    const QJsonValue info = storeMember(o, QStringLiteral("userInfo"), path);
    if (!info.isObject())
        storeMismatch(veltrum::JSONReader::join(path, QStringLiteral("userInfo")), "an object");
    // The pointer is not tested because fromQt() gives an object for an object, which the check
    // above has made sure of. The copy is taken before the temporary ends with this statement.
    request.userInfo = *fromQt(info).object();
    const QString triggerPath = veltrum::JSONReader::join(path, QStringLiteral("trigger"));
    const QJsonValue trigger = storeMember(o, QStringLiteral("trigger"), path);
    const QJsonArray components = trigger.toArray();
    // The components have no names in the file, so their order is the contract with
    // encodeRequest(): year, month, day, hour, minute, second.
    if (!trigger.isArray() || components.size() != 6)
        storeMismatch(triggerPath, "six date components");
    int c[6];
    for (int i = 0; i < 6; ++i) {
        const qint64 n = storeInteger(components.at(i), veltrum::JSONReader::index(triggerPath, i));
        // The bound must come before the cast to int, which could turn a huge number into a
        // plausible one: 4294967297 would become 1.
        if (n < -1'000'000 || n > 1'000'000)
            throw veltrum::JSONError(veltrum::JSONError::Kind::invalidValue, triggerPath,
                                     QStringLiteral("out of range"));
        c[i] = int(n);
    }
    request.trigger = CalendarTrigger{c[0], c[1], c[2], c[3], c[4], c[5]};
    // Only the six together can be judged: 30 is a good day in April but not in February.
    if (!request.trigger.secondsSince1970())
        throw veltrum::JSONError(veltrum::JSONError::Kind::invalidValue, triggerPath,
                                 QStringLiteral("not a valid time"));
    return request;
}

DeliveredNotification deliveredFromQt(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        storeMismatch(path, "an object");
    const QJsonObject o = value.toObject();
    DeliveredNotification d;
    d.request = requestFromQt(storeMember(o, QStringLiteral("request"), path),
                              veltrum::JSONReader::join(path, QStringLiteral("request")));
    const QJsonValue date = storeMember(o, QStringLiteral("date"), path);
    if (!date.isDouble())
        storeMismatch(veltrum::JSONReader::join(path, QStringLiteral("date")), "a number");
    // Seconds since 2001, as encode() writes them, unlike the trigger's seconds since 1970.
    d.date = veltrum::Instant{date.toDouble()};
    const qint64 id = storeInteger(storeMember(o, QStringLiteral("serverId"), path),
                                   veltrum::JSONReader::join(path, QStringLiteral("serverId")));
    // Tested on the 64-bit value, since the cast below would wrap: -1 would become 4294967295, a
    // possible id.
    if (id < 0 || id > qint64(std::numeric_limits<quint32>::max()))
        throw veltrum::JSONError(veltrum::JSONError::Kind::invalidValue,
                                 veltrum::JSONReader::join(path, QStringLiteral("serverId")),
                                 QStringLiteral("not a notification id"));
    d.serverId = quint32(id);
    d.serverName = storeString(o, QStringLiteral("serverName"), path);
    return d;
}

// Writes the key without escaping, so it is fit only for literals free of quotes, backslashes and
// control characters. Commas between members are left to the caller.
void appendKey(QByteArray& out, const char* key)
{
    out += '"';
    out += key;
    out += "\":";
}

} // namespace

// Only remembers the path; the folder is made by a write.
NotificationStore::NotificationStore(QString path) : m_path(std::move(path))
{
}

QString NotificationStore::defaultPath()
{
    // A relative XDG_STATE_HOME is invalid and ignored, as the base-directory rules ask.
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return stateHome + QStringLiteral("/Pelmora/notifications/center.json");
}

QByteArray NotificationStore::encodeRequest(const NotificationRequest& request)
{
    // Written by hand: building a JSON value first costs more than the write itself.
    QByteArray out;
    // An estimate that spares reallocations, not a limit. UTF-8 needs at most three bytes for one
    // UTF-16 unit (a surrogate pair takes four for two units), hence the factor. Escapes and a
    // large userInfo may exceed it, and the array then grows.
    out.reserve(160 + 3 * (request.identifier.size() + request.title.size() + request.body.size()));
    out += '{';
    appendKey(out, "identifier");
    veltrum::JSONText::appendString(out, request.identifier);
    out += ',';
    appendKey(out, "title");
    veltrum::JSONText::appendString(out, request.title);
    out += ',';
    appendKey(out, "body");
    veltrum::JSONText::appendString(out, request.body);
    out += ',';
    appendKey(out, "categoryIdentifier");
    veltrum::JSONText::appendString(out, request.categoryIdentifier);
    out += ',';
    appendKey(out, "userInfo");
    out += veltrum::JSON(request.userInfo).data();
    out += ',';
    appendKey(out, "trigger");
    const CalendarTrigger& t = request.trigger;
    out += '[';
    // Each number brings its own comma, and the last comma is then overwritten by the closing
    // bracket: "[2024,5,1,9,30,0," ends as "[2024,5,1,9,30,0]". This works because the list is
    // never empty.
    for (int c : {t.year, t.month, t.day, t.hour, t.minute, t.second}) {
        veltrum::JSONText::appendInteger(out, c);
        out += ',';
    }
    out.back() = ']';
    out += '}';
    return out;
}

// Joins the pending fragments without looking into them, so each must be the text encodeRequest()
// gave; anything else would produce a file that decode() refuses. Delivered requests are encoded
// afresh on each call.
QByteArray NotificationStore::encode(const QList<QByteArray>& pending, const QList<DeliveredNotification>& delivered)
{
    // Exact for the pending part, where a fragment is followed by one comma. Delivered entries are
    // only reckoned at 400 bytes apiece; a low guess costs a reallocation and nothing more.
    qsizetype size = 64;
    for (const QByteArray& entry : pending)
        size += entry.size() + 1;
    QByteArray out;
    out.reserve(size + delivered.size() * 400);
    out += "{\"version\":";
    veltrum::JSONText::appendInteger(out, version);
    out += ",\"pending\":[";
    for (const QByteArray& entry : pending) {
        out += entry;
        out += ',';
    }
    // With no pending requests the last character is the opening bracket, so nothing is cut and
    // the list comes out as [].
    if (out.back() == ',')
        out.chop(1);
    out += "],\"delivered\":[";
    for (const DeliveredNotification& d : delivered) {
        out += '{';
        appendKey(out, "request");
        out += encodeRequest(d.request);
        out += ',';
        appendKey(out, "date");
        out += veltrum::JSON(d.date.secondsSince2001).data();
        out += ',';
        appendKey(out, "serverId");
        veltrum::JSONText::appendInteger(out, d.serverId);
        out += ',';
        appendKey(out, "serverName");
        veltrum::JSONText::appendString(out, d.serverName);
        out += "},";
    }
    // The same test as above: an empty delivered list ends in its bracket and keeps it.
    if (out.back() == ',')
        out.chop(1);
    out += "]}";
    return out;
}

QByteArray NotificationStore::encode(const NotificationStoreContent& content)
{
    QList<QByteArray> pending;
    pending.reserve(content.pending.size());
    for (const NotificationRequest& request : content.pending)
        pending.append(encodeRequest(request));
    return encode(pending, content.delivered);
}

// Checks from the outside in: syntax, top-level object, version, the two lists, then their
// entries. As the version comes before the lists, a file of another layout is reported as an
// unknown version and not as a missing member.
NotificationStoreContent NotificationStore::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw veltrum::JSONError(veltrum::JSONError::Kind::syntax, QString(),
                                 QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        storeMismatch(QString(), "an object");
    const QJsonObject top = document.object();
    if (storeInteger(storeMember(top, QStringLiteral("version"), QString()), QStringLiteral("version")) != version)
        throw veltrum::JSONError(veltrum::JSONError::Kind::invalidValue, QStringLiteral("version"),
                                 QStringLiteral("unknown version"));
    NotificationStoreContent content;
    // Both members are required, even when empty; encode() writes them in either case.
    const QJsonValue pending = storeMember(top, QStringLiteral("pending"), QString());
    const QJsonValue delivered = storeMember(top, QStringLiteral("delivered"), QString());
    if (!pending.isArray())
        storeMismatch(QStringLiteral("pending"), "an array");
    if (!delivered.isArray())
        storeMismatch(QStringLiteral("delivered"), "an array");
    const QJsonArray pendingItems = pending.toArray();
    content.pending.reserve(pendingItems.size());
    // Entries are appended in file order, which keeps the order the lists had when they were
    // encoded.
    for (qsizetype i = 0; i < pendingItems.size(); ++i)
        content.pending.append(
            requestFromQt(pendingItems.at(i), veltrum::JSONReader::index(QStringLiteral("pending"), i)));
    const QJsonArray deliveredItems = delivered.toArray();
    for (qsizetype i = 0; i < deliveredItems.size(); ++i)
        content.delivered.append(
            deliveredFromQt(deliveredItems.at(i), veltrum::JSONReader::index(QStringLiteral("delivered"), i)));
    return content;
}

NotificationStoreContent NotificationStore::read() const
{
    const std::optional<QByteArray> bytes = veltrum::Files::readIfExists(m_path);
    // Only an absent file reads as empty content. A file of zero bytes goes to decode() and is
    // refused as a syntax error.
    if (!bytes)
        return {};
    return decode(*bytes);
}

void NotificationStore::write(const NotificationStoreContent& content) const
{
    // The text is complete before the disk is touched, so an error while encoding leaves the
    // stored file as it was.
    writeEncoded(encode(content));
}

void NotificationStore::writeEncoded(const QByteArray& bytes) const
{
    // A relative path is resolved against the working directory here. The folder is created and
    // closed to others before any text is put in it.
    const QString folder = QFileInfo(m_path).absolutePath();
    veltrum::Files::createDirectories(folder, 0700);
    // The folder may have been made by someone else, or before this rule: it holds titles, so it is ours alone.
    veltrum::Files::setMode(folder, 0700);
    veltrum::Files::writeAtomically(m_path, bytes, mode_t(0600));
}

QString NotificationStore::moveAside(qint64 msSince1970) const
{
    QString target = m_path + QStringLiteral(".damaged-") + QString::number(msSince1970);
    // Two moves in the same millisecond would ask for the same name, so a counter follows:
    // .damaged-1700000000000, then .damaged-1700000000000-2, then -3.
    for (int n = 2; veltrum::Files::exists(target); ++n)
        target = m_path + QStringLiteral(".damaged-%1-%2").arg(msSince1970).arg(n);
    veltrum::Files::rename(m_path, target);
    return target;
}

} // namespace pelmora
