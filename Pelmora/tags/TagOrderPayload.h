#pragma once

#include "model/TodoTask.h"
#include "support/Uuid.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QMimeData;

namespace pelmora {

// What a dragged tag chip carries: the task, the tag and the nonce of the chip row the drag began in.
// It travels as compact JSON with the ids in upper case, under a type only this program reads.
struct TagOrderPayload {
    veltrum::Uuid taskID;
    veltrum::Uuid tagID;
    veltrum::Uuid nonce;

    static const QString& mimeType(); // "local.pelmora.tag-order"

    QByteArray encode() const;
    // Strict: one JSON object whose "taskID", "tagID" and "nonce" are all UUID strings (other members
    // are ignored); anything else, trailing bytes included, is unreadable.
    static std::optional<TagOrderPayload> decode(const QByteArray& data);

    // A new mime data object with the payload under its type; the caller (the drag) owns it.
    QMimeData* mimeData() const;
    static std::optional<TagOrderPayload> from(const QMimeData* data);

    friend bool operator==(const TagOrderPayload&, const TagOrderPayload&) = default;
};

namespace TagOrderDrop {

// Where a dragged tag goes in the task as it is now: before the target tag's entry, or at the end when
// there is no target or the target is no longer on the task. None when the dragged tag is not on the task.
// The index counts positions before the dragged entry is taken out, as the state's move expects.
std::optional<int> destination(const veltrum::TodoTask& task, const veltrum::Uuid& dragged,
                               const std::optional<veltrum::Uuid>& target);

} // namespace TagOrderDrop

} // namespace pelmora
