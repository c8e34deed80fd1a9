#include "model/DateCoding.h"

#include "support/Iso8601.h"

#include <cmath>

namespace veltrum {

namespace {

// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z in seconds since 2001.
constexpr double firstWritable = -63113904000.0;
constexpr double pastLastWritable = 252423993600.0;

// Whether the text form can carry the date: finite, within the years 0001 to 9999 in UTC.
bool writable(Instant date)
{
    const double s = date.secondsSince2001;
    return std::isfinite(s) && std::floor(s) >= firstWritable && s < pastLastWritable;
}

const QString outsideYears = QStringLiteral("the date lies outside the years 0001 to 9999");

} // namespace

JSON encodeDate(Instant date, DateCoding coding, const QString& path)
{
    const double s = date.secondsSince2001;
    if (coding == DateCoding::secondsSince2001) {
        if (!std::isfinite(s))
            throw JSONError(JSONError::Kind::nonFiniteNumber, path, QStringLiteral("a date is not finite"));
        return JSON(s);
    }
    if (!writable(date))
        throw JSONError(JSONError::Kind::invalidValue, path, outsideYears);
    return JSON(Iso8601::format(date));
}

bool encodable(Instant date, DateCoding coding)
{
    return coding == DateCoding::secondsSince2001 ? std::isfinite(date.secondsSince2001) : writable(date);
}

Instant decodeDate(const JSON& value, const QString& path, DateCoding coding)
{
    if (coding == DateCoding::secondsSince2001)
        return Instant::fromSecondsSince2001(JSONReader::asNumber(value, path));
    const QString text = JSONReader::asString(value, path);
    if (auto date = Iso8601::parse(text, Iso8601::Fraction::none)) {
        // An offset can move a date of year 0001 or 9999 out of the years the text form carries; read, it
        // could never be written again.
        if (!writable(*date))
            throw JSONError(JSONError::Kind::invalidValue, path, outsideYears);
        return *date;
    }
    throw JSONError(JSONError::Kind::invalidValue, path,
                    QStringLiteral("the text is not a date of the form YYYY-MM-DDTHH:MM:SSZ"));
}

} // namespace veltrum
