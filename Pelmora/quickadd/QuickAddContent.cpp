/*
 * Works out what the quick-add form shows, as plain values computed from the application state and
 * a draft, without touching either. The typed line is parsed against the current projects, clock
 * and calendar, and the result decides the chips, preview and warnings. The state's load, save and
 * reminder conditions then choose the status line, the button titles and what is enabled. The same
 * helpers serve the form when it submits, so its checks and its display follow the same rules.
 */
#include "quickadd/QuickAddContent.h"

#include "model/QuickParser.h"
#include "platform/L10n.h"
#include "state/AppState.h"
#include "state/ShortcutAction.h"
#include "ui/Theme.h"

namespace pelmora {

veltrum::QuickParseResult QuickAddContent::parse(const AppState& state, const QString& text)
{
    return veltrum::QuickParser::parse(text, state.sortedProjects(), state.clock().now(), state.calendar());
}

// A draft without a key is not tied to a data space yet and counts as unchanged.
bool QuickAddContent::contextChangedFor(const AppState& state, const QuickAddDraft& draft)
{
    return draft.draftSpaceKey.has_value() && *draft.draftSpaceKey != state.dataSpaceKey();
}

// A scheduler without a message never needs attention, whatever its permission or error. With a
// message, it does when permission is anything but allowed or an error is present.
bool QuickAddContent::reminderNeedsAttention(const AppState& state)
{
    const ReminderScheduler* reminders = state.reminders();
    if (!reminders || !reminders->message())
        return false;
    return reminders->authorization() != ReminderAuthorization::allowed || reminders->error().has_value();
}

QuickAddContent QuickAddContent::of(const AppState& state, const QuickAddDraft& draft)
{
    return of(state, draft, parse(state, draft.text));
}

QuickAddContent QuickAddContent::of(const AppState& state, const QuickAddDraft& draft, veltrum::QuickParseResult result)
{
    QuickAddContent content;
    content.parsed = std::move(result);
    content.contextChanged = contextChangedFor(state, draft);
    const veltrum::QuickParseResult& parsed = content.parsed;
    const AppLanguage language = L10n::language();

    const ShortcutBindings& bindings = state.shortcutBindings();
    // Without a stored binding the label stays empty, and the form then hides it.
    const auto binding = bindings.constFind(ShortcutActions::rawValue(ShortcutAction::quickAdd));
    if (binding != bindings.cend())
        content.shortcutLabel = binding->label();

    if (parsed.due) {
        content.dayChip = L10n::dayLabel(*parsed.due, state.clock().now(), state.calendar(), language);
        // The time only extends the day: a parsed time without a day produces no chip.
        if (parsed.dueTime)
            content.dayChip += QStringLiteral(" \u00B7 ") + *parsed.dueTime;
    }
    if (parsed.remindAt)
        content.reminderChip = L10n::tr(QStringLiteral("Reminder"));
    if (parsed.projectId) {
        // The parser yields only an id, so the name and colour are looked up here. If no project
        // has that id, the chip is left out.
        for (const veltrum::Project& project : state.file().projects) {
            if (project.id == *parsed.projectId) {
                content.projectChip = ProjectChip{project.name, colorFromHex(project.color)};
                break;
            }
        }
    }
    if (parsed.priority) {
        QString raw = veltrum::PriorityRaw::rawValue(*parsed.priority);
        // The capitalised raw value is the translation key, so "high" is looked up as "High". The
        // raw value must not be empty.
        raw[0] = raw.at(0).toUpper();
        content.priorityChip = L10n::tr(raw);
    }

    // The choice of sentence follows the parsed project alone, also when that project no longer exists.
    if (parsed.title.isEmpty())
        content.preview = L10n::tr(QStringLiteral("Type a task\u2026"));
    else if (parsed.projectId)
        content.preview = L10n::format(L10n::tr(QStringLiteral("Saves as \u201C%@\u201D")), parsed.title);
    else
        content.preview = L10n::format(L10n::tr(QStringLiteral("Saves as \u201C%@\u201D in Inbox")), parsed.title);

    for (const QString& warning : parsed.warnings)
        content.warnings.append(L10n::parserWarning(warning));

    content.showsChangedListNotice = content.contextChanged;
    // Once the task is captured it belongs to its data space, so the notice may still show but the
    // draft can no longer be moved.
    content.showsUseThisList = content.contextChanged && !draft.capturedID;
    content.useThisListEnabled = state.canEdit();

    const PendingSaveState& save = state.pendingSaveState();
    // Only one status is shown, the most basic problem first: a failed load hides a failed save,
    // which hides a reminder message. The reminder message appears only when the line asks for a
    // reminder.
    if (state.loadError())
        content.status = *state.loadError();
    else if (save.isFailed())
        content.status = save.message();
    else if (parsed.remindAt && state.reminders() && state.reminders()->message())
        content.status = *state.reminders()->message();

    // The text is locked after capture, because a later submit only retries and would not apply
    // edits to the task.
    content.fieldEnabled = !draft.capturedID;
    content.openPelmoraEnabled = !draft.saving;
    content.secondaryTitle = L10n::tr(draft.capturedID ? QStringLiteral("Close") : QStringLiteral("Cancel"));
    // The order mirrors the steps of a submit: add, then write a save that is not idle, then deal
    // with reminders. A captured task with a failed save therefore offers "Retry saving" even when
    // notifications are denied as well.
    if (draft.saving)
        content.primaryTitle = L10n::tr(QStringLiteral("Saving\u2026"));
    else if (!draft.capturedID)
        content.primaryTitle = L10n::tr(QStringLiteral("Add task"));
    else if (!save.isIdle())
        content.primaryTitle = L10n::tr(QStringLiteral("Retry saving"));
    else if (state.reminders() && state.reminders()->authorization() == ReminderAuthorization::denied)
        content.primaryTitle = L10n::tr(QStringLiteral("Open notification settings"));
    else
        content.primaryTitle = L10n::tr(QStringLiteral("Retry"));
    content.primaryEnabled = state.canEdit() && !content.contextChanged && !draft.saving && !parsed.title.isEmpty();
    return content;
}

} // namespace pelmora
