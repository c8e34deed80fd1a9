#pragma once

#include "model/Priority.h"
#include "support/Instant.h"
#include "support/Uuid.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace veltrum {

// What the quick-add parser proposes for one typed line.
struct QuickParseResult {
    QString title;                   // unrecognised tokens as typed, joined by one space; may be empty
    std::optional<QString> due;      // day key "YYYY-MM-DD"
    std::optional<QString> dueTime;  // "HH:MM", present whenever the line holds a time
    std::optional<Instant> remindAt; // only when the time could be placed after now
    std::optional<Uuid> projectId;
    std::optional<Priority> priority;
    QStringList warnings; // in the order they arose: at most one about the project, then one about the reminder

    friend bool operator==(const QuickParseResult&, const QuickParseResult&) = default;
};

} // namespace veltrum
