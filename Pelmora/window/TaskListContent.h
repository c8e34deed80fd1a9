#pragma once

#include "model/ListSelection.h"
#include "model/Project.h"
#include "model/Tag.h"
#include "model/TagFilter.h"
#include "model/TodoTask.h"
#include "platform/AppLanguage.h"
#include "support/Calendar.h"
#include "support/Instant.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace pelmora {

// One line of the task list: a day heading of Upcoming, a task, or the heading of the Completed section.
struct TaskListItem {
    enum class Kind { dayHeader, task, completedHeader };

    Kind kind = Kind::task;
    // Task: its index among TaskListContent's tasks (TaskListContent::task, TaskListContent::ids).
    qsizetype task = -1;
    // Day heading: the day key "YYYY-MM-DD".
    QString dayKey;

    friend bool operator==(const TaskListItem&, const TaskListItem&) = default;
};

// The lines of the list on screen, in order, rebuilt from the state on every change. One pass over the
// list's tasks; nothing here creates widgets, and no task is copied: the tasks are read in place from the
// list they came from (the state's own task list), by position.
struct TaskListContent {
    // The list the tasks are read from; `sourceOwner`, when given, is the object that keeps it alive.
    const QList<veltrum::TodoTask>* source = nullptr;
    QPointer<const QObject> sourceOwner;
    bool owned = false;
    // Per task of the list, in display order (for Upcoming, day by day): its position in the source and
    // its id. Lines refer to tasks by index into these.
    QList<qsizetype> positions;
    QList<veltrum::Uuid> ids;
    QList<TaskListItem> items;
    // Done tasks of a list with a Completed section; the heading's count.
    int doneCount = 0;
    bool collapsed = false;

    qsizetype taskCount() const { return ids.size(); }
    // The task of index `index`, or null when the source no longer holds it where it stood: the source
    // changed since this content was built, and a new one is on its way in the same turn of the event loop.
    const veltrum::TodoTask* task(qsizetype index) const;

    struct Input {
        veltrum::ListSelection list = veltrum::ListSelection::today();
        // The list's tasks after its tag filter, in display order: positions in `source` (the state's
        // AppState::baseTaskPositions, narrowed by the filter).
        const QList<veltrum::TodoTask>* source = nullptr;
        QPointer<const QObject> sourceOwner;
        QList<qsizetype> positions;
        // AppState::completedSectionKey: present for Today and projects.
        std::optional<QString> completedSectionKey;
        bool collapsed = false;
    };
    static TaskListContent build(Input input);
};

namespace TaskListRules {

// Side insets of the pane: 44 above 844, 30 above 580, else 20.
int sideInset(int paneWidth);

// "Add a task to Work", with " · gets Urgent, Home" for the values a new task takes from the filter. Names of
// inherited values whose tag or value has gone are left out.
QString addPlaceholder(const QString& title, const veltrum::TagFilter& filter, const QList<veltrum::Tag>& sortedTags,
                       const QList<veltrum::Tag>& fileTags, AppLanguage language);

} // namespace TaskListRules
} // namespace pelmora
