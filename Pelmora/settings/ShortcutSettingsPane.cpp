/*
 * Builds the page of shortcut rows and runs the recording that turns a key press into a stored
 * binding. Showing the pane installs an event filter on the application; a row's button then sets
 * the recording action and window, and the filter passes that window's key presses to
 * handleKeyPress, which offers a usable combination to the state. The state's change signals lead
 * back to refresh, which works out what each row shows from the recording action and the stored
 * bindings. A recording ends through endRecording, which is also where a released quick-add grab
 * is registered again.
 */
#include "settings/ShortcutSettingsPane.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "settings/SettingsButtonStyle.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsDivider.h"
#include "settings/SettingsNotice.h"
#include "settings/SettingsPageHeader.h"
#include "settings/SettingsText.h"
#include "state/AppState.h"
#include "state/ShortcutBinding.h"
#include "ui/StyledButton.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

namespace pelmora {

namespace {

// The stored key code of Escape, which cancels a recording whatever modifiers come with it.
constexpr quint16 escapeKeyCode = 53;

// The size is set in pixels, like the other row measures, so the key label keeps its proportion to
// the row whatever the font DPI.
QFont bindingFaceFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(ShortcutSettingsPane::bindingPixelSize);
    return font;
}

// The window a key event sent to `receiver` is for: the window object itself, or the window of the widget.
const QWindow* shortcutPaneWindowOf(const QObject* receiver)
{
    // A filter on the application meets a key press first at the window object and, if it is let
    // through, again at the focused widget, so both kinds of receiver have to lead to the same
    // window.
    if (const auto* window = qobject_cast<const QWindow*>(receiver))
        return window;
    if (const auto* widget = qobject_cast<const QWidget*>(receiver)) {
        const QWidget* top = widget->window();
        // A top-level widget has no window handle until its native window has been created, so
        // null is a possible answer here too.
        return top != nullptr ? top->windowHandle() : nullptr;
    }
    return nullptr;
}

} // namespace

// Creates the widgets once and leaves their texts and visibility to refreshTexts at the end, which
// needs the hint, the rows and the error notice to exist already.
ShortcutSettingsPane::ShortcutSettingsPane(AppState& state, QWidget* parent) : QWidget(parent), m_state(&state)
{
    setObjectName(QStringLiteral("shortcutSettingsPane"));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("shortcutSettingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("shortcutSettingsPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    layout->setSpacing(pageSpacing);

    layout->addWidget(new SettingsPageHeader(QStringLiteral("Keyboard shortcuts"),
                                             QStringLiteral("Your usual actions, just a few keys away.")));
    m_hint = new SettingsNotice(QString(), QStringLiteral("keyboard"), false);
    m_hint->setObjectName(QStringLiteral("shortcutHintNotice"));
    layout->addWidget(m_hint);

    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("shortcutRows"));
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    // The dividers stand between the rows; the rows bring their own height.
    rowsLayout->setSpacing(0);
    for (ShortcutAction action : ShortcutActions::allCases()) {
        // makeRow appends to m_rows, so the list is empty only before the first row. Three actions
        // therefore give two dividers, with none above the first row or below the last.
        if (!m_rows.isEmpty())
            rowsLayout->addWidget(new SettingsDivider);
        rowsLayout->addWidget(makeRow(action));
    }
    auto* card = new SettingsCard(std::nullopt, rows);
    card->setObjectName(QStringLiteral("shortcutCard"));
    layout->addWidget(card);

    m_error = new SettingsNotice(QString(), QStringLiteral("exclamationmark.circle"), true);
    m_error->setObjectName(QStringLiteral("shortcutErrorNotice"));
    layout->addWidget(m_error);
    // The stretch takes the surplus height, so the card and notices stay at the top of a tall
    // window instead of spreading out.
    layout->addStretch(1);
    // The scroll area takes ownership of the page, which was made without a parent. The page's
    // layout has to be in place before this call, as QScrollArea requires.
    scroll->setWidget(page);

    connect(&state, &AppState::shortcutBindingsChanged, this, &ShortcutSettingsPane::refresh);
    connect(&state, &AppState::shortcutErrorChanged, this, &ShortcutSettingsPane::refresh);
    // A language change goes through refreshTexts rather than refresh, because the titles, button
    // texts and accessible names are set only there.
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &ShortcutSettingsPane::refreshTexts);
    refreshTexts();
}

