#pragma once

#include "model/TodoTask.h"
#include "support/Calendar.h"
#include "support/Instant.h"
#include "support/Uuid.h"

#include <QList>
#include <optional>

namespace veltrum {

// The simple-mode queue of tasks to work on today. Queued tasks keep their places while the user
// works through them; newly due tasks join at the end, most important first.
class SimpleQueue {
public:
    // Entries the simple window shows.
    static constexpr qsizetype visibleLimit = 7;

    SimpleQueue() = default;

    // Brings the queue in line with all tasks of the space as of `now`: drops what is done, undated or
    // not yet due, appends what newly became due.
    void reconcile(const QList<TodoTask>& tasks, Instant now, const Calendar& calendar);

    QList<Uuid> visible() const { return m_ids.first(std::min(m_ids.size(), visibleLimit)); }
    qsizetype count() const { return m_ids.size(); }
    std::optional<Uuid> current() const;
    const QList<Uuid>& ids() const { return m_ids; }

    friend bool operator==(const SimpleQueue&, const SimpleQueue&) = default;

private:
    QList<Uuid> m_ids;
};

} // namespace veltrum
