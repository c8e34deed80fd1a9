/*
 * Gives the fixed English sentence for each kind of backup error. Only the one for an unsupported
 * version carries a value, taken from the error itself.
 */
#include "storage/BackupError.h"

namespace veltrum {

QString BackupError::description() const
{
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a new kind that has no sentence yet.
    switch (m_kind) {
    case Kind::unsupportedVersion:
        return QStringLiteral("This backup uses unsupported data version %1. Its contents have not been changed.")
            .arg(m_version);
    case Kind::invalidFormat:
        return QStringLiteral("This file is not a valid Pelmora backup. Its contents have not been changed.");
    case Kind::duplicateIdentifiers:
        return QStringLiteral("This backup contains duplicate task, project, or subtask identifiers.");
    case Kind::invalidDueDate:
        return QStringLiteral(
            "A task has an invalid due date. Backup dates must use YYYY-MM-DD and be valid calendar dates.");
    case Kind::invalidDueTime:
        return QStringLiteral("A task has an invalid due time. Times must use HH:MM and have a due date.");
    case Kind::missingProject:
        return QStringLiteral("A task refers to a project that is missing from this backup.");
    case Kind::blankProjectName:
        return QStringLiteral("A project in this backup has an empty name.");
    case Kind::protectedDestination:
        return QStringLiteral("Choose a different export location. Pelmora's live data and automatic backup cannot "
                              "be overwritten by an export.");
    case Kind::notFileURL:
        return QStringLiteral("Choose a file on this Mac or a connected drive.");
    }
    // Reached only if m_kind holds none of the listed values; the function must still return
    // something on that path.
    return {};
}

} // namespace veltrum
