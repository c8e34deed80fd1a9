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
#include <QString>
#include <optional>

namespace pelmora {

// One line of the task list: a day heading of Upcoming, a task, or the heading of the Completed section.
struct TaskListItem {
    enum class Kind { dayHeader, task, completedHeader };

    Kind kind = Kind::task;
    // Task: its index in TaskListContent::tasks.
    qsizetype task = -1;
    // Day heading: the day key "YYYY-MM-DD".
    QString dayKey;

    friend bool operator==(const TaskListItem&, const TaskListItem&) = default;
};

// The lines of the list on screen, in order, rebuilt from the state on every change. One pass over the
// tasks (plus the Upcoming grouping); nothing here creates widgets.
struct TaskListContent {
    // The tasks in the order shown (for Upcoming, day by day).
    QList<veltrum::TodoTask> tasks;
    QList<TaskListItem> items;
    // Done tasks of a list with a Completed section; the heading's count.
    int doneCount = 0;
    bool collapsed = false;

    struct Input {
        veltrum::ListSelection list = veltrum::ListSelection::today();
        // The list's tasks after its tag filter, in display order (AppState::tasks).
        QList<veltrum::TodoTask> tasks;
        // Needed by the Upcoming grouping.
        QList<veltrum::Project> projects;
        // AppState::completedSectionKey: present for Today and projects.
        std::optional<QString> completedSectionKey;
        bool collapsed = false;
        veltrum::Instant today;
        veltrum::Calendar calendar;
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
