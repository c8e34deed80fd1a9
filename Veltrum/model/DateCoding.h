#pragma once

namespace veltrum {

// How a record's dates are written in JSON.
enum class DateCoding {
    iso8601,          // task files, backups, sync records: "YYYY-MM-DDTHH:MM:SSZ", fraction floored away
    secondsSince2001, // JSON kept inside database columns: a number of seconds with its fraction
};

} // namespace veltrum
