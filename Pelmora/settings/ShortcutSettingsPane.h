#pragma once

#include "state/ShortcutAction.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <optional>

class QLabel;
class QPushButton;

namespace pelmora {

class AppState;
class SettingsNotice;
class SettingsText;
class StyledButton;

// The keyboard shortcuts page: one row per action, in declaration order, where the user records a key
// combination, changes it or removes it. Every change goes through AppState::setShortcut, which refuses a
// combination another action holds; the refusal (or the global key's failure) shows in an error notice under
// the rows, taken from the state's shortcutError.
//
// Recording. While the pane is shown it keeps an application event filter. When a row records, the key
// presses of the window that had the focus when recording began are taken: Escape (with any modifiers)
// cancels, a press that makes no binding is swallowed and the row keeps waiting, and any other press is
// offered to the state. The shortcut override Qt sends before such a press is claimed, so no menu shortcut
// fires while recording. Presses in other windows pass untouched. Hiding the pane ends the recording.
//
// The quick-add combination is a global key grab: the X server hands its presses to the hot key, never to
// a window, so while it is grabbed it can neither be recorded nor be reported as taken. While a row records,
// the grab is released through the state's applyQuickShortcut hook, and the stored quick-add binding is
// registered again when recording ends. Combinations other programs have grabbed still never reach us.
class ShortcutSettingsPane : public QWidget {
    Q_OBJECT
public:
    // Row layout.
    static constexpr int rowSpacing = 12;
    static constexpr int rowMinimumHeight = 36;
    static constexpr int titlePixelSize = 13;
    static constexpr int bindingPixelSize = 12;
    // Page layout.
    static constexpr int pagePadding = 28;
    static constexpr int pageSpacing = 22;

    explicit ShortcutSettingsPane(AppState& state, QWidget* parent = nullptr);
    ~ShortcutSettingsPane() override;

    std::optional<ShortcutAction> recordingAction() const { return m_recordingAction; }
    QWindow* recordingWindow() const { return m_recordingWindow; }
    bool isMonitoring() const { return m_monitoring; }

    // Installs the key filter unless it is in place; the pane does so when it is shown.
    void startMonitoring();
    // Removes the key filter and ends any recording; the pane does so when it is hidden.
    void stopMonitoring();

    // The row controls' actions, as the buttons perform them.
    void beginRecording(ShortcutAction action);
    void cancelRecording();
    void removeBinding(ShortcutAction action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        QWidget* row = nullptr;
        SettingsText* title = nullptr;
        QLabel* pressLabel = nullptr;
        StyledButton* cancel = nullptr;
        QPushButton* binding = nullptr;
        StyledButton* remove = nullptr;
        QPushButton* add = nullptr;
    };

    QWidget* makeRow(ShortcutAction action);
    void refresh();
    void refreshTexts();
    // Whether a key event sent to `watched` belongs to the recording: a row records and the event is for
    // the window recording began in.
    bool takesKeysOf(const QObject* watched) const;
    bool handleKeyPress(const QKeyEvent& event);
    void endRecording();
    void releaseQuickAddGrab();
    void restoreQuickAddGrab();

    QPointer<AppState> m_state;
    std::optional<ShortcutAction> m_recordingAction;
    QPointer<QWindow> m_recordingWindow;
    bool m_monitoring = false;
    bool m_quickAddReleased = false;

    SettingsNotice* m_hint = nullptr;
    SettingsNotice* m_error = nullptr;
    // By action, in declaration order.
    QList<Row> m_rows;
};

} // namespace pelmora