// Ending the recording here matters when the pane is destroyed while shown: by the time the base
// class is torn down, this class's hideEvent can no longer run and the quick-add grab would stay
// released. The child widgets still exist at this point, so the refresh inside endRecording may
// touch them.
ShortcutSettingsPane::~ShortcutSettingsPane()
{
    stopMonitoring();
}

// Creates the controls for all three conditions of a row at once: the prompt and Cancel while
// recording, the key label and Remove when bound, and Add otherwise. refresh then only switches
// visibility. The row is appended to m_rows, and since the constructor calls this in allCases()
// order, an index into one list is valid for the other.
QWidget* ShortcutSettingsPane::makeRow(ShortcutAction action)
{
    Row row;
    row.row = new QWidget;
    row.row->setObjectName(QStringLiteral("shortcutRow-") + ShortcutActions::rawValue(action));
    row.row->setMinimumHeight(rowMinimumHeight);
    auto* layout = new QHBoxLayout(row.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowSpacing);

    row.title = new SettingsText(TextStyles::systemFont(titlePixelSize), Theme::ink(), 0, row.row);
    row.title->setObjectName(QStringLiteral("shortcutTitle"));
    layout->addWidget(row.title, 1, Qt::AlignVCenter);
    // A gap of at least 8 px (and the row's spacing on each side of it) before the controls; the title
    // takes the rest of the width.
    layout->addSpacing(8);

    row.pressLabel = new QLabel(row.row);
    row.pressLabel->setObjectName(QStringLiteral("pressShortcutLabel"));
    row.pressLabel->setTextFormat(Qt::PlainText);
    row.pressLabel->setFont(TextStyles::systemFont(12));
    Theme::setColor(row.pressLabel, QPalette::WindowText, Theme::accentInk());
    layout->addWidget(row.pressLabel, 0, Qt::AlignVCenter);

    row.cancel = new StyledButton(SettingsButtonStyle::shared(SettingsButtonStyle::Kind::quiet), row.row);
    row.cancel->setObjectName(QStringLiteral("cancelRecordingButton"));
    themeButtonFocus(row.cancel, SettingsButtonStyle::cornerRadius);
    // Cancel needs no action of its own, because one m_recordingAction serves the whole pane and
    // at most one row can be recording.
    connect(row.cancel, &QAbstractButton::clicked, this, &ShortcutSettingsPane::cancelRecording);
    layout->addWidget(row.cancel, 0, Qt::AlignVCenter);

    row.binding = new QPushButton(row.row);
    row.binding->setObjectName(QStringLiteral("changeShortcutButton"));
    row.binding->setFont(bindingFaceFont());
    // In a QDialog a push button is otherwise auto-default, and Enter pressed elsewhere in the
    // dialog could start a recording.
    row.binding->setAutoDefault(false);
    // The action is captured by value, so each row's button stays tied to its own action after the
    // loop in the constructor has moved on.
    connect(row.binding, &QAbstractButton::clicked, this, [this, action] { beginRecording(action); });
    layout->addWidget(row.binding, 0, Qt::AlignVCenter);

    row.remove = new StyledButton(SettingsButtonStyle::shared(SettingsButtonStyle::Kind::quiet), row.row);
    row.remove->setObjectName(QStringLiteral("removeShortcutButton"));
    row.remove->setSymbol(QStringLiteral("xmark"), 13);
    themeButtonFocus(row.remove, SettingsButtonStyle::cornerRadius);
    connect(row.remove, &QAbstractButton::clicked, this, [this, action] { removeBinding(action); });
    layout->addWidget(row.remove, 0, Qt::AlignVCenter);

    row.add = new QPushButton(row.row);
    row.add->setObjectName(QStringLiteral("addShortcutButton"));
    row.add->setAutoDefault(false);
    connect(row.add, &QAbstractButton::clicked, this, [this, action] { beginRecording(action); });
    layout->addWidget(row.add, 0, Qt::AlignVCenter);

    // Only pointers are copied; the widgets themselves belong to the row widget through Qt's
    // parent links.
    m_rows.append(row);
    return row.row;
}

