#pragma once

#include "log/LogRecord.h"

#include <QString>

namespace veltrum {

// One log query. An empty field sets no condition, so the default filter matches every record.
struct LogFilter {
    QString level;       // equal, case-sensitive
    QString module;      // equal, case-sensitive
    QString event;       // substring of the record's event, case-sensitive
    QString correlation; // the request id, else the operation id, compared in lower case
    QString since;       // timestamp not less than this, compared as text
    QString until;       // timestamp not greater than this, compared as text

    bool matches(const LogRecord& record) const;

    friend bool operator==(const LogFilter&, const LogFilter&) = default;
};

} // namespace veltrum
