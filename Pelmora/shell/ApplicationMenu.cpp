/*
 * Builds the menu bar and the tray's action list from actions the caller passes in, and drives the
 * Edit menu through whichever text widget has the focus. The Edit entries come from one table,
 * whose rows pair a title and a standard key with a test of the field's state. Opening the Edit
 * menu runs those tests on a fresh reading of the focused field, and choosing an entry sends its
 * key to that field, so no editing is done here.
 */
#include "shell/ApplicationMenu.h"

#include "platform/L10n.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace pelmora {

namespace {

// What the focused text field allows now.
struct TextFieldState {
    bool exists = false;
    bool readOnly = false;
    bool hasSelection = false;
    bool canUndo = false;
    bool canRedo = false;
};

// Reads the state afresh on each call and keeps no pointer to the field. QTextEdit and
// QPlainTextEdit share no text base class, so each needs its own cast. With no focus, or with the
// focus on another kind of widget, the casts give null and the result has `exists` false.
TextFieldState focusedTextField()
{
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        return {true, line->isReadOnly(), line->hasSelectedText(), line->isUndoAvailable(), line->isRedoAvailable()};
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        const QTextDocument* document = text->document();
        return {true, text->isReadOnly(), text->textCursor().hasSelection(), document->isUndoAvailable(),
                document->isRedoAvailable()};
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        const QTextDocument* document = plain->document();
        return {true, plain->isReadOnly(), plain->textCursor().hasSelection(), document->isUndoAvailable(),
                document->isRedoAvailable()};
    }
    return {};
}

// Every text field handles its standard keys itself; the menu sends it the same key, so a field behaves
// alike whether the command comes from the keyboard or the menu.
void sendStandardKey(QKeySequence::StandardKey key)
{
    QWidget* focus = QApplication::focusWidget();
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    // Without a focused widget or a binding on this platform there is nothing to send, and taking
    // the first chord below needs a non-empty sequence.
    if (!focus || bindings.isEmpty() || bindings.first().isEmpty())
        return;
    // A command may have several bindings and a binding several chords; the first chord of the
    // first binding stands for the command. Where Copy is bound to Ctrl+C, the field gets the C
    // key with the control modifier.
    const QKeyCombination combination = bindings.first()[0];
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    // sendEvent delivers before it returns and takes no ownership, so the event can live on the
    // stack.
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(focus, &release);
}

struct EditCommand {
    const char* objectName;
    const char* title;
    QKeySequence::StandardKey key;
    bool (*enabled)(const TextFieldState&);
};

// Rows are in menu order. install() puts its separators after Redo and before Delete by looking at
// the key, so moving those rows moves the separators too. A read-only field with selected text
// passes just two tests, Copy and Select All.
const EditCommand editCommands[] = {
    {"editUndo", "Undo", QKeySequence::Undo, [](const TextFieldState& s) { return !s.readOnly && s.canUndo; }},
    {"editRedo", "Redo", QKeySequence::Redo, [](const TextFieldState& s) { return !s.readOnly && s.canRedo; }},
    {"editCut", "Cut", QKeySequence::Cut, [](const TextFieldState& s) { return !s.readOnly && s.hasSelection; }},
    {"editCopy", "Copy", QKeySequence::Copy, [](const TextFieldState& s) { return s.hasSelection; }},
    {"editPaste", "Paste", QKeySequence::Paste, [](const TextFieldState& s) { return !s.readOnly; }},
    {"editDelete", "Delete", QKeySequence::Delete,
     [](const TextFieldState& s) { return !s.readOnly && s.hasSelection; }},
    {"editSelectAll", "Select All", QKeySequence::SelectAll, [](const TextFieldState&) { return true; }},
};

QMenu* addMenu(QMenuBar* bar, const char* objectName, const QString& key)
{
    QMenu* menu = bar->addMenu(QString());
    menu->setObjectName(QString::fromLatin1(objectName));
    L10n::setStaticText(menu, key, "title");
    return menu;
}

} // namespace

namespace ApplicationMenu {

// Null actions are skipped, while the Edit menu is filled whatever the caller passes.
void install(QMenuBar* bar, const ApplicationMenuActions& actions)
{
    QMenu* file = addMenu(bar, "fileMenu", QStringLiteral("&File"));
    if (actions.settings) {
        // Roles let macOS move an entry to its application menu; on other platforms it stays where
        // it was added.
        actions.settings->setMenuRole(QAction::PreferencesRole);
        file->addAction(actions.settings);
        file->addSeparator();
    }
    if (actions.quit) {
        actions.quit->setShortcut(QKeySequence::Quit);
        actions.quit->setMenuRole(QAction::QuitRole);
        file->addAction(actions.quit);
    }

    QMenu* edit = addMenu(bar, "editMenu", QStringLiteral("&Edit"));
    QList<std::pair<QAction*, const EditCommand*>> editActions;
    for (int i = 0; i < int(std::size(editCommands)); ++i) {
        const EditCommand& command = editCommands[i];
        if (command.key == QKeySequence::Delete)
            edit->addSeparator();
        QAction* action = edit->addAction(QString());
        action->setObjectName(QString::fromLatin1(command.objectName));
        L10n::setStaticText(action, QString::fromLatin1(command.title));
        // Shown in the menu only: the focused field takes these keys before any shortcut sees them.
        action->setShortcut(QKeySequence(command.key));
        // The widget context ties the shortcut to the widgets that hold the action, here the Edit
        // menu, instead of the whole window.
        action->setShortcutContext(Qt::WidgetShortcut);
        QObject::connect(action, &QAction::triggered, action, [key = command.key] { sendStandardKey(key); });
        // The pointer refers to a row of the static table, so it stays valid for as long as the
        // menu does.
        editActions.append({action, &command});
        if (command.key == QKeySequence::Redo)
            edit->addSeparator();
    }
    // The focus can change without the menu being told, so the entries are brought up to date just
    // before they are shown and keep that state until the next opening. The list is copied into
    // the handler; its actions belong to the same menu that bounds the connection's life.
    QObject::connect(edit, &QMenu::aboutToShow, edit, [editActions] {
        const TextFieldState state = focusedTextField();
        for (const auto& [action, command] : editActions)
            action->setEnabled(state.exists && command->enabled(state));
    });

    QMenu* help = addMenu(bar, "helpMenu", QStringLiteral("&Help"));
    if (actions.about) {
        actions.about->setMenuRole(QAction::AboutRole);
        help->addAction(actions.about);
    }
    if (actions.checkForUpdates) {
        actions.checkForUpdates->setMenuRole(QAction::ApplicationSpecificRole);
        help->addAction(actions.checkForUpdates);
    }
}

QList<QAction*> trayActions(const ApplicationMenuActions& actions)
{
    QList<QAction*> list;
    for (QAction* action : {actions.about, actions.checkForUpdates})
        if (action)
            list.append(action);
    // The null is added even when one side is empty: with only `quit` set the list is null, then
    // quit. Callers must test each entry before using it.
    list.append(nullptr);
    for (QAction* action : {actions.settings, actions.quit})
        if (action)
            list.append(action);
    return list;
}

} // namespace ApplicationMenu
} // namespace pelmora
