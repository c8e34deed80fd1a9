/*
 * Tests a record against the filter's non-empty fields and rejects it at the first one that fails.
 */
#include "log/LogFilter.h"

namespace veltrum {

bool LogFilter::matches(const LogRecord& record) const
{
    if (!level.isEmpty() && record.level != level)
        return false;
    if (!module.isEmpty() && record.module != module)
        return false;
    if (!event.isEmpty() && !record.event.contains(event, Qt::CaseSensitive))
        return false;
    if (!correlation.isEmpty()) {
        // Both sides are lowered, so an id pasted in upper case still matches; one matching id is
        // enough.
        const QString wanted = correlation.toLower();
        const bool byRequest = record.requestID && record.requestID->toLower() == wanted;
        const bool byOperation = record.operationID && record.operationID->toLower() == wanted;
        if (!byRequest && !byOperation)
            return false;
    }
    if (!since.isEmpty() && LogRecord::compareText(record.timestamp, since) < 0)
        return false;
    // A bare day such as 2024-01-05 shuts out that whole day here, because the longer timestamps
    // sort after their own prefix.
    if (!until.isEmpty() && LogRecord::compareText(record.timestamp, until) > 0)
        return false;
    return true;
}

} // namespace veltrum
