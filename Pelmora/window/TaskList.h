#pragma once

#include "model/ListSelection.h"
#include "state/AppState.h"
#include "support/Uuid.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace pelmora {

class AddTaskField;
class LoadingIndicator;
class RowListView;
class TaskListHeader;

// The middle pane of the main window: the header of the list shown, the field that adds a task to it,
// and under them the list itself (day groups for Upcoming; open tasks then a foldable Completed section
// for Today and projects; one run elsewhere), a loading indicator while the data loads, or the empty
// state. It reads everything from the state, redraws on the state's coalesced change signal, and changes
// data only through the state's operations. Its own state is the add field's draft and focus.
class TaskList : public QWidget {
    Q_OBJECT
public:
    TaskList(AppState& state, QString title, QWidget* parent = nullptr);
    ~TaskList() override;

    // The display name of the list, given by the main window.
    void setTitle(const QString& title);
    const QString& title() const { return m_title; }

    TaskListHeader* header() const { return m_header; }
    AddTaskField* addField() const { return m_field; }
    RowListView* rows() const { return m_rows; }

    enum class Content { loading, empty, list };
    Content content() const { return m_content; }
    QLabel* emptyMessage() const { return m_emptyMessage; }
    QPushButton* clearFilterButton() const { return m_clearFilter; }

    // "Add a task to Work", with the values a new task would inherit from the filter.
    QString addPlaceholder() const;
    // Adds the draft as a task of the list shown; a refused add keeps the draft and the focus.
    void add();
    // The left and right insets at the current width.
    int sideInset() const;

    // The ordinary distance below the window's menu bar, as the sidebar's (no hidden title bar to clear).
    static constexpr int topInset = 14;
    static constexpr int bottomInset = 28;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh(AppState::Aspects aspects);
    void rebuild();
    void setContent(Content content);
    void applyInsets();
    void queueScrollToSelection();
    void toggleTask(const veltrum::Uuid& id);
    void deleteTask(const veltrum::Uuid& id);
    void selectTask(const veltrum::Uuid& id);
    void toggleCompletedSection();

    QPointer<AppState> m_state;
    QString m_title;
    veltrum::ListSelection m_shownSelection;
    int m_shownFocusRequest = 0;
    std::optional<veltrum::Uuid> m_shownSelectedID;
    Content m_content = Content::loading;
    bool m_scrollQueued = false;

    TaskListHeader* m_header = nullptr;
    AddTaskField* m_field = nullptr;
    QStackedLayout* m_stack = nullptr;
    LoadingIndicator* m_loading = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_emptyPage = nullptr;
    QLabel* m_emptyMessage = nullptr;
    QPushButton* m_clearFilter = nullptr;
    RowListView* m_rows = nullptr;
};

} // namespace pelmora
