#pragma once

// Small builders shared by the tests of the list, date, queue and tag rules.

#include "model/TodoTask.h"
#include "support/Calendar.h"
#include "support/Instant.h"
#include "support/Uuid.h"

#include <QDateTime>
#include <QTimeZone>
#include <ostream>

// Tasks are written with designated initialisers; every other member has its default. GCC 12 still
// warns about the unnamed members when such an initialiser sits in a list.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace veltrum::testing {

// A fixed id whose upper-case text ends in the given number: ids sort by number.
inline Uuid uid(int n)
{
    return *Uuid::parse(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline QTimeZone zone(const char* name)
{
    return QTimeZone(QByteArray(name));
}

// A wall-clock time in a named zone, built without the calendar under test.
inline Instant at(int year, int month, int day, int hour = 0, int minute = 0, const char* zoneName = "Europe/Berlin")
{
    return Instant::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), zone(zoneName)));
}

inline Calendar calendarIn(const char* zoneName = "Europe/Berlin")
{
    return Calendar(zone(zoneName));
}

} // namespace veltrum::testing

// Readable failure messages. Internal linkage: other suites may print these types their own way.
static inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace veltrum {
static inline void PrintTo(const Uuid& id, std::ostream* os)
{
    *os << id.upper().toStdString();
}
static inline void PrintTo(const Instant& instant, std::ostream* os)
{
    *os << instant.toDateTime().toString(Qt::ISODateWithMs).toStdString();
}
} // namespace veltrum
