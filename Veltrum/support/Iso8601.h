#pragma once

#include "support/Instant.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace veltrum {

// Strict ISO-8601 internet date-times (RFC 3339 profile), always UTC on output.
namespace Iso8601 {

enum class Fraction {
    none,     // "2024-03-01T09:30:00Z": a fraction fails to parse
    required, // "2024-03-01T09:30:00.250Z": a missing fraction fails to parse
    optional, // either form parses
};

// "YYYY-MM-DDTHH:MM:SSZ"; the fraction of a second is dropped by flooring.
QString format(Instant instant);
// "YYYY-MM-DDTHH:MM:SS.mmmZ"; milliseconds floored.
QString formatWithMilliseconds(Instant instant);

// Accepts "Z" or a numeric offset "+HH:MM"/"-HH:MM"; "T" and "Z" must be upper case. Years 0001–9999.
std::optional<Instant> parse(QStringView text, Fraction fraction = Fraction::none);

} // namespace Iso8601

// Days since 1970-01-01 for a proleptic Gregorian civil date, and back.
qint64 daysFromCivil(int year, int month, int day);
void civilFromDays(qint64 days, int& year, int& month, int& day);

} // namespace veltrum
