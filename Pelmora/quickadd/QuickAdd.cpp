/*
 * Builds the quick-add form and keeps it in step with the application state. Each edit of the
 * line, state change, reminder change or language change ends in refresh(), which derives one
 * QuickAddContent from the state and the draft and pushes it into the widgets. The first show
 * starts a load, after which the draft is tied to the current data space. submit() checks the
 * draft and hands it to a coroutine that adds the task or retries what was left undone, then
 * either closes the form or refreshes it. Both coroutines hold the form through a QPointer, since
 * it can be destroyed while they wait.
 */
#include "quickadd/QuickAdd.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "quickadd/QuickChip.h"
#include "state/AppState.h"
#include "ui/AccentButtonStyle.h"
#include "ui/BrandLogo.h"
#include "ui/EditReturnMonitor.h"
#include "ui/ElidedText.h"
#include "ui/FieldFrame.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/ScheduleSecondaryButtonStyle.h"
#include "ui/StyledButton.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// The accent button, dimmed while it cannot be used (the shared style leaves the disabled look to callers).
class QuickAddPrimaryStyle : public AccentButtonStyle {
public:
    // Also used by the plain style below, so that both kinds of button look equally faint when
    // disabled.
    static constexpr qreal disabledOpacity = 0.45;

    // The style holds no data of its own, so one instance, built on the first call, serves every
    // button that asks for it.
    static std::shared_ptr<const QuickAddPrimaryStyle> quickAddShared()
    {
        static const auto instance = std::make_shared<const QuickAddPrimaryStyle>();
        return instance;
    }

    ButtonLook look(const StyledButton& button) const override
    {
        ButtonLook look = AccentButtonStyle::look(button);
        // This replaces the opacity of the base look rather than multiplying it, so a disabled
        // button is drawn at exactly 0.45.
        if (!button.isEnabled())
            look.opacity = disabledOpacity;
        return look;
    }
};

// A text-only button in the accent ink: no surface, dimmed while pressed or disabled.
class QuickAddPlainStyle : public ButtonStyle {
public:
    static std::shared_ptr<const QuickAddPlainStyle> quickAddShared()
    {
        static const auto instance = std::make_shared<const QuickAddPlainStyle>();
        return instance;
    }

    ButtonLook look(const StyledButton& button) const override
    {
        ButtonLook look;
        look.fill = Qt::transparent;
        look.label = Theme::accentInk().resolve(&button);
        look.font = button.font();
        look.cornerRadius = 6;
        // Disabled is tested before pressed, so a button disabled while held down gets 0.45 and
        // not 0.7.
        look.opacity = !button.isEnabled() ? QuickAddPrimaryStyle::disabledOpacity : button.isDown() ? 0.7 : 1.0;
        return look;
    }
    QMarginsF labelMargins() const override { return {2, 6, 2, 6}; }
};

// The product mark at a fixed size, painted, so it stays out of the accessibility tree like every mark.
class QuickAddMark : public QWidget {
public:
    explicit QuickAddMark(int side, QWidget* parent) : QWidget(parent), m_side(side)
    {
        setFixedSize(side, side);
        // Clicks on the mark go to the widget beneath it, as if the mark were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        BrandLogo(BrandLogo::sharedImage(), m_side).paint(painter, QRectF(rect()).center());
    }

private:
    int m_side;
};

// Creates a label whose text is shown literally: with Qt::PlainText a status or warning containing
// "<b>" displays those characters instead of being read as markup.
QLabel* quickAddLabel(const QString& objectName, TextStyle style, const ThemeColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TextStyles::font(style));
    Theme::setColor(label, QPalette::WindowText, color);
    return label;
}

// Empties a layout and destroys its widgets at once, not through deleteLater(), so old and new
// rows never exist side by side during a rebuild. takeAt(0) passes ownership of the item to the
// caller, hence the second delete. A nested layout's own widgets would not be reached; the callers
// put only widgets in directly, and deleting a row widget takes its chips with it.
void clearQuickAddLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
}

} // namespace

