#pragma once

#include "support/Json.h"

#include <QtGlobal>

namespace veltrum {

// The logger's state as the settings window shows it.
struct LogHealth {
    bool persistent = false; // the latest write pass completed
    qint64 dropped = 0;      // records lost to the buffer bound since creation or the last clear
    qint64 pending = 0;      // records waiting to be written
    bool debugEnabled = false;

    JSON toJSON() const;
    // All four keys are required. Throws JSONError.
    static LogHealth fromJSON(const JSON& json);

    friend bool operator==(const LogHealth&, const LogHealth&) = default;
};

} // namespace veltrum
