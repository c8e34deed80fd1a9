#pragma once

#include "model/QuickParseResult.h"
#include "support/Uuid.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora {

class AppState;

// Where one quick-add draft stands: the form's own fields.
struct QuickAddDraft {
    QString text;
    bool saving = false;
    // The task this draft added; once set, the draft is never added again.
    std::optional<veltrum::Uuid> capturedID;
    // The data space the draft belongs to; none until the form has seen the loaded state.
    std::optional<QString> draftSpaceKey;
};

// Everything the quick-add form shows for one draft over the state as it is now: the translated texts of
// every row, and which controls are enabled. Recomputed from scratch on every change (nothing is cached:
// the line is parsed again each time).
struct QuickAddContent {
    struct ProjectChip {
        QString name;
        QColor color;
    };

    veltrum::QuickParseResult parsed;
    bool contextChanged = false;

    // The shortcut that opens the form, as the binding labels itself; empty without one.
    QString shortcutLabel;
    // Day label, with " · " and the time when the line has one; empty without a day.
    QString dayChip;
    QString reminderChip;
    std::optional<ProjectChip> projectChip;
    QString priorityChip;
    QString preview;
    QStringList warnings;
    bool showsChangedListNotice = false;
    bool showsUseThisList = false;
    bool useThisListEnabled = false;
    // The first of: the load error, the failed save's message, the scheduler's message (only for a line
    // with a reminder). Empty for none.
    QString status;

    bool fieldEnabled = true;
    bool openPelmoraEnabled = true;
    QString secondaryTitle;
    QString primaryTitle;
    bool primaryEnabled = false;

    static QuickAddContent of(const AppState& state, const QuickAddDraft& draft);
    // The same for a line already parsed (its projects may have changed since).
    static QuickAddContent of(const AppState& state, const QuickAddDraft& draft, veltrum::QuickParseResult parsed);
    // The line as the form reads it now: the state's projects in display order, its clock and calendar.
    static veltrum::QuickParseResult parse(const AppState& state, const QString& text);
    static bool contextChangedFor(const AppState& state, const QuickAddDraft& draft);
    // Whether the scheduler's state keeps a form with a reminder open after an add or a retry. Only a
    // problem that a retry can change does: permission not granted, or a scheduling error. The note about
    // reminders beyond the nearest ones is information, not a problem.
    static bool reminderNeedsAttention(const AppState& state);
};

} // namespace pelmora