// Builds the rows from top to bottom, then connects the sources of change, and fills everything
// through the final refresh(). Texts that never vary are registered with L10n here; those that
// depend on the draft are set in refresh().
QuickAdd::QuickAdd(AppState& state, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_state(state), m_close(std::move(close))
{
    setObjectName(QStringLiteral("quickAdd"));
    setFixedWidth(formWidth);
    setAutoFillBackground(true);
    Theme::setColor(this, QPalette::Window, Theme::panel());
    Theme::setColor(this, QPalette::WindowText, Theme::ink());
    keyboardFocusScope(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("quickAddContent"));
    outer->addWidget(m_content);

    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(rowSpacing);

    // 1. Header.
    auto* header = new QHBoxLayout;
    header->addWidget(new QuickAddMark(logoSize, m_content));
    QLabel* title = quickAddLabel(QStringLiteral("quickAddTitle"), TextStyle::title2, Theme::ink(), m_content);
    // Replaces the title2 font that the helper has just set.
    title->setFont(TextStyles::systemFont(17, QFont::DemiBold));
    L10n::setStaticText(title, QStringLiteral("Quick add"));
    header->addWidget(title);
    header->addStretch(1);
    m_shortcut = quickAddLabel(QStringLiteral("shortcutLabel"), TextStyle::caption, Theme::muted(), m_content);
    header->addWidget(m_shortcut);
    column->addLayout(header);

    // 2. The line.
    m_field = new QLineEdit(m_content);
    m_field->setObjectName(QStringLiteral("draftField"));
    m_field->setFrame(false);
    m_field->setFont(TextStyles::systemFont(15));
    // The frame paints the field's surface; the editor only its text, also while disabled.
    QPalette fieldPalette = m_field->palette();
    // Without a colour group, setColor() changes the active, inactive and disabled groups
    // together, which is what covers the disabled field.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    L10n::setStaticText(m_field, QStringLiteral("dentist tomorrow 9am #Personal !high"), "placeholderText");
    L10n::setStaticText(m_field, QStringLiteral("Quick add"), "accessibleName");
    auto* frame = new FieldFrame(m_field, FieldFrame::Look{10, true, QMargins(12, 12, 12, 12)}, m_content);
    frame->setObjectName(QStringLiteral("draftFrame"));
    column->addWidget(frame);
    // refresh() never writes to the field, so this cannot loop back into itself.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_draft.text = text;
        refresh();
    });
    // Return adds, before a shortcut or a default button elsewhere in the window can take the key, and
    // never while an input method is composing.
    onEditReturn(m_field, [this] { return m_field->hasFocus(); }, false, [this] { submit(); });

    // 3. Chips: the day on its own row, then reminder, project and priority.
    m_chips = new QWidget(m_content);
    m_chips->setObjectName(QStringLiteral("chips"));
    m_chipRows = new QVBoxLayout(m_chips);
    m_chipRows->setContentsMargins(0, 0, 0, 0);
    m_chipRows->setSpacing(chipRowSpacing);
    column->addWidget(m_chips);

    // 4. Preview.
    m_preview = new ElidedText(m_content);
    m_preview->setObjectName(QStringLiteral("previewLine"));
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setMaximumLines(3);
    m_preview->setElideMode(Qt::ElideRight);
    m_preview->setFont(TextStyles::font(TextStyle::callout));
    Theme::setColor(m_preview, QPalette::WindowText, Theme::muted());
    column->addWidget(m_preview);

    // 5. Warnings.
    m_warnings = new QWidget(m_content);
    m_warnings->setObjectName(QStringLiteral("warnings"));
    m_warningLines = new QVBoxLayout(m_warnings);
    m_warningLines->setContentsMargins(0, 0, 0, 0);
    m_warningLines->setSpacing(2);
    column->addWidget(m_warnings);

    // 6. The changed-list notice.
    m_changedNotice =
        quickAddLabel(QStringLiteral("changedListNotice"), TextStyle::caption, Theme::high(), m_content);
    m_changedNotice->setWordWrap(true);
    L10n::setStaticText(m_changedNotice,
                        QStringLiteral("The task list changed. Review this draft before adding it here."));
    column->addWidget(m_changedNotice);
    m_useThisList = new QPushButton(m_content);
    m_useThisList->setObjectName(QStringLiteral("useThisTaskListButton"));
    // In a dialog, a push button is auto-default and could take Return; this one must only act
    // when it is chosen.
    m_useThisList->setAutoDefault(false);
    L10n::setStaticText(m_useThisList, QStringLiteral("Use this task list"));
    connect(m_useThisList, &QPushButton::clicked, this, &QuickAdd::useThisTaskList);
    column->addWidget(m_useThisList, 0, Qt::AlignLeft);

    // 7. Status.
    m_status = quickAddLabel(QStringLiteral("statusLine"), TextStyle::caption, Theme::high(), m_content);
    m_status->setWordWrap(true);
    column->addWidget(m_status);

    // 8. Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_openPelmora = new StyledButton(QuickAddPlainStyle::quickAddShared(), m_content);
    m_openPelmora->setObjectName(QStringLiteral("openPelmoraButton"));
    m_openPelmora->setFocusPolicy(Qt::StrongFocus);
    m_openPelmora->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    themeButtonFocus(m_openPelmora, 6);
    L10n::setStaticText(m_openPelmora, QStringLiteral("Open Pelmora"));
    L10n::setStaticText(m_openPelmora, QStringLiteral("Open Pelmora"), "accessibleName");
    connect(m_openPelmora, &QAbstractButton::clicked, this, &QuickAdd::openPelmora);
    // Left-aligned in the room the other two leave, rather than a spacer: a spacer would cost a gap.
    buttons->addWidget(m_openPelmora, 1, Qt::AlignLeft);
    m_secondary = new StyledButton(ScheduleSecondaryButtonStyle::shared(), m_content);
    m_secondary->setObjectName(QStringLiteral("secondaryButton"));
    m_secondary->setFocusPolicy(Qt::StrongFocus);
    m_secondary->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    themeButtonFocus(m_secondary, ScheduleSecondaryButtonStyle::cornerRadius);
    connect(m_secondary, &QAbstractButton::clicked, this, &QuickAdd::requestClose);
    buttons->addWidget(m_secondary);
    m_primary = new StyledButton(QuickAddPrimaryStyle::quickAddShared(), m_content);
    m_primary->setObjectName(QStringLiteral("primaryButton"));
    m_primary->setFocusPolicy(Qt::StrongFocus);
    // Its title is the action: it never gives up width to the row.
    m_primary->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    themeButtonFocus(m_primary, AccentButtonStyle::cornerRadius);
    connect(m_primary, &QAbstractButton::clicked, this, &QuickAdd::submit);
    buttons->addWidget(m_primary);
    column->addLayout(buttons);

    // The tab order follows the rows from top to bottom. Qt passes over hidden or disabled
    // widgets, so the task list button takes part only while it is offered.
    setTabOrder(m_field, m_useThisList);
    setTabOrder(m_useThisList, m_openPelmora);
    setTabOrder(m_openPelmora, m_secondary);
    setTabOrder(m_secondary, m_primary);

    // These connections cover what can change without typing, such as a failed save, a new
    // reminder permission or another data space. The reminder scheduler is optional and is looked
    // up once, here.
    connect(&m_state, &AppState::changed, this, &QuickAdd::refresh);
    if (ReminderScheduler* reminders = m_state.reminders())
        connect(reminders, &ReminderScheduler::changed, this, &QuickAdd::refresh);
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &QuickAdd::refresh);
    // Esc closes the form before a shortcut of the window hosting it can take the key.
    qApp->installEventFilter(this);

    // This must stay last, because refresh() uses every widget pointer assigned above.
    refresh();
}