void ShortcutSettingsPane::refreshTexts()
{
    m_hint->setText(L10n::tr(QStringLiteral("No shortcuts are assigned by default. Click Add shortcut, then press a "
                                            "key combination with Command, Control, or Option.")));
    const QString press = L10n::tr(QStringLiteral("Press shortcut…"));
    const QString cancel = L10n::tr(QStringLiteral("Cancel"));
    const QString add = L10n::tr(QStringLiteral("Add shortcut"));
    const QString change = L10n::tr(QStringLiteral("Change"));
    const QString remove = L10n::tr(QStringLiteral("Remove"));
    // m_rows and allCases() are walked by the same index, so changing the order of one without the
    // other would put titles on the wrong rows.
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        const QString title = ShortcutActions::title(ShortcutActions::allCases()[i]);
        row.title->setText(title);
        row.pressLabel->setText(press);
        row.cancel->setText(cancel);
        row.add->setText(add);
        // The button's visible text is only the key combination, and Remove shows only a symbol.
        // The accessible names add the verb and the action title so that a screen reader can tell
        // the rows apart.
        row.binding->setAccessibleName(change + QLatin1Char(' ') + title);
        row.remove->setAccessibleName(remove + QLatin1Char(' ') + title);
    }
    // Finishing with refresh also gives the constructor's first call the right visibility, and
    // fetches the key labels and the error text again.
    refresh();
}

void ShortcutSettingsPane::refresh()
{
    if (!m_state)
        return;
    const ShortcutBindings& bindings = m_state->shortcutBindings();
    for (int i = 0; i < m_rows.size(); ++i) {
        const ShortcutAction action = ShortcutActions::allCases()[i];
        const Row& row = m_rows[i];
        // An empty optional never equals an action, so no row counts as recording while
        // m_recordingAction is unset.
        const bool recording = m_recordingAction == action;
        const auto stored = bindings.constFind(ShortcutActions::rawValue(action));
        // A recording row is treated as unbound even if it has a stored combination. That makes
        // the three conditions exclude one another: a bound row that starts recording hides its
        // old label and Remove and shows the prompt and Cancel.
        const bool bound = !recording && stored != bindings.cend();
        // Keyboard focus stays in the row when its controls change under it.
        const bool hadFocus = row.row->isAncestorOf(QApplication::focusWidget());
        if (bound)
            row.binding->setText(stored->label());
        row.pressLabel->setVisible(recording);
        row.cancel->setVisible(recording);
        row.binding->setVisible(bound);
        row.remove->setVisible(bound);
        row.add->setVisible(!recording && !bound);
        // Hiding the focused control makes Qt pass the focus on, possibly to another row. Clicking
        // Add, for example, hides Add, and if the focus left the row it is brought back to Cancel,
        // the control that is now visible.
        if (hadFocus && !row.row->isAncestorOf(QApplication::focusWidget()))
            (recording ? static_cast<QWidget*>(row.cancel)
             : bound   ? row.binding
                       : row.add)
                ->setFocus(Qt::OtherFocusReason);
    }
    const AppState::OptionalText& error = m_state->shortcutError();
    if (error)
        m_error->setText(*error);
    // Without an error the notice keeps its last text but is hidden, so the old message is not
    // seen.
    m_error->setVisible(error.has_value());
}

void ShortcutSettingsPane::startMonitoring()
{
    // The flag pairs one installation with one removal, so repeated calls change nothing.
    if (m_monitoring)
        return;
    qApp->installEventFilter(this);
    m_monitoring = true;
}

void ShortcutSettingsPane::stopMonitoring()
{
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    // Runs even when no filter was installed, because beginRecording is public and can start a
    // recording without one.
    endRecording();
}

void ShortcutSettingsPane::beginRecording(ShortcutAction action)
{
    if (!m_state)
        return;
    // The window is noted once, at the start; if the focus moves to another window later, that
    // window's presses are left alone. The QPointer turns null if the window is destroyed
    // meanwhile.
    m_recordingWindow = QGuiApplication::focusWindow();
    m_recordingAction = action;
    m_state->setShortcutError(std::nullopt);
    // Starting on a second row while the first still records just moves the recording over, and
    // this call does nothing then if the grab is already released.
    releaseQuickAddGrab();
    // The recording action is the pane's own, so no state signal announces it and the rows have to
    // be redrawn here.
    refresh();
}

