#pragma once

#include "support/Instant.h"
#include "support/Json.h"

namespace veltrum {

// How a record's dates are written in JSON.
enum class DateCoding {
    iso8601,          // task files, backups, sync records: "YYYY-MM-DDTHH:MM:SSZ", fraction floored away
    secondsSince2001, // JSON kept inside database columns: a number of seconds with its fraction
};

// A date's JSON value. A date that the text form cannot carry (not finite, or outside the years 0001 to
// 9999, which would be written but never read back) throws JSONError(invalidValue) at `path`.
JSON encodeDate(Instant date, DateCoding coding, const QString& path = QString());
// Whether encodeDate() writes the date rather than throwing.
bool encodable(Instant date, DateCoding coding);
// Reads a date: internet date-time text without a fraction ("Z" or a numeric offset), or a number of seconds.
Instant decodeDate(const JSON& value, const QString& path, DateCoding coding);

} // namespace veltrum
