#include "storage/DatabaseError.h"

namespace veltrum {

QString DatabaseError::description() const
{
    switch (m_kind) {
    case Kind::operation:
        return QStringLiteral("The database operation failed (SQLite %1). Your previous data has been preserved.")
            .arg(m_value);
    case Kind::unsupportedSchema:
        return QStringLiteral("This database uses unsupported schema %1. Update Pelmora before opening it.")
            .arg(m_value);
    case Kind::invalidData:
        return QStringLiteral("The data contains an invalid title, date, identifier, or relationship. Your previous "
                              "data has been preserved.");
    case Kind::identityMismatch:
        return QStringLiteral("This database belongs to a different space or server. It has not been opened.");
    case Kind::verificationFailed:
        return QStringLiteral("Database verification failed. Your original data has been preserved.");
    }
    return {};
}

} // namespace veltrum
