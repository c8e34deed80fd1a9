/*
 * Converts between instants and ISO 8601 text using integer calendar arithmetic, with no time zone
 * database involved. Formatting splits a millisecond count into days and time of day and passes
 * the days to civilFromDays(); parsing checks the text field by field and goes back through
 * daysFromCivil(). Output is in UTC with a "Z", while input may carry a numeric offset.
 */
#include "support/Iso8601.h"

#include <cmath>

namespace veltrum {

// Counts days from 1970-01-01, negative before it. Years are taken to start in March, which puts
// the leap day last, and are grouped into 400-year eras of 146097 days. For 1970-01-01, y becomes
// 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 = 0. The date must
// already be valid.
qint64 daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // belongs to era -1, which keeps yoe within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * unsigned(m + (m > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

// The inverse of daysFromCivil(). Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which
// is January; the year then goes up by one to 1970 because January and February close the
// March-based year.
void civilFromDays(qint64 z, int& year, int& month, int& day)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(y + (month <= 2));
}

namespace Iso8601 {

namespace {

QString formatParts(qint64 totalMs, bool withMs)
{
    qint64 seconds = totalMs / 1000;
    qint64 ms = totalMs % 1000;
    // Remainders of negative numbers are negative, so both splits borrow from the larger unit. A
    // total of -1 ms becomes second -1 with 999 ms, then day -1 with 86399 seconds:
    // 1969-12-31T23:59:59.999Z.
    if (ms < 0) {
        ms += 1000;
        seconds -= 1;
    }
    qint64 days = seconds / 86400;
    qint64 rem = seconds % 86400;
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    int y, m, d;
    civilFromDays(days, y, m, d);
    const int hh = int(rem / 3600), mm = int(rem % 3600 / 60), ss = int(rem % 60);
    if (y >= 0 && y <= 9999) {
        // The common years, written digit by digit: every stored task's dates pass through here.
        char text[24];
        const auto put = [&text](int at, int value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                text[at + i] = char('0' + value % 10);
        };
        put(0, y, 4);
        text[4] = '-';
        put(5, m, 2);
        text[7] = '-';
        put(8, d, 2);
        text[10] = 'T';
        put(11, hh, 2);
        text[13] = ':';
        put(14, mm, 2);
        text[16] = ':';
        put(17, ss, 2);
        qsizetype size = 19;
        if (withMs) {
            text[19] = '.';
            put(20, int(ms), 3);
            size = 23;
        }
        text[size++] = 'Z';
        return QString::fromLatin1(text, size);
    }
    char buf[40];
    if (withMs)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, m, d, hh, mm, ss, int(ms));
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, m, d, hh, mm, ss);
    return QString::fromLatin1(buf);
}

// Accepts exactly count ASCII digits, with no sign or space. On failure value may hold a partial
// result.
bool digits(QStringView text, qsizetype pos, int count, int& value)
{
    if (pos + count > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool expect(QStringView text, qsizetype pos, char c)
{
    return pos < text.size() && text[pos] == QLatin1Char(c);
}

int daysInMonth(int y, int m)
{
    static const int table[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return table[m - 1];
}

} // namespace

QString format(Instant instant)
{
    return formatParts(instant.wholeSecondsSince1970() * 1000, false);
}

QString formatWithMilliseconds(Instant instant)
{
    return formatParts(instant.msSince1970(), true);
}

std::optional<Instant> parse(QStringView text, Fraction fraction)
{
    int y, mo, d, h, mi, s;
    if (!digits(text, 0, 4, y) || !expect(text, 4, '-') || !digits(text, 5, 2, mo) || !expect(text, 7, '-')
        || !digits(text, 8, 2, d) || !expect(text, 10, 'T') || !digits(text, 11, 2, h) || !expect(text, 13, ':')
        || !digits(text, 14, 2, mi) || !expect(text, 16, ':') || !digits(text, 17, 2, s))
        return std::nullopt;
    // The month is checked before daysInMonth() uses it as a table index. A leap second, written
    // as 60, is refused.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    qsizetype pos = 19;
    double frac = 0.0;
    if (expect(text, pos, '.')) {
        if (fraction == Fraction::none)
            return std::nullopt;
        ++pos;
        const qsizetype start = pos;
        double scale = 0.1;
        while (pos < text.size() && text[pos].unicode() >= '0' && text[pos].unicode() <= '9') {
            frac += (text[pos].unicode() - '0') * scale;
            scale /= 10;
            ++pos;
        }
        // A point needs one to nine digits after it.
        if (pos == start || pos - start > 9)
            return std::nullopt;
    } else if (fraction == Fraction::required) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    if (expect(text, pos, 'Z')) {
        ++pos;
    } else if (expect(text, pos, '+') || expect(text, pos, '-')) {
        const int sign = text[pos] == QLatin1Char('+') ? 1 : -1;
        int oh, om;
        if (!digits(text, pos + 1, 2, oh) || !expect(text, pos + 3, ':') || !digits(text, pos + 4, 2, om) || oh > 23
            || om > 59)
            return std::nullopt;
        // The offset is subtracted below to reach UTC: 12:00:00+02:00 gives 7200 seconds and so
        // 10:00:00Z.
        offsetSeconds = sign * (oh * 3600 + om * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    const qint64 seconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s - offsetSeconds;
    return Instant::fromSecondsSince1970(double(seconds) + frac);
}

} // namespace Iso8601
} // namespace veltrum