// The application event filter needs no explicit removal: Qt drops a filter object when it is
// destroyed.
QuickAdd::~QuickAdd() = default;

void QuickAdd::setShortcutRegistered(bool registered)
{
    if (m_shortcutRegistered == registered)
        return;
    m_shortcutRegistered = registered;
    refresh();
}

QuickAddContent QuickAdd::content() const
{
    return QuickAddContent::of(m_state, m_draft);
}

// Brings every changing part of the form in line with one snapshot of the content. It can run at
// any time after construction, also in the middle of a save, and it changes neither the draft nor
// the state.
void QuickAdd::refresh()
{
    const QuickAddContent content = QuickAddContent::of(m_state, m_draft);
    setLocale(L10n::locale());

    // An unregistered key gives the same empty text as a missing binding, and an empty text hides
    // the label.
    const QString shortcut = m_shortcutRegistered ? content.shortcutLabel : QString();
    m_shortcut->setText(shortcut);
    m_shortcut->setVisible(!shortcut.isEmpty());

    m_field->setEnabled(content.fieldEnabled);
    rebuildChips(content);
    m_preview->setText(content.preview);
    rebuildWarnings(content);

    m_changedNotice->setVisible(content.showsChangedListNotice);
    m_useThisList->setVisible(content.showsUseThisList);
    m_useThisList->setEnabled(content.useThisListEnabled);

    m_status->setText(content.status);
    m_status->setVisible(!content.status.isEmpty());

    m_openPelmora->setEnabled(content.openPelmoraEnabled);
    m_secondary->setText(content.secondaryTitle);
    m_secondary->setAccessibleName(content.secondaryTitle);
    m_primary->setText(content.primaryTitle);
    m_primary->setAccessibleName(content.primaryTitle);
    m_primary->setEnabled(content.primaryEnabled);
    // Disabling the container locks all controls during a save without losing the enabled flags
    // set above; they take effect again when it is re-enabled. It also takes the keyboard focus
    // from the field, which is why runSubmit() sets the focus again afterwards.
    m_content->setEnabled(!m_draft.saving);

    // A form shown on its own is as tall as its content at its fixed width; a host sizes it from sizeHint().
    if (isWindow())
        resize(formWidth, contentHeight());
}

