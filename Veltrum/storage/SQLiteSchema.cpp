// The versioned schema installer of SQLite.

#include "storage/DatabaseError.h"
#include "storage/DatabaseResources.h"
#include "storage/SQLite.h"

#include <sqlite3.h>

namespace veltrum {

namespace {

// Brings a database up to its family's latest schema version and proves that the versions it
// already has came from the same scripts. installSchema() loads each script with its checksum,
// runs the missing ones through runScript() and records their checksums in schema_migrations. The
// database's user version decides which scripts are missing. A version already applied is not run
// again, only its recorded checksum is compared.
const QString deviceFamily = QStringLiteral("device-v1");

struct SchemaFile {
    QByteArray text;
    QString checksum;
};

// The checksum covers the exact bytes, so even a whitespace edit to a shipped script makes
// databases that recorded the old one fail.
SchemaFile loadSchemaFile(const QString& name)
{
    QByteArray text = DatabaseResources::readText(DatabaseResources::url(name, QStringLiteral("sql")));
    QString checksum = SQLite::hash(text);
    return {std::move(text), std::move(checksum)};
}

} // namespace

qint64 SQLite::userVersion()
{
    return pragmaInteger(QStringLiteral("user_version"));
}

void SQLite::runScript(const QByteArray& utf8)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_handle, utf8.constData(), nullptr, nullptr, &message);
    // Freed before the throw so that a failing script does not leak the message; on success it is
    // null, which sqlite3_free ignores.
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        throw DatabaseError::operation(rc);
}

void SQLite::installSchema(const QString& family)
{
    const bool device = family == deviceFamily;
    // For a space this must equal spaceSchemaVersion in SQLiteSpace.cpp, as checkVersion() accepts
    // no other user version.
    const qint64 target = device ? 4 : 2;
    const QString laterPrefix = device ? QStringLiteral("device-v") : QStringLiteral("space-v");

    const qint64 current = userVersion();
    if (target < current)
        throw DatabaseError::unsupportedSchema(current);

    auto recordedChecksumIs = [this](qint64 version, const QString& checksum) {
        const QList<SQLRow> result = rows(QStringLiteral("SELECT checksum FROM schema_migrations WHERE version=?"),
                                          {SQLValue::integer(version)});
        // A version without a recorded row counts as a mismatch.
        return !result.isEmpty() && result.first().value(QStringLiteral("checksum")).asText() == checksum;
    };

    const SchemaFile first = loadSchemaFile(family);
    if (current == 0) {
        transaction([&] {
            // Another connection may have installed it since the first look.
            if (userVersion() >= 1) {
                if (!recordedChecksumIs(1, first.checksum))
                    throw DatabaseError::verificationFailed();
                // Leaves only the transaction body; the loop below still applies the later
                // versions.
                return;
            }
            // Tables without a version: not a database this code made.
            if (!rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'")).isEmpty())
                throw DatabaseError::verificationFailed();
            // The version-1 file sets the user version itself.
            runScript(first.text);
            rows(QStringLiteral("INSERT INTO schema_migrations VALUES (1,?,?)"),
                 {SQLValue::text(first.checksum), SQLValue::integer(now())});
        });
    } else if (!recordedChecksumIs(1, first.checksum)) {
        throw DatabaseError::verificationFailed();
    }

    for (qint64 version = 2; version <= target; ++version) {
        const SchemaFile file = loadSchemaFile(laterPrefix + QString::number(version));
        transaction([&] {
            // Read again inside the transaction, since another connection may have upgraded
            // meanwhile. With version 2 due, applied 1 runs the script, 2 only compares checksums,
            // and 0 is a gap and throws.
            const qint64 applied = userVersion();
            if (applied >= version) {
                if (!recordedChecksumIs(version, file.checksum))
                    throw DatabaseError::verificationFailed();
            } else if (version == applied + 1) {
                runScript(file.text);
                rows(QStringLiteral("INSERT INTO schema_migrations VALUES (?,?,?)"),
                     {SQLValue::integer(version), SQLValue::text(file.checksum), SQLValue::integer(now())});
                // The one number ever placed into SQL text: pragmas take no parameters.
                rows(QStringLiteral("PRAGMA user_version=") + QString::number(version));
            } else {
                throw DatabaseError::verificationFailed();
            }
        });
    }
}

} // namespace veltrum
