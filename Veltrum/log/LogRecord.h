#pragma once

#include "support/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>
#include <optional>

namespace veltrum {

// One line of the diagnostic log. Timestamps share one fixed shape (YYYY-MM-DDTHH:MM:SS.mmmZ), so
// comparing them as text orders them in time, and the first ten characters are the UTC day.
struct LogRecord {
    int schemaVersion = 1;
    QString timestamp;
    QString id; // upper-case UUID
    QString platform;
    QString version;
    QString instanceID;
    QString level;
    QString module;
    QString event;
    std::optional<QString> operationID; // lower-case UUID
    std::optional<QString> requestID;   // lower-case UUID
    std::optional<qint64> durationMs;
    // What went wrong, in words: the description of a failure that was caught and logged.
    std::optional<QString> detail;

    // The UTC day of the record (the first ten characters of its timestamp).
    QString day() const { return timestamp.left(10); }

    // Absent optional values leave their key out; they are never written as null.
    JSON toJSON() const;
    // The nine non-optional keys must be there with the right type; null optionals read as absent;
    // unknown keys are ignored. Values are taken as they stand. Throws JSONError.
    static LogRecord fromJSON(const JSON& json);

    // Text order by code point, as timestamps and ids are compared for filtering and sorting.
    static int compareText(QStringView a, QStringView b);

    // One compact JSON object followed by a line feed.
    QByteArray line() const;

    friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

namespace LogLevel {

inline const QString debug = QStringLiteral("debug");
inline const QString info = QStringLiteral("info");
inline const QString warn = QStringLiteral("warn");
inline const QString error = QStringLiteral("error");

// The fixed level set, in order. Levels have no ranks and are never compared for order.
const QStringList& all();
// The levels that give way first when the buffer is full.
const QStringList& evictable();

} // namespace LogLevel

} // namespace veltrum
