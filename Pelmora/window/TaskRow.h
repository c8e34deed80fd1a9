#pragma once

#include "model/ListSelection.h"
#include "model/Project.h"
#include "model/Tag.h"
#include "model/TodoTask.h"
#include "platform/AppLanguage.h"
#include "support/Calendar.h"
#include "support/Instant.h"
#include "window/TaskRowMeta.h"

#include <QImage>
#include <QList>
#include <QWidget>
#include <optional>

namespace pelmora {

class RowLabel;
class StyledButton;
class TaskRowTags;

// What every row of one list shares; built once per refresh of the list, not per row.
struct TaskRowContext {
    // All tags of the file, in stored order, for the tag summary.
    QList<veltrum::Tag> tags;
    veltrum::ListSelection selection = veltrum::ListSelection::today();
    veltrum::Instant today;
    veltrum::Calendar calendar;
    AppLanguage language = AppLanguage::english;
};

// One task in the task list: title and subtask progress, the meta line, the selection and hover highlight,
// and complete and delete buttons that exist only while the pointer is over the row. The row changes no
// data: it asks through its signals, which carry the task's id.
//
// Rows are recycled by the list: setTask() re-binds every field, so a row widget may show any task. Its
// object name follows the task ("task-row-<UUID>"). While not hovered, the two buttons are hidden (their
// place kept), so they take no clicks and are not announced; the same actions stay reachable as the row's
// named accessibility actions.
class TaskRow : public QWidget {
    Q_OBJECT
public:
    explicit TaskRow(QWidget* parent = nullptr);

    // Binds the row; answers whether anything it shows changed (nothing is redone when it did not).
    bool setTask(const veltrum::TodoTask& task, const std::optional<veltrum::Project>& project, bool selected,
                 const TaskRowContext& context);

    const veltrum::TodoTask& task() const { return m_task; }
    const TaskRowMeta& meta() const { return m_meta; }
    bool isSelected() const { return m_selected; }
    bool isHovering() const { return m_hovering; }
    // The fill behind the row: the selection wins over hover.
    enum class Highlight { none, hover, selection };
    Highlight highlight() const;
    AppLanguage language() const { return m_language; }

    // The actions, as the buttons, a click, the keyboard and accessibility run them.
    void toggle();
    void remove();
    void select();

    // Names of the two accessibility actions, for the task now shown.
    QString toggleActionName() const;
    QString deleteActionName() const;

    // The picture that follows the pointer while the task is dragged: the title as typed (only an empty
    // one reads "Untitled") beside an arrow, on a rounded tile.
    QImage dragPreview() const;

    // Every task row has this height: at least 54, more when the fonts need it. Measured once per
    // application font.
    static int standardHeight();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int minimumHeight = 54;
    static constexpr qreal cornerRadius = 10;

signals:
    void toggleRequested(const veltrum::Uuid& id);
    void deleteRequested(const veltrum::Uuid& id);
    void selectRequested(const veltrum::Uuid& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);
    void applyMeta();
    void layoutContents();

    veltrum::TodoTask m_task;
    std::optional<veltrum::Project> m_project;
    TaskRowMeta m_meta;
    bool m_selected = false;
    bool m_hovering = false;
    bool m_bound = false;
    AppLanguage m_language = AppLanguage::english;
    veltrum::ListSelection m_selection = veltrum::ListSelection::today();
    QList<veltrum::Tag> m_tags;
    bool m_pressed = false;

    RowLabel* m_title = nullptr;
    RowLabel* m_subtasks = nullptr;
    RowLabel* m_flag = nullptr;
    RowLabel* m_bell = nullptr;
    RowLabel* m_projectLabel = nullptr;
    RowLabel* m_due = nullptr;
    RowLabel* m_time = nullptr;
    TaskRowTags* m_tagSummary = nullptr;
    QWidget* m_actions = nullptr;
    StyledButton* m_complete = nullptr;
    StyledButton* m_delete = nullptr;
};

} // namespace pelmora