// Wrapped labels make the height depend on the width, so the layout is asked for its height at
// formWidth when it supports that. The fallback names QWidget::sizeHint() explicitly: the override
// below calls this method, and a plain sizeHint() would recurse without end.
int QuickAdd::contentHeight() const
{
    return hasHeightForWidth() ? heightForWidth(formWidth) : QWidget::sizeHint().height();
}

QSize QuickAdd::sizeHint() const
{
    return {formWidth, contentHeight()};
}

// Replaces all chips instead of updating them, as any of them may appear or vanish with a
// keystroke. A line with a day and a priority gives two rows: the day chip alone, then a row
// holding just the priority chip.
void QuickAdd::rebuildChips(const QuickAddContent& content)
{
    clearQuickAddLayout(m_chipRows);
    if (!content.dayChip.isEmpty()) {
        auto* dayRow = new QWidget(m_chips);
        dayRow->setObjectName(QStringLiteral("dayChipRow"));
        auto* row = new QHBoxLayout(dayRow);
        row->setContentsMargins(0, 0, 0, 0);
        auto* day = new QuickChip(content.dayChip, QStringLiteral("calendar"), dayRow);
        day->setObjectName(QStringLiteral("dayChip"));
        row->addWidget(day);
        // The stretch takes the spare width, so the chip keeps its own size at the left edge.
        row->addStretch(1);
        m_chipRows->addWidget(dayRow);
    }
    const bool anyOther = !content.reminderChip.isEmpty() || content.projectChip || !content.priorityChip.isEmpty();
    if (anyOther) {
        auto* otherRow = new QWidget(m_chips);
        otherRow->setObjectName(QStringLiteral("detailChipRow"));
        auto* row = new QHBoxLayout(otherRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(chipSpacing);
        if (!content.reminderChip.isEmpty()) {
            auto* reminder = new QuickChip(content.reminderChip, QStringLiteral("bell"), otherRow);
            reminder->setObjectName(QStringLiteral("reminderChip"));
            row->addWidget(reminder, 0, Qt::AlignVCenter);
        }
        if (content.projectChip) {
            // The project chip is built with the project's colour where the other chips pass an
            // icon name.
            auto* project = new QuickChip(content.projectChip->name, content.projectChip->color, otherRow);
            project->setObjectName(QStringLiteral("projectChip"));
            row->addWidget(project, 0, Qt::AlignVCenter);
        }
        if (!content.priorityChip.isEmpty()) {
            auto* priority = new QuickChip(content.priorityChip, QStringLiteral("flag"), otherRow);
            priority->setObjectName(QStringLiteral("priorityChip"));
            row->addWidget(priority, 0, Qt::AlignVCenter);
        }
        row->addStretch(1);
        m_chipRows->addWidget(otherRow);
    }
    // The container is hidden when it has no rows, because a visible empty one would still cost
    // the column its row spacing of 14.
    m_chips->setVisible(!content.dayChip.isEmpty() || anyOther);
}

// Warnings may repeat or change in number with each parse, so the lines are rebuilt in parser
// order, one label per warning.
void QuickAdd::rebuildWarnings(const QuickAddContent& content)
{
    clearQuickAddLayout(m_warningLines);
    for (const QString& warning : content.warnings) {
        QLabel* line = quickAddLabel(QStringLiteral("warningLine"), TextStyle::caption, Theme::high(), m_warnings);
        line->setWordWrap(true);
        line->setText(warning);
        m_warningLines->addWidget(line);
    }
    m_warnings->setVisible(!content.warnings.isEmpty());
}

void QuickAdd::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once, for instance after being hidden; only the first show
    // starts the load.
    if (m_startRequested)
        return;
    m_startRequested = true;
    start(QPointer<QuickAdd>(this));
}

