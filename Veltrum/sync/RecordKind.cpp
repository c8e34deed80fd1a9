/*
 * Converts record kinds to their text and back. The reading side searches allCases() through
 * rawValue, so a new kind has to be added to both before its text can be read.
 */
#include "sync/RecordKind.h"

namespace veltrum::RecordKindRaw {

QString rawValue(RecordKind kind)
{
    switch (kind) {
    case RecordKind::project:
        return QStringLiteral("project");
    case RecordKind::tag:
        return QStringLiteral("tag");
    case RecordKind::task:
        return QStringLiteral("task");
    }
    return QString();
}

std::optional<RecordKind> fromRawValue(const QString& text)
{
    for (RecordKind kind : allCases()) {
        if (text == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

const QList<RecordKind>& allCases()
{
    // Built once, on the first call; callers share the same list by reference.
    static const QList<RecordKind> cases{RecordKind::project, RecordKind::tag, RecordKind::task};
    return cases;
}

} // namespace veltrum::RecordKindRaw
