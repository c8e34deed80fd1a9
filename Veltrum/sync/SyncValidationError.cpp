/*
 * Holds the one fixed text that SyncValidationError gives as its description.
 */
#include "sync/SyncValidationError.h"

namespace veltrum {

const QString SyncValidationError::message =
    QStringLiteral("Some items exceed sync limits. Shorten notes or split large lists, then retry.");

} // namespace veltrum