// Loads the state and then opens the draft. It is static and takes a QPointer because the form may
// be closed while the load is pending, which would leave a member coroutine with a dangling this.
QCoro::Task<void> QuickAdd::start(QPointer<QuickAdd> self)
{
    const QPointer<AppState> state(&self->m_state);
    co_await state->load(false);
    // Either object may have gone during the wait, and self holds only a reference to the state,
    // so both are checked before anything is touched.
    if (!self || !state)
        co_return;
    // The key is read after the load, so the draft is tied to the data space that is then current.
    // A key that is already set is kept. Until this point contextChangedFor() reports no change.
    if (!self->m_draft.draftSpaceKey)
        self->m_draft.draftSpaceKey = state->dataSpaceKey();
    self->m_started = true;
    self->refresh();
    // The focus goes in after refresh(), which decides whether the field is enabled.
    if (self->m_field->isEnabled())
        self->m_field->setFocus(Qt::OtherFocusReason);
}

void QuickAdd::submit()
{
    // Return reaches this method without passing through the primary button, so the conditions
    // that disable the button are checked again here.
    if (!m_state.canEdit() || QuickAddContent::contextChangedFor(m_state, m_draft))
        return;
    if (m_draft.saving)
        return;
    // Parsed afresh rather than taken from the last refresh, so that words such as "tomorrow" are
    // read against the time of submitting.
    veltrum::QuickParseResult parsed = QuickAddContent::parse(m_state, m_draft.text);
    if (parsed.title.isEmpty())
        return;
    // Before anything is awaited (the task below starts at once): a second Return finds the form saving.
    m_draft.saving = true;
    refresh();
    runSubmit(QPointer<QuickAdd>(this), std::move(parsed));
}

