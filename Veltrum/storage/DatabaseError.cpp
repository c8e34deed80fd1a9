/*
 * Puts database errors into words. cause() says what went wrong, description() adds for some kinds
 * that the data was kept, and logDetail() puts the result code in front when an SQLite operation
 * failed.
 */
#include "storage/DatabaseError.h"

#include <sqlite3.h>

namespace veltrum {

namespace {

// The cause of a failed operation by SQLite's primary result code (the low byte of an extended one).
QString operationCause(int code)
{
    // For example, SQLITE_IOERR_READ is 266, and 266 & 0xff is 10, which is SQLITE_IOERR. Extended
    // codes thus need no cases of their own.
    switch (code & 0xff) {
    case SQLITE_NOTADB:
        return QStringLiteral("The data file is not a database Pelmora can read.");
    case SQLITE_CORRUPT:
        return QStringLiteral("The database is damaged.");
    case SQLITE_FULL:
        return QStringLiteral("The disk is full.");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return QStringLiteral("The database is read-only, so it cannot be changed.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The database is locked by another program.");
    case SQLITE_CANTOPEN:
        return QStringLiteral("The database file could not be opened.");
    case SQLITE_IOERR:
        return QStringLiteral("The disk could not read or write the database.");
    case SQLITE_NOMEM:
        return QStringLiteral("There was not enough memory for the database.");
    default:
        return QStringLiteral("The database operation failed.");
    }
}

// Has no leading space, so description() puts one in between; the sentence for a failed
// verification brings its own.
const QString previousKept = QStringLiteral("Your previous data has been preserved.");

} // namespace

QString DatabaseError::cause() const
{
    switch (m_kind) {
    case Kind::operation:
        // The field is 64 bits wide for schema versions; operation() fills it from an int, so
        // nothing is lost here.
        return operationCause(int(m_value));
    case Kind::unsupportedSchema:
        return QStringLiteral("This database uses unsupported schema %1. Update Pelmora before opening it.")
            .arg(m_value);
    case Kind::invalidData:
        return QStringLiteral("The data contains an invalid title, date, identifier, or relationship.");
    case Kind::identityMismatch:
        return QStringLiteral("This database belongs to a different space or server. It has not been opened.");
    case Kind::verificationFailed:
        return QStringLiteral("Database verification failed.");
    }
    return {};
}

QString DatabaseError::description() const
{
    switch (m_kind) {
    case Kind::operation:
    case Kind::invalidData:
        return cause() + QLatin1Char(' ') + previousKept;
    case Kind::verificationFailed:
        return cause() + QStringLiteral(" Your original data has been preserved.");
    // These sentences stand alone, with nothing added about kept data.
    case Kind::unsupportedSchema:
    case Kind::identityMismatch:
        return cause();
    }
    return {};
}

QString DatabaseError::logDetail() const
{
    // Logs the whole code although the wording rests on its low byte: 266 gives "SQLite 266: The
    // disk could not read or write the database." Other kinds log the user's sentence.
    if (m_kind == Kind::operation)
        return QStringLiteral("SQLite %1: %2").arg(QString::number(m_value), cause());
    return description();
}

} // namespace veltrum
