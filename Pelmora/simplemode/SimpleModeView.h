#pragma once

#include "simplemode/TaskMarqueeView.h"
#include "support/Uuid.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pelmora {

class AppState;
class Preferences;
class SimpleTaskRow;
class StickyButton;
class StickyExpandButton;

// The sticky note of simple mode, 288 px wide at its natural height. Collapsed: a header whose line shows
// the queued titles one at a time. Expanded: "TODAY", up to seven task rows that complete with a short undo
// window, note lines, and a footer that adds a task for today. A save-failure line with Retry shows in both.
//
// All data and every change belong to the application state; the view keeps only what the user is doing
// with it (the add field, its draft, hover, focus). It works out whether it is in use and the opacity that
// follows; the window it sits in applies that opacity. Main thread only.
class SimpleModeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int noteWidth = 288;

    // The note's focusable controls; `id` is set for a row's check and Undo buttons.
    enum class ControlKind { none, check, undo, input, add, pin, disclosure, expand, cancel };
    struct Control {
        ControlKind kind = ControlKind::none;
        std::optional<veltrum::Uuid> id;
        bool operator==(const Control&) const = default;
    };

    struct Sources {
        // Null: Preferences::standard().
        Preferences* preferences = nullptr;
        TaskMarqueeView::Sources marquee;
    };

    SimpleModeView(AppState& state, std::function<void(int height)> sizeChanged, QWidget* parent = nullptr);
    SimpleModeView(AppState& state, std::function<void(int height)> sizeChanged, Sources sources,
                   QWidget* parent = nullptr);
    ~SimpleModeView() override;

    // In use: reduce transparency, the pointer over the note, the add field open in the expanded note, a
    // control with keyboard focus, or a completion preview running.
    bool isActive() const;
    // 1 while in use, else the stored idle opacity held to 0.2 … 1 (0.6 when none is stored).
    double opacity() const;
    double idleOpacity() const;
    // The opacity an idle note shows for a stored value: at least 0.2 (also for a value that is not a
    // number), at most 1.
    static double idleOpacityShown(double stored);
    // Whether the desktop asks for less transparency. There is no desktop standard for it: false, unless
    // PELMORA_REDUCE_TRANSPARENCY says otherwise.
    static bool reduceTransparency();
    void setReduceTransparency(bool reduce);

    bool isAdding() const { return m_adding; }
    QString draft() const;
    bool hasOpenedAdd() const { return m_hasOpenedAdd; }
    // The control of the note that has keyboard focus now.
    Control focusedControl() const;
    TaskMarqueeView* marquee() const { return m_marquee; }

    // Opens the add field (expanding the note when collapsed) and focuses it.
    void openAdd();

signals:
    void opacityChanged(double opacity);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void buildListArea(QVBoxLayout* column);
    void buildFailureLine(QVBoxLayout* column);
    void buildFooter(QVBoxLayout* column);
    void watchKeys(QWidget* widget);

    void refresh();
    void refreshHeader();
    void refreshRows();
    void refreshFooter();
    void refreshOpacity();
    // Fades a row in or out over 0.2 s (at once with reduced motion), then calls `done`.
    void fadeRow(QWidget* row, bool in, std::function<void()> done);
    void reportHeight();

    void setFocusTo(const Control& control);
    void followFocusKey();
    void runFocusTask(quint64 generation);
    void expandedChanged();
    void escape();
    void submitAdd();
    void closeAdd();
    void checkClicked(const veltrum::Uuid& id);
    void undoClicked(const veltrum::Uuid& id);

    AppState& m_state;
    std::function<void(int)> m_sizeChanged;
    Preferences* m_preferences;

    bool m_adding = false;
    bool m_hasOpenedAdd = false;
    bool m_hovering = false;
    bool m_reduceTransparency = false;
    bool m_shownOnce = false;
    bool m_heightReady = false;
    bool m_refreshing = false;
    bool m_lastExpanded = false;
    bool m_focusKey = false;
    quint64 m_focusGeneration = 0;
    std::optional<int> m_reportedHeight;
    double m_lastOpacity = -1;
    QList<veltrum::Uuid> m_lastVisible;

    QWidget* m_header = nullptr;
    QLabel* m_todayLabel = nullptr;
    TaskMarqueeView* m_marquee = nullptr;
    StickyButton* m_pinButton = nullptr;
    StickyButton* m_disclosureButton = nullptr;
    StickyExpandButton* m_expandButton = nullptr;

    QWidget* m_listArea = nullptr;
    QWidget* m_rowsBlock = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QHash<veltrum::Uuid, SimpleTaskRow*> m_rows;
    QLabel* m_overflowLine = nullptr;
    QWidget* m_emptyState = nullptr;
    QLabel* m_noteLine = nullptr;

    QWidget* m_failureLine = nullptr;
    QLabel* m_failureText = nullptr;
    QPushButton* m_retryButton = nullptr;

    QWidget* m_footerArea = nullptr;
    StickyButton* m_addButton = nullptr;
    QWidget* m_addRow = nullptr;
    QLineEdit* m_addField = nullptr;
    StickyButton* m_cancelButton = nullptr;
};

} // namespace pelmora
