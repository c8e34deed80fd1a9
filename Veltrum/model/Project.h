#pragma once

#include "support/Json.h"
#include "support/Uuid.h"

#include <QStringList>

namespace veltrum {

struct Project {
    Uuid id;
    QString name;
    QString color;
    qint64 order = 0;

    // The eight colours offered for projects and tags, in order.
    static const QStringList& palette();

    JSON toJSON() const;
    static Project fromJSON(const JSON& json, const QString& path = QString());

    friend bool operator==(const Project&, const Project&) = default;
};

size_t qHash(const Project& project, size_t seed = 0) noexcept;

} // namespace veltrum
