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
    // Plain arithmetic on the Julian day: a QDateTime per request is the larger part of reading a full file.
    constexpr qint64 julianDayOf1970 = 2440588;
    return (QDate(year, month, day).toJulianDay() - julianDayOf1970) * 86400 + hour * 3600 + minute * 60 + second;
}

QString NotificationError::description() const
{
    return QStringLiteral("The notification could not be scheduled: %1").arg(m_detail);
}

} // namespace pelmora
