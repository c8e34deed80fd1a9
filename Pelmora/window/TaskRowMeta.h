#pragma once

#include "model/ListSelection.h"
#include "model/Project.h"
#include "model/TodoTask.h"
#include "platform/AppLanguage.h"
#include "support/Calendar.h"
#include "support/Instant.h"

#include <QColor>
#include <QString>
#include <optional>

namespace pelmora {

// What one task row shows, worked out from the task, its project, the list on screen and today. The row
// widget only paints this; every rule lives here so that it can be pinned without widgets.
struct TaskRowMeta {
    // The palette colour a text or symbol is drawn in.
    enum class Ink { ink, muted, accentInk, high };

    struct SubtaskCount {
        int done = 0;
        int total = 0;
        Ink ink = Ink::muted;
        // "2/5": digits are never translated.
        QString text;
        // "Subtasks 2/5".
        QString accessibleName;
        friend bool operator==(const SubtaskCount&, const SubtaskCount&) = default;
    };
    struct Bell {
        Ink ink = Ink::accentInk;
        QString accessibleName;
        friend bool operator==(const Bell&, const Bell&) = default;
    };
    struct ProjectLabel {
        QColor dot;
        QString name;
        friend bool operator==(const ProjectLabel&, const ProjectLabel&) = default;
    };
    struct DueLabel {
        QString text;
        Ink ink = Ink::muted;
        friend bool operator==(const DueLabel&, const DueLabel&) = default;
    };

    // The title as shown: "Untitled" for a title that is blank after trimming, else the stored title.
    QString title;
    bool struckThrough = false;
    Ink titleInk = Ink::ink;
    std::optional<SubtaskCount> subtasks;
    // The high-priority flag of an open task.
    bool flag = false;
    std::optional<Bell> bell;
    std::optional<ProjectLabel> project;
    std::optional<DueLabel> due;
    // "HH:MM" as stored, shown whenever the task has a due day and a time.
    std::optional<QString> dueTime;
    bool hasTags = false;

    // `calendar` is the user's: it decides today's day key.
    static TaskRowMeta make(const veltrum::TodoTask& task, const std::optional<veltrum::Project>& project,
                            const veltrum::ListSelection& list, veltrum::Instant today,
                            const veltrum::Calendar& calendar, AppLanguage language);

    friend bool operator==(const TaskRowMeta&, const TaskRowMeta&) = default;
};

namespace TaskRowRules {

// "Untitled" (translated) when the title is blank after trimming white space and line breaks.
QString displayTitle(const QString& title, AppLanguage language);
// The drag preview keeps the title as typed, spaces included; only an empty title becomes "Untitled".
QString dragTitle(const QString& title, AppLanguage language);

// Whether the meta line names the project: never in a project's own list, in Inbox only for a task that
// has one, elsewhere always (a task without project shows the grey dot and "Inbox").
bool showsProject(const veltrum::ListSelection& list, const veltrum::TodoTask& task);

// The due day's label, or none: Upcoming already groups its rows under day headings, and Today does not
// repeat its own day.
std::optional<QString> dueDateLabel(const veltrum::TodoTask& task, const veltrum::ListSelection& list,
                                    veltrum::Instant today, const veltrum::Calendar& calendar, AppLanguage language);

// The dot of a task without a project.
inline constexpr QRgb inboxDot = 0xFF8B93A1;

} // namespace TaskRowRules
} // namespace pelmora
