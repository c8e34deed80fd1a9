#include "platform/NotificationCenter.h"

#include <QDateTime>
#include <QTimeZone>

namespace pelmora {

CalendarTrigger CalendarTrigger::at(veltrum::Instant instant)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(instant.wholeSecondsSince1970(), QTimeZone::utc());
    const QDate date = utc.date();
    const QTime time = utc.time();
    return CalendarTrigger{date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

std::optional<qint64> CalendarTrigger::secondsSince1970() const
{
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return std::nullopt;
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()).toSecsSinceEpoch();
}

QString NotificationError::description() const
{
    return QStringLiteral("The notification could not be scheduled: %1").arg(m_detail);
}

} // namespace pelmora
