#pragma once

#include "model/Tag.h"

namespace pelmora {

// Position of the tag with `id` in `tags`, or -1.
inline qsizetype tagIndex(const QList<veltrum::Tag>& tags, const veltrum::Uuid& id)
{
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (tags.at(i).id == id)
            return i;
    }
    return -1;
}

// Position of the value with `id` in `tag`, or -1.
inline qsizetype valueIndex(const veltrum::Tag& tag, const veltrum::Uuid& id)
{
    for (qsizetype i = 0; i < tag.values.size(); ++i) {
        if (tag.values.at(i).id == id)
            return i;
    }
    return -1;
}

} // namespace pelmora
