/*
 * Converts the id of a dragged task or project to JSON bytes and back. Both payload types go
 * through the same pair of helpers and differ in key and format name, so a task payload read as a
 * project fails on the missing key. Decoding checks syntax, object, key, value type and UUID form
 * in that order, and the first failure decides the message.
 */
#include "window/DragPayloads.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMimeData>

namespace pelmora {

namespace {

bool isPlainUuidText(const QString& text)
{
    // 32 digits and 4 hyphens make 36 characters; the hyphens at 8, 13, 18 and 23 split them into
    // groups of 8, 4, 4, 4 and 12.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                     (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

void fail(QString* error, const QString& message)
{
    // Callers may pass null when they don't want the reason.
    if (error)
        *error = message;
}

} // namespace

namespace DragPayloads {

std::optional<veltrum::Uuid> decodeID(const QByteArray& data, const QString& key, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        fail(error, QStringLiteral("The data are not JSON: %1.").arg(parseError.errorString()));
        return std::nullopt;
    }
    if (!document.isObject()) {
        fail(error, QStringLiteral("The data are not a JSON object."));
        return std::nullopt;
    }
    const QJsonValue value = document.object().value(key);
    // An absent key reads as undefined, whereas a JSON null is a present value and falls to the
    // text check below.
    if (value.isUndefined()) {
        fail(error, QStringLiteral("The key \"%1\" is missing.").arg(key));
        return std::nullopt;
    }
    if (!value.isString()) {
        fail(error, QStringLiteral("The value of \"%1\" is not a text.").arg(key));
        return std::nullopt;
    }
    const QString text = value.toString();
    // The parser runs only on text of the right shape and may still refuse it; both cases give the
    // same message. On success `error` is left untouched.
    std::optional<veltrum::Uuid> id = isPlainUuidText(text) ? veltrum::Uuid::parse(text) : std::nullopt;
    if (!id)
        fail(error, QStringLiteral("The value of \"%1\" is not a UUID.").arg(key));
    return id;
}

QByteArray encodeID(const QString& key, const veltrum::Uuid& id)
{
    return QJsonDocument(QJsonObject{{key, id.upper()}}).toJson(QJsonDocument::Compact);
}

} // namespace DragPayloads

QByteArray TaskDragPayload::encode() const
{
    return DragPayloads::encodeID(QStringLiteral("taskID"), taskID);
}

std::optional<TaskDragPayload> TaskDragPayload::decode(const QByteArray& data, QString* error)
{
    // decodeID() has already filled `error` when it returns nothing.
    if (const std::optional<veltrum::Uuid> id = DragPayloads::decodeID(data, QStringLiteral("taskID"), error))
        return TaskDragPayload{*id};
    return std::nullopt;
}

QMimeData* TaskDragPayload::mimeData() const
{
    // Has no parent: the caller owns it until handing it to a QDrag, which takes ownership.
    auto* mime = new QMimeData;
    mime->setData(mimeType(), encode());
    return mime;
}

QByteArray ProjectDragPayload::encode() const
{
    return DragPayloads::encodeID(QStringLiteral("projectID"), projectID);
}

std::optional<ProjectDragPayload> ProjectDragPayload::decode(const QByteArray& data, QString* error)
{
    if (const std::optional<veltrum::Uuid> id = DragPayloads::decodeID(data, QStringLiteral("projectID"), error))
        return ProjectDragPayload{*id};
    return std::nullopt;
}

QMimeData* ProjectDragPayload::mimeData() const
{
    auto* mime = new QMimeData;
    mime->setData(mimeType(), encode());
    return mime;
}

} // namespace pelmora
