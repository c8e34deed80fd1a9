#pragma once

#include "model/ListSelection.h"
#include "model/Tag.h"
#include "model/TodoTask.h"
#include "platform/AppLanguage.h"
#include "support/Calendar.h"
#include "support/Instant.h"

#include <QList>
#include <QString>
#include <optional>

namespace pelmora {

// Everything the task list's header block shows, from the list on screen. The header widget paints it.
struct TaskListHeaderModel {
    // Tasks of the list after its tag filter, the done ones among them, and the list before the filter.
    int total = 0;
    int done = 0;
    int shownOf = 0;
    bool filterActive = false;
    double fraction = 0;
    int percent = 0;

    // Unfiltered counts line: `countsDone` in the accent ink, then `countsRest` (" / 5 Completed") muted.
    QString countsDone;
    QString countsRest;
    // "57%".
    QString percentText;
    // With a filter: "2 of 5 done · 5 of 12 shown".
    QString sentence;
    // The completion line is one accessibility element: "Completed" with this value.
    QString accessibleName;
    QString accessibleValue;

    // Over the title: the application's name for the Completed list and projects.
    std::optional<QString> eyebrow;
    // Beside the title, for Today only.
    std::optional<QString> date;
    // Under the title, for the Completed list only.
    std::optional<QString> subtitle;
    // The symbol of the tilted tile.
    QString symbol;
    // The tag filter button is offered once a tag has a value to filter by.
    bool showsFilterButton = false;

    struct Input {
        veltrum::ListSelection list = veltrum::ListSelection::today();
        // AppState::tasks and AppState::baseTasks. Without the tasks, their number and how many are done.
        const QList<veltrum::TodoTask>* tasks = nullptr;
        qsizetype taskCount = 0;
        qsizetype doneCount = 0;
        qsizetype baseTaskCount = 0;
        qsizetype filterCount = 0;
        // The file's tags.
        const QList<veltrum::Tag>* tags = nullptr;
        veltrum::Instant today;
        veltrum::Calendar calendar;
        AppLanguage language = AppLanguage::english;
    };
    static TaskListHeaderModel make(const Input& input);

    friend bool operator==(const TaskListHeaderModel&, const TaskListHeaderModel&) = default;
};

namespace TaskListHeaderRules {

// The share of done tasks in whole percent, a half going up; 0 for an empty list.
int percent(int done, int total);
// The tile shows only on a pane wider than 480.
bool showsIcon(int paneWidth);
QString symbol(const veltrum::ListSelection& list);
// The filter button shows once at least one tag has a value to filter by.
bool showsFilterButton(const QList<veltrum::Tag>& tags);

} // namespace TaskListHeaderRules
} // namespace pelmora
