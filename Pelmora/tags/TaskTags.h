#pragma once

#include "model/TodoTask.h"
#include "support/Uuid.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;

namespace pelmora {

class AppState;
class Popover;
class TagFlow;
class TaskTagAddButton;
class TaskTagChip;

// The "Tags" section of the task detail panel: the values a task carries as chips in the task's order,
// each opening the tag picker on its tag, and a button that opens it on the tag list. The chips move with
// Alt and the arrow keys, with the "Move left" and "Move right" accessibility actions, or by dragging one
// onto another (it lands before it) or onto the add button (it goes last). The order is data: the task
// rows show the first three.
//
// Chips are kept per tag id and re-ordered in place, so keyboard focus stays on a moved chip.
class TaskTags : public QWidget {
    Q_OBJECT
public:
    explicit TaskTags(AppState* state, QWidget* parent = nullptr);
    ~TaskTags() override;

    // The task shown; the panel sets it whenever it shows another task. Changes of the task in the state
    // are followed by its id.
    void setTask(const veltrum::TodoTask& task);
    const veltrum::TodoTask& task() const { return m_task; }

    const veltrum::Uuid& dragNonce() const { return m_nonce; }
    // Where a drag would land: a tag id (before its chip) or the task's own id (at the end).
    const std::optional<veltrum::Uuid>& dropTarget() const { return m_dropTarget; }
    const std::optional<veltrum::Uuid>& editingTag() const { return m_editingTag; }
    bool adding() const;

    QAbstractButton* chip(const veltrum::Uuid& tagID) const;
    // The visible chips, in order.
    QList<QAbstractButton*> chips() const;
    QAbstractButton* addButton() const;
    Popover* chipPopover() const { return m_chipPopover; }
    Popover* addPopover() const { return m_addPopover; }

    // Moves a tag one place (delta -1 or +1) in the task's list, then keeps the focus on its chip.
    void move(const veltrum::Uuid& tagID, int delta);

    // Whether a drop event comes from a drag inside this process. Real in-process drops name their source;
    // tests with made-up events replace the check.
    using SourceCheck = std::function<bool(const QDropEvent*)>;
    void setSourceCheck(SourceCheck check) { m_sourceCheck = std::move(check); }

    // The drop side of one zone: a chip (its tag id) or the end (no target).
    void zoneDragEnter(const std::optional<veltrum::Uuid>& target, QDragEnterEvent* event);
    void zoneDragMove(const std::optional<veltrum::Uuid>& target, QDragMoveEvent* event);
    void zoneDragLeave(const std::optional<veltrum::Uuid>& target);
    void zoneDrop(const std::optional<veltrum::Uuid>& target, QDropEvent* event);
    // Starts a drag of the tag's chip (from the chip's mouse handling).
    void startDrag(const veltrum::Uuid& tagID);

    void openChipPicker(const veltrum::Uuid& tagID);
    void openAddPicker();

    static constexpr int rowSpacing = 10;

private:
    void refresh();
    void retranslate();
    veltrum::Uuid zoneKey(const std::optional<veltrum::Uuid>& target) const;
    // A drag this row may take: in this process, carrying a payload of this task and this row.
    bool accepts(const QDropEvent* event) const;
    void setDropTarget(const std::optional<veltrum::Uuid>& target);
    void closeChipPicker();

    QPointer<AppState> m_state;
    veltrum::TodoTask m_task;
    veltrum::Uuid m_nonce;
    std::optional<veltrum::Uuid> m_editingTag;
    std::optional<veltrum::Uuid> m_dropTarget;
    SourceCheck m_sourceCheck;

    QLabel* m_title = nullptr;
    QAbstractButton* m_manage = nullptr;
    QWidget* m_row = nullptr;
    TagFlow* m_flow = nullptr;
    QHash<veltrum::Uuid, TaskTagChip*> m_chips; // kept per tag id
    TaskTagAddButton* m_add = nullptr;
    QLabel* m_hint = nullptr;
    Popover* m_chipPopover = nullptr;
    Popover* m_addPopover = nullptr;
};

} // namespace pelmora