void ShortcutSettingsPane::cancelRecording()
{
    endRecording();
}

void ShortcutSettingsPane::removeBinding(ShortcutAction action)
{
    // The row is not redrawn here; that is left to the state signals connected in the constructor.
    if (m_state)
        m_state->setShortcut(std::nullopt, action);
}

void ShortcutSettingsPane::endRecording()
{
    const bool wasRecording = m_recordingAction.has_value();
    // The action is cleared before the grab is restored, because restoring can change the state's
    // error and so lead into refresh, which must no longer see a recording row.
    m_recordingAction.reset();
    m_recordingWindow = nullptr;
    restoreQuickAddGrab();
    if (wasRecording)
        refresh();
}

void ShortcutSettingsPane::releaseQuickAddGrab()
{
    if (m_quickAddReleased || !m_state || !m_state->hooks().applyQuickShortcut)
        return;
    if (!m_state->shortcutBindings().contains(ShortcutActions::rawValue(ShortcutAction::quickAdd)))
        return;
    // The flag takes the hook's own answer, so a release that did not succeed is not followed by a
    // registration later.
    m_quickAddReleased = m_state->hooks().applyQuickShortcut(std::nullopt);
}

void ShortcutSettingsPane::restoreQuickAddGrab()
{
    if (!m_quickAddReleased)
        return;
    // Cleared before the hook is called, so a nested call finds nothing left to restore.
    m_quickAddReleased = false;
    if (!m_state || !m_state->hooks().applyQuickShortcut)
        return;
    // After an accepted change of the quick-add key the stored binding is already the new one, registered
    // again here without harm; after a removal there is nothing to register.
    const ShortcutBindings& bindings = m_state->shortcutBindings();
    const auto stored = bindings.constFind(ShortcutActions::rawValue(ShortcutAction::quickAdd));
    if (stored == bindings.cend())
        return;
    // The hook clears the error on success; the user may still be reading why a combination was refused.
    const AppState::OptionalText shown = m_state->shortcutError();
    // The saved error is a copy made before the hook could change it. If the registration fails it
    // is not put back, and the state's error stays as the hook left it.
    if (m_state->hooks().applyQuickShortcut(*stored))
        m_state->setShortcutError(shown);
}

bool ShortcutSettingsPane::takesKeysOf(const QObject* watched) const
{
    if (!m_recordingAction)
        return false;
    return shortcutPaneWindowOf(watched) == m_recordingWindow.data();
}

bool ShortcutSettingsPane::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The filter sees every event of the application's thread, so everything but these two types
    // leaves at once. Key releases pass through as well.
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    if (!takesKeysOf(watched))
        return false;
    event->accept();
    // Claiming the override keeps the shortcut map (menus, actions) from taking the press that follows.
    if (type == QEvent::ShortcutOverride)
        return true;
    handleKeyPress(*static_cast<QKeyEvent*>(event));
    // The press is swallowed whatever handleKeyPress answered. Otherwise Space or Tab would still
    // reach the focused Cancel button and end the recording or move the focus.
    return true;
}

bool ShortcutSettingsPane::handleKeyPress(const QKeyEvent& event)
{
    if (!m_state || !m_recordingAction)
        return false;
    // Checked before a binding is made, so Escape with modifiers cannot be recorded as a
    // combination.
    if (ShortcutBinding::keyCodeOf(event) == escapeKeyCode) {
        endRecording();
        return true;
    }
    const std::optional<ShortcutBinding> binding = ShortcutBinding::fromKeyEvent(event);
    // Not a combination: swallowed, and the row keeps waiting.
    if (!binding)
        return true;
    // Only an accepted combination ends the recording. After a refusal the row stays in recording,
    // and the user can press another one straight away.
    if (m_state->setShortcut(*binding, *m_recordingAction))
        endRecording();
    return true;
}

void ShortcutSettingsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startMonitoring();
}

void ShortcutSettingsPane::hideEvent(QHideEvent* event)
{
    // Qt also sends hide events when the window system hides a window, so such a hide ends the
    // recording too, and the following show event starts the filter again.
    stopMonitoring();
    QWidget::hideEvent(event);
}

} // namespace pelmora