// Carries out one submit, choosing the step by how far the draft has come. Suppose the task is
// added but its save fails: capturedID is set and the form stays. The next submit finds the save
// not idle and calls flush(). If that succeeds but a reminder still needs attention, a third
// submit reaches retryReminders(). The parsed result is taken by value, so it lives in the
// coroutine across the waits.
QCoro::Task<void> QuickAdd::runSubmit(QPointer<QuickAdd> self, veltrum::QuickParseResult parsed)
{
    const QPointer<AppState> state(&self->m_state);
    if (!self->m_draft.capturedID) {
        const std::optional<veltrum::Uuid> id =
            co_await state->addQuickTask(parsed, state->clock().now(), self->m_draft.draftSpaceKey);
        if (!self || !state)
            co_return;
        // An empty id means that no task was captured: the field stays editable and the next
        // submit tries to add again. A set id rules out a second add for this draft.
        self->m_draft.capturedID = id;
    } else if (!state->pendingSaveState().isIdle()) {
        // "Retry saving" writes again; the task is in the data already.
        co_await state->flush();
        if (!self || !state)
            co_return;
    } else {
        co_await state->retryReminders();
        if (!self || !state)
            co_return;
    }
    // Cleared before the decision below, since refresh() would otherwise keep the whole form
    // disabled, and the isEnabled() checks after it would fail.
    self->m_draft.saving = false;

    // The form stays for a task that was not captured, a save that is not idle, or a reminder
    // problem. The last counts only when this line asked for a reminder, so a general reminder
    // fault does not hold up a plain task.
    const bool staysOpen = !self->m_draft.capturedID || !state->pendingSaveState().isIdle() ||
                           (parsed.remindAt && QuickAddContent::reminderNeedsAttention(*state));
    if (!staysOpen) {
        // The callback may destroy the form, so the coroutine ends without using self again.
        self->requestClose();
        co_return;
    }
    self->refresh();
    // After a failed add the field is still enabled and gets the focus back. Once the task is
    // captured the field is locked, and the focus goes to the retry button instead.
    if (self->m_field->isEnabled())
        self->m_field->setFocus(Qt::OtherFocusReason);
    else if (self->m_primary->isEnabled())
        self->m_primary->setFocus(Qt::OtherFocusReason);
}

// Ties the draft to the data space now open and leaves its text alone. The refresh then finds the
// keys equal, hides the notice and lets the primary button work again.
void QuickAdd::useThisTaskList()
{
    if (!m_state.canEdit())
        return;
    m_draft.draftSpaceKey = m_state.dataSpaceKey();
    refresh();
}

void QuickAdd::openPelmora()
{
    // Leaving in the middle of a save would take away the form that has to report its result.
    if (m_draft.saving)
        return;
    // Closing may take the form away: only locals from here.
    AppState& state = m_state;
    requestClose();
    state.exitSimpleMode();
    // The hook brings the main window up and activates it.
    if (const std::function<void()> show = state.hooks().showMainWindow)
        show();
}

// The single way out of the form. With an empty callback nothing happens, and the form stays as it
// is.
void QuickAdd::requestClose()
{
    // The callback may destroy this form while it runs: call a copy.
    if (const std::function<void()> close = m_close)
        close();
}

// The keypad flag is ignored, but any other modifier disqualifies the key: Shift+Esc is not an Esc
// here.
bool QuickAdd::isEscape(const QKeyEvent* event) const
{
    return event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Installed on the application, this sees the events of every object, so it first narrows them
// down to Esc sent to the form or a widget inside it. Key events delivered to a QWindow fail the
// widget cast and pass through; the later delivery to the focused widget is the one that acts.
bool QuickAdd::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (!receiver || (receiver != this && !isAncestorOf(receiver)))
        return QWidget::eventFilter(watched, event);
    // The cast is valid because both event types let through above are delivered as QKeyEvent.
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isEscape(key) || m_draft.saving)
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride) {
        // Claimed: the key comes to the form as a key press instead of triggering a shortcut.
        event->accept();
        return true;
    }
    // The form may no longer exist after this call, so nothing but the return follows.
    requestClose();
    return true;
}

} // namespace pelmora
