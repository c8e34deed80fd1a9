#include "model/TaskDates.h"

#include "model/TaskLists.h"

#include <QList>
#include <QStringView>
#include <array>
#include <limits>

namespace veltrum::TaskDates {

namespace {

// A whole number in base 10: an optional plus sign and ASCII digits only, fitting 64 bits.
std::optional<qint64> wholeNumber(QStringView piece)
{
    qsizetype i = piece.startsWith(u'+') ? 1 : 0;
    if (i == piece.size())
        return std::nullopt;
    qint64 value = 0;
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    for (; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Splits at every separator, drops empty pieces and pieces that are not whole numbers.
QList<qint64> numbers(const QString& text, QChar separator)
{
    QList<qint64> result;
    for (QStringView piece : QStringView(text).split(separator, Qt::SkipEmptyParts)) {
        if (const auto n = wholeNumber(piece))
            result.append(*n);
    }
    return result;
}

} // namespace

std::optional<Instant> date(const QString& from, const Calendar& calendar)
{
    const QList<qint64> parts = numbers(from, u'-');
    if (parts.size() != 3)
        return std::nullopt;
    const qint64 year = parts[0];
    const qint64 month = parts[1];
    const qint64 day = parts[2];
    // Anything outside these ranges can never print back as the same key; refusing it here also keeps
    // absurd numbers away from the calendar's lenient arithmetic.
    if (year < 1 || year > std::numeric_limits<int>::max() || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const std::optional<Instant> start = calendar.startOfDay(int(year), int(month), int(day));
    if (!start)
        return std::nullopt;
    // The key printed back must be the very text: this refuses "2024-2-29", "+2024-02-29", "2024--02-29".
    if (TaskLists::dayKey(*start, calendar) != from)
        return std::nullopt;
    return start;
}

bool isValidTime(const QString& text)
{
    // Read in place: every task of a file is checked.
    if (text.size() != 5 || text.at(2) != u':')
        return false;
    int digits[4];
    for (int i = 0; i < 4; ++i) {
        const char16_t c = text.at(i < 2 ? i : i + 1).unicode();
        if (c < u'0' || c > u'9')
            return false;
        digits[i] = c - u'0';
    }
    return digits[0] * 10 + digits[1] <= 23 && digits[2] <= 5;
}

Instant date(DuePreset preset, Instant now, const Calendar& calendar)
{
    const Instant start = calendar.startOfDay(now);
    int days = 0;
    switch (preset) {
    case DuePreset::today:
        days = 0;
        break;
    case DuePreset::tomorrow:
        days = 1;
        break;
    case DuePreset::nextWeek: {
        const int weekday = calendar.weekday(start); // Sunday = 1 … Saturday = 7
        days = (9 - weekday) % 7;
        if (days == 0)
            days = 7;
        break;
    }
    }
    if (days == 0)
        return start;
    // Adding days to a start of day can land after midnight where the day starts late; normalise.
    return calendar.startOfDay(calendar.addingDays(start, days));
}

QString dayLabel(const QString& key, Instant now, const Calendar& calendar)
{
    if (key == TaskLists::dayKey(now, calendar))
        return QStringLiteral("Today");
    const Instant tomorrow = calendar.addingDays(calendar.startOfDay(now), 1);
    if (key == TaskLists::dayKey(tomorrow, calendar))
        return QStringLiteral("Tomorrow");
    const std::optional<Instant> day = date(key, calendar);
    if (!day)
        return key;

    // Fixed English names: the process locale must not leak into this label.
    static constexpr std::array<const char*, 7> weekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateComponents c = calendar.components(*day);
    QString label =
        QStringLiteral("%1 %2 %3")
            .arg(QLatin1String(weekdays[c.weekday - 1]), QString::number(c.day), QLatin1String(months[c.month - 1]));
    if (c.year != calendar.components(now).year)
        label += u' ' + QStringLiteral("%1").arg(c.year, 4, 10, QLatin1Char('0'));
    return label;
}

} // namespace veltrum::TaskDates
