#include "sync/WireLimits.h"

#include "sync/SyncEngine.h"
#include "sync/SyncValidationError.h"

namespace veltrum {

namespace {

// Compact UTF-8 with "/" unescaped. JSON::data() escapes every "/" as "\/" and a "/" byte appears nowhere
// else in its output (not in numbers, not inside other escapes), so each one stands for one extra byte.
qint64 encodedSize(const JSON::Object& data)
{
    const QByteArray bytes = JSON(data).data();
    return bytes.size() - bytes.count('/');
}

bool listTooLong(const JSON::Object& data, const QString& key)
{
    const auto it = data.constFind(key);
    if (it == data.constEnd())
        return false;
    const JSON::Array* array = it->array();
    return array && array->size() > WireLimits::maxListElements;
}

// "tag:" stamps are never removed (a tag taken off keeps the stamp of its removal), so a task that has
// carried many tags over its life counts them all.
qint64 tagStampCount(const JSON::Object& data)
{
    const auto it = data.constFind(QStringLiteral("edited"));
    if (it == data.constEnd() || !it->object())
        return 0;
    qint64 count = 0;
    const JSON::Object& stamps = *it->object();
    for (auto stamp = stamps.constBegin(); stamp != stamps.constEnd(); ++stamp) {
        if (stamp.key().startsWith(QLatin1String("tag:")))
            ++count;
    }
    return count;
}

} // namespace

void WireLimits::validateEdits(const std::optional<SavedSpace>& from, const SavedSpace& to)
{
    const auto& current = to.state.current;
    for (auto it = current.constBegin(); it != current.constEnd(); ++it) {
        if (from) {
            const auto previous = from->state.current.constFind(it.key());
            if (previous != from->state.current.constEnd() && (EntryData::sameItem(previous->data, it->data) ||
                                                               SyncEngine::same(JSON(previous->data), JSON(it->data))))
                continue; // unchanged: a record already over a limit must not block edits of others
        }
        const JSON::Object& data = it->data;
        if (encodedSize(data) > maxRecordBytes)
            throw SyncValidationError::limitExceeded();
        switch (it->kind) {
        case RecordKind::task:
            if (listTooLong(data, QStringLiteral("subtasks")) || listTooLong(data, QStringLiteral("tags")))
                throw SyncValidationError::limitExceeded();
            if (tagStampCount(data) > maxTagStamps)
                throw SyncValidationError::limitExceeded();
            break;
        case RecordKind::tag:
            if (listTooLong(data, QStringLiteral("values")))
                throw SyncValidationError::limitExceeded();
            break;
        case RecordKind::project:
            break;
        }
    }
}

} // namespace veltrum
