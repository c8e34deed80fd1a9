/*
 * Builds the English text of a store error on demand from its kind, with the version number filled
 * in for an unsupported version. The long form also says what became of the data or what to do
 * next; the short form falls back on it where no shorter text exists.
 */
#include "storage/StoreError.h"

namespace veltrum {

QString StoreError::description() const
{
    switch (m_kind) {
    case Kind::unsupportedVersion:
        return QStringLiteral("This file uses unsupported data version %1. The file has been preserved.")
            .arg(m_version);
    case Kind::notLoaded:
        return QStringLiteral("Data could not be loaded. Saving is disabled to protect the original file.");
    case Kind::changedOnDisk:
        return QStringLiteral("The data file changed outside Pelmora. Your edits are still in memory; the file on "
                              "disk has not been overwritten.");
    case Kind::missingPrimaryWithBackup:
        return QStringLiteral("tasks.json is missing, but a backup exists. Restore a copy of tasks.backup.json as "
                              "tasks.json, then retry.");
    case Kind::duplicateIdentifiers:
        return QStringLiteral("The data contains duplicate identifiers. The file has been preserved.");
    case Kind::databaseInUse:
        return QStringLiteral("Another program is still writing to the database, so it was not replaced. Close "
                              "that program, then retry. Your data has been preserved.");
    case Kind::noDatabase:
        return QStringLiteral("This data is kept in a single file, not in a database, so there is no database to "
                              "back up. Export a backup file instead; the file has been preserved.");
    }
    // Reached only when the kind matches no case. Without a default label, compiler warnings can
    // point out a kind that has no text yet.
    return {};
}

QString StoreError::cause() const
{
    // Two kinds drop the sentence about the preserved file: version 3 gives "This file uses
    // unsupported data version 3." and nothing more.
    switch (m_kind) {
    case Kind::unsupportedVersion:
        return QStringLiteral("This file uses unsupported data version %1.").arg(m_version);
    case Kind::duplicateIdentifiers:
        return QStringLiteral("The data contains duplicate identifiers.");
    // A new kind gets its full description here until it is given a shorter text.
    default:
        return description();
    }
}

} // namespace veltrum
