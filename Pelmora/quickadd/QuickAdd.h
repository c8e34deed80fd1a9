#pragma once

#include "quickadd/QuickAddContent.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pelmora {

class AppState;
class ElidedText;
class StyledButton;

// The one-line quick-add form. The user types a whole task; every change of the line (or of the state it
// reads) parses it again and rebuilds the chips, the preview, the warnings and the status line. Return or
// the primary button adds the task through the state, at most once per draft; when the add needs
// attention afterwards (a failed save, reminders that cannot be delivered), the form stays with the
// matching retry. A draft is only ever added to the data space it was started in.
//
// The owner builds a new form for each opening and passes `close`, which takes the form away. The form
// never hides itself: Esc, Cancel, Close, "Open Pelmora" and a finished add all call `close`.
class QuickAdd : public QWidget {
    Q_OBJECT
public:
    static constexpr int formWidth = 440;
    static constexpr int padding = 20;
    static constexpr int rowSpacing = 14;
    static constexpr int chipRowSpacing = 6;
    static constexpr int chipSpacing = 8;
    static constexpr int logoSize = 28;

    QuickAdd(AppState& state, std::function<void()> close, QWidget* parent = nullptr);
    ~QuickAdd() override;

    const QuickAddDraft& draft() const { return m_draft; }
    // True once the start task has seen the state loaded and taken the space key.
    bool isStarted() const { return m_started; }
    // What the form shows now (parsed again on every call).
    QuickAddContent content() const;

    // Return and the primary button: the first add, or the retry the form offers.
    void submit();

    QLineEdit* field() const { return m_field; }

    // Whether the quick-add key works now. The header names the stored shortcut only while it does: a key
    // that failed to register would promise what it does not do. True until told otherwise.
    void setShortcutRegistered(bool registered);

    // Always formWidth wide; as tall as the rows need at that width.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<void> start(QPointer<QuickAdd> self);
    static QCoro::Task<void> runSubmit(QPointer<QuickAdd> self, veltrum::QuickParseResult parsed);
    void refresh();
    int contentHeight() const;
    void rebuildChips(const QuickAddContent& content);
    void rebuildWarnings(const QuickAddContent& content);
    void useThisTaskList();
    void openPelmora();
    void requestClose();
    bool isEscape(const QKeyEvent* event) const;

    AppState& m_state;
    std::function<void()> m_close;
    QuickAddDraft m_draft;
    bool m_started = false;
    bool m_startRequested = false;
    bool m_shortcutRegistered = true;

    QWidget* m_content = nullptr;
    QLabel* m_shortcut = nullptr;
    QLineEdit* m_field = nullptr;
    QWidget* m_chips = nullptr;
    QVBoxLayout* m_chipRows = nullptr;
    ElidedText* m_preview = nullptr;
    QWidget* m_warnings = nullptr;
    QVBoxLayout* m_warningLines = nullptr;
    QLabel* m_changedNotice = nullptr;
    QPushButton* m_useThisList = nullptr;
    QLabel* m_status = nullptr;
    StyledButton* m_openPelmora = nullptr;
    StyledButton* m_secondary = nullptr;
    StyledButton* m_primary = nullptr;
};

} // namespace pelmora
