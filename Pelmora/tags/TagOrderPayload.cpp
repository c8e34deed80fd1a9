/*
 * Packs the ids of a dragged tag chip into mime data, reads them back, and works out where a drop
 * lands. Writing and reading share the same three member names and one mime type, so the two sides
 * must change together. Data that is foreign or malformed reads as no payload rather than as an
 * error.
 */
#include "tags/TagOrderPayload.h"

#include "support/Json.h"

#include <QMimeData>

namespace pelmora {

using veltrum::JSON;
using veltrum::Uuid;

const QString& TagOrderPayload::mimeType()
{
    static const QString type = QStringLiteral("local.pelmora.tag-order");
    return type;
}

QByteArray TagOrderPayload::encode() const
{
    JSON::Object object;
    object.insert(QStringLiteral("taskID"), JSON(taskID.upper()));
    object.insert(QStringLiteral("tagID"), JSON(tagID.upper()));
    object.insert(QStringLiteral("nonce"), JSON(nonce.upper()));
    return JSON(object).data();
}

std::optional<TagOrderPayload> TagOrderPayload::decode(const QByteArray& data)
{
    JSON json;
    try {
        json = JSON::parse(data);
    } catch (const veltrum::JSONError&) {
        return std::nullopt;
    }
    if (json.object() == nullptr)
        return std::nullopt;
    // A missing member, a member that is not a string and a text that is no UUID all end as
    // nullopt, so the one check below covers them.
    auto uuid = [&json](const QString& key) -> std::optional<Uuid> {
        const JSON* member = json.member(key);
        if (member == nullptr)
            return std::nullopt;
        const std::optional<QString> text = member->string();
        // Uuid::parse takes the plain 36-character form only: no braces, and the nil UUID is a real value.
        return text ? Uuid::parse(*text) : std::nullopt;
    };
    const std::optional<Uuid> task = uuid(QStringLiteral("taskID"));
    const std::optional<Uuid> tag = uuid(QStringLiteral("tagID"));
    const std::optional<Uuid> nonce = uuid(QStringLiteral("nonce"));
    if (!task || !tag || !nonce)
        return std::nullopt;
    return TagOrderPayload{*task, *tag, *nonce};
}

QMimeData* TagOrderPayload::mimeData() const
{
    auto* data = new QMimeData;
    data->setData(mimeType(), encode());
    return data;
}

std::optional<TagOrderPayload> TagOrderPayload::from(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(mimeType()))
        return std::nullopt;
    return decode(data->data(mimeType()));
}

std::optional<int> TagOrderDrop::destination(const veltrum::TodoTask& task, const Uuid& dragged,
                                             const std::optional<Uuid>& target)
{
    bool carried = false;
    for (const veltrum::TaskTag& entry : task.tags)
        carried = carried || entry.tagId == dragged;
    // A tag that is not on the task has no entry to move.
    if (!carried)
        return std::nullopt;
    // With tags A, B, C, dropping A on C gives 2, C's index while A is still in the list; with no
    // target the result is 3.
    if (target) {
        for (int i = 0; i < task.tags.size(); ++i) {
            if (task.tags[i].tagId == *target)
                return i;
        }
    }
    return int(task.tags.size());
}

} // namespace pelmora
