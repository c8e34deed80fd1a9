/*
 * Shows one task's tags as a row of chips and turns clicks, Alt+arrow keys, accessibility actions
 * and drags into tag moves on AppState. The chips and the add button only know ids and call back
 * into TaskTags, which asks the state for the change; refresh() then rebuilds the row from the
 * task, also whenever fileChanged arrives. A drag starts in a chip, carries the task id and the
 * row's nonce, and ends in zoneDrop(), which puts off the move until the drop's handlers have
 * returned. m_dropTarget and m_editingTag outlive a rebuild, so refresh() sets the marks again and
 * closes the picker of a removed chip.
 */
#include "tags/TaskTags.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "ui/TagChipLabel.h"
#include "tags/TagControls.h"
#include "tags/TagFlow.h"
#include "tags/TagOrderPayload.h"
#include "tags/TagPicker.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/Popover.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace pelmora {

using veltrum::Tag;
using veltrum::TagValue;
using veltrum::Uuid;

namespace {

constexpr int markerWidth = 2;
constexpr int markerInset = 2;

// The 2 px capsule at the leading edge of the zone a drag would land before.
void paintMarker(QPainter& p, const QWidget* zone)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accentInk().resolve(zone));
    const QRectF line(0, markerInset, markerWidth, zone->height() - 2 * markerInset);
    p.drawRoundedRect(line, markerWidth / 2.0, markerWidth / 2.0);
}

// Alt with Left or Right, pressed (not repeated): the keys that move a chip. Other modifiers may be held.
int moveDelta(const QKeyEvent* event)
{
    // An auto-repeated press counts as 0, so holding the keys down moves a chip one place and not
    // to the end of the row.
    if (event->isAutoRepeat() || !(event->modifiers() & Qt::AltModifier))
        return 0;
    if (event->key() == Qt::Key_Left)
        return -1;
    if (event->key() == Qt::Key_Right)
        return 1;
    return 0;
}

// Lies over a chip: its focus border and the drop marker.
class ChipDecoration : public QWidget {
public:
    explicit ChipDecoration(QWidget* chip) : QWidget(chip)
    {
        // The decoration covers the whole chip; without this attribute it would take the presses
        // and moves that the chip needs for clicks and drags.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    void setMarked(bool marked)
    {
        if (m_marked == marked)
            return;
        m_marked = marked;
        update();
    }
    bool isMarked() const { return m_marked; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Focus is read from the chip, as this widget takes none itself. The chip asks for the
        // repaint when its focus changes.
        if (parentWidget()->hasFocus()) {
            p.setPen(QPen(Theme::accentInk().resolve(this), 1));
            p.setBrush(Qt::NoBrush);
            // Half a pixel inward puts the 1 px pen on whole pixels and keeps the outline inside
            // the widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        if (m_marked)
            paintMarker(p, this);
    }

private:
    bool m_marked = false;
};

// Keeps the click that closed a popover on its own anchor from opening it again at once.
class AnchorClickGuard : public QObject {
public:
    // The guard is a child of the popover it watches, so m_popover is valid while events arrive.
    // The anchor can be destroyed earlier and is therefore held through a QPointer.
    AnchorClickGuard(Popover* popover, QWidget* anchor) : QObject(popover), m_popover(popover), m_anchor(anchor) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_popover && event->type() == QEvent::MouseButtonPress && m_anchor != nullptr) {
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // Qt replays the press that closes a popup to the widget below it. On the anchor that
            // would count as a new click, so the replay is switched off there, and on again for a
            // press anywhere else.
            m_popover->setAttribute(Qt::WA_NoMouseReplay,
                                    m_anchor->isVisible() &&
                                        m_anchor->rect().contains(m_anchor->mapFromGlobal(global)));
        }
        // The press is only observed: the popover still has to handle it.
        return false;
    }

private:
    Popover* m_popover;
    QPointer<QWidget> m_anchor;
};

} // namespace

// One tag value of the task: the chip label as a button that opens the picker on its tag; it moves with
// Alt and the arrows, drags, and takes drops.
class TaskTagChip : public QAbstractButton {
public:
    TaskTagChip(TaskTags* owner, const Uuid& tagID) : m_owner(owner), m_tagID(tagID)
    {
        setObjectName(QStringLiteral("taskTagChip-") + tagID.upper());
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setAcceptDrops(true);
        auto* fill = new QHBoxLayout(this);
        fill->setContentsMargins(0, 0, 0, 0);
        m_label = new TagChipLabel;
        // Lets presses over the label go straight to the button, which handles clicks and drags.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        fill->addWidget(m_label);
        // The decoration stays outside the layout, because it has to overlap the label;
        // resizeEvent() keeps it at the chip's full size.
        m_decoration = new ChipDecoration(this);
        connect(this, &QAbstractButton::clicked, this, [this] { m_owner->openChipPicker(m_tagID); });
    }

    const Uuid& tagID() const { return m_tagID; }
    TagChipLabel* label() const { return m_label; }
    bool isMarked() const { return m_decoration->isMarked(); }
    void setMarked(bool marked) { m_decoration->setMarked(marked); }

    void display(const Tag& tag, const TagValue& value)
    {
        m_label->setTag(tag, value, true);
        setAccessibleName(TagChipLabel::helpText(tag.name, value.name));
        // The size hints come from the label, so the row's layout must be told that they may have
        // changed.
        updateGeometry();
    }

    QSize sizeHint() const override { return m_label->sizeHint(); }
    QSize minimumSizeHint() const override { return m_label->minimumSizeHint(); }

    void moveBy(int delta) { m_owner->move(m_tagID, delta); }

protected:
    bool event(QEvent* event) override
    {
        // Claim the keys before a menu shortcut on Alt+arrow can take them.
        if (event->type() == QEvent::ShortcutOverride && moveDelta(static_cast<QKeyEvent*>(event)) != 0) {
            // Accepting a ShortcutOverride makes Qt send the same key as an ordinary press, which
            // keyPressEvent() then turns into the move.
            event->accept();
            return true;
        }
        return QAbstractButton::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int delta = moveDelta(event);
        if (delta == 0) {
            // QAbstractButton would use these arrows to shift the focus, so its handler is
            // bypassed and the key goes on to the parent.
            if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
                // Arrows without Alt, and repeats, are not ours.
                event->ignore();
                return;
            }
            QAbstractButton::keyPressEvent(event);
            return;
        }
        // Handled even at either end, where nothing moves.
        event->accept();
        moveBy(delta);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressAt = event->position().toPoint();
        QAbstractButton::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // With a start distance of 10, a pull of 6 px across and 4 px down begins a drag, while 5
        // px and 4 px does not.
        if ((event->buttons() & Qt::LeftButton) && m_pressAt &&
            (event->position().toPoint() - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the drag runs, so that a later move event cannot start a second drag
            // from the same press.
            m_pressAt.reset();
            // The base class pressed the button down; raising it here keeps the gesture from
            // ending as a click that opens the picker.
            setDown(false);
            m_owner->startDrag(m_tagID);
            return;
        }
        QAbstractButton::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_pressAt.reset();
        QAbstractButton::mouseReleaseEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractButton::resizeEvent(event);
        m_decoration->setGeometry(rect());
        // Raised so that the focus border and the marker are painted over the label.
        m_decoration->raise();
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusInEvent(event);
        m_decoration->update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QAbstractButton::focusOutEvent(event);
        m_decoration->update();
    }
    // The label and the decoration do all the painting, but QAbstractButton leaves this method
    // pure virtual, so an empty body is needed.
    void paintEvent(QPaintEvent*) override {}
    // A chip names its zone by its own tag id, meaning "before this chip". The add button passes
    // no id, meaning the end of the list.
    void dragEnterEvent(QDragEnterEvent* event) override { m_owner->zoneDragEnter(m_tagID, event); }
    void dragMoveEvent(QDragMoveEvent* event) override { m_owner->zoneDragMove(m_tagID, event); }
    void dragLeaveEvent(QDragLeaveEvent*) override { m_owner->zoneDragLeave(m_tagID); }
    void dropEvent(QDropEvent* event) override { m_owner->zoneDrop(m_tagID, event); }

private:
    TaskTags* m_owner;
    Uuid m_tagID;
    TagChipLabel* m_label = nullptr;
    ChipDecoration* m_decoration = nullptr;
    // Where the left button went down, in chip coordinates; empty when no press is pending or once
    // a drag has begun.
    std::optional<QPoint> m_pressAt;
};

// The add-tag button at the end of the row, which is also the drop zone for "last".
class TaskTagAddButton : public QAbstractButton {
public:
    static constexpr int buttonHeight = 27;
    static constexpr int padding = 9;
    static constexpr int spacing = 5;
    static constexpr int symbolSize = 12;

    explicit TaskTagAddButton(TaskTags* owner) : m_owner(owner)
    {
        setObjectName(QStringLiteral("addTaskTag"));
        setFocusPolicy(Qt::StrongFocus);
        setFont(TextStyles::systemFont(12));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAcceptDrops(true);
        themeButtonFocus(this, 6);
        connect(this, &QAbstractButton::clicked, this, [this] { m_owner->openAddPicker(); });
    }

    void setShowsText(bool shows)
    {
        // refresh() calls this on each rebuild, so an unchanged value returns before it costs a
        // new layout.
        if (shows == m_showsText)
            return;
        m_showsText = shows;
        updateGeometry();
        update();
    }
    bool showsText() const { return m_showsText; }
    void setMarked(bool marked)
    {
        if (marked == m_marked)
            return;
        m_marked = marked;
        update();
    }
    bool isMarked() const { return m_marked; }

    QSize sizeHint() const override
    {
        // The icon alone needs 12 + 2 * 9 = 30 px; a text 40 px wide adds 5 + 40, which gives 75.
        // paintEvent() places its parts by the same sums, so the two must change together.
        int width = symbolSize + 2 * padding;
        if (m_showsText)
            width += spacing + TagControls::textWidth(font(), text());
        return QSize(width, buttonHeight);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            p.setOpacity(0.7);
        p.setPen(QPen(Theme::border().resolve(this), 1));
        p.setBrush(Theme::field().resolve(this));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const QColor ink = Theme::muted().resolve(this);
        const QPixmap plus = Icons::pixmap(QStringLiteral("plus"), symbolSize, ink, this);
        p.drawPixmap(QRect(padding, (height() - symbolSize) / 2, symbolSize, symbolSize), plus);
        if (m_showsText) {
            p.setPen(ink);
            // In a button 75 px wide the text starts at 9 + 12 + 5 = 26 and has 75 - 26 - 9 = 40
            // px, just its own width.
            const int x = padding + symbolSize + spacing;
            p.drawText(QRect(x, 0, width() - x - padding, height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        }
        // Back to full opacity, so that the drop marker is not dimmed along with a pressed button.
        p.setOpacity(1);
        if (m_marked)
            paintMarker(p, this);
    }
    void dragEnterEvent(QDragEnterEvent* event) override { m_owner->zoneDragEnter(std::nullopt, event); }
    void dragMoveEvent(QDragMoveEvent* event) override { m_owner->zoneDragMove(std::nullopt, event); }
    void dragLeaveEvent(QDragLeaveEvent*) override { m_owner->zoneDragLeave(std::nullopt); }
    void dropEvent(QDropEvent* event) override { m_owner->zoneDrop(std::nullopt, event); }

private:
    TaskTags* m_owner;
    bool m_showsText = false;
    bool m_marked = false;
};

namespace {

// Translated on each call, so the name follows a language change. actionNames() and doAction()
// both use these functions, which is what makes the compared strings match.
QString moveLeftAction()
{
    return L10n::tr(QStringLiteral("Move left"));
}
QString moveRightAction()
{
    return L10n::tr(QStringLiteral("Move right"));
}

class ChipAccessible : public QAccessibleWidget {
public:
    explicit ChipAccessible(TaskTagChip* chip) : QAccessibleWidget(chip, QAccessible::Button) {}

    QStringList actionNames() const override { return QStringList{pressAction(), moveLeftAction(), moveRightAction()}; }
    void doAction(const QString& name) override
    {
        // The factory creates this interface for a TaskTagChip only, so the cast holds.
        auto* chip = static_cast<TaskTagChip*>(widget());
        if (name == moveLeftAction())
            chip->moveBy(-1);
        else if (name == moveRightAction())
            chip->moveBy(1);
        else if (name == pressAction())
            chip->click();
    }
};

// TaskTagChip has no Q_OBJECT, so the class name Qt passes in is that of a base class and cannot
// identify it; the dynamic_cast does. Returning nullptr lets Qt try its other factories.
QAccessibleInterface* chipAccessibleFactory(const QString&, QObject* object)
{
    if (auto* chip = dynamic_cast<TaskTagChip*>(object))
        return new ChipAccessible(chip);
    return nullptr;
}

// Moves the dragged tag once the drop's handlers have returned, reading the task as it is by then.
void performMove(const QPointer<AppState>& state, const Uuid& taskID, const Uuid& tagID,
                 const std::optional<Uuid>& target)
{
    // The state may have been destroyed between the drop and this call.
    if (state == nullptr)
        return;
    for (const veltrum::TodoTask& task : state->file().tasks) {
        if (task.id != taskID)
            continue;
        // An empty destination means there is nothing to move, and the state is left alone.
        if (const std::optional<int> destination = TagOrderDrop::destination(task, tagID, target))
            state->moveTaskTag(taskID, tagID, *destination);
        return;
    }
}

} // namespace

// The nonce is new for each row, so that two rows showing the same task can tell their own drags
// apart.
TaskTags::TaskTags(AppState* state, QWidget* parent) : QWidget(parent), m_state(state), m_nonce(Uuid::generate())
{
    // A static local is initialised once, so the factory is installed with the first row and not
    // again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(chipAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("taskTags"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(rowSpacing);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("taskTagsTitle"));
    m_title->setFont(TextStyles::systemFont(11, QFont::DemiBold));
    Theme::setColor(m_title, QPalette::WindowText, Theme::muted());
    header->addWidget(m_title);
    header->addStretch(1);
    auto* manage = new TagTextButton(Theme::accentInk());
    manage->setObjectName(QStringLiteral("manageTaskTags"));
    manage->setFont(TextStyles::systemFont(11));
    connect(manage, &QAbstractButton::clicked, this, [this] {
        if (m_state != nullptr)
            m_state->setShowsManageTags(true);
    });
    m_manage = manage;
    header->addWidget(m_manage);
    column->addLayout(header);

    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("taskTagRow"));
    m_flow = new TagFlow(m_row, 6);
    m_flow->setContentsMargins(0, 0, 0, 0);
    m_add = new TaskTagAddButton(this);
    // The constructor argument is only the owner for callbacks; the widget parent is the row.
    m_add->setParent(m_row);
    m_flow->addWidget(m_add);
    column->addWidget(m_row);

    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("taskTagsHint"));
    m_hint->setWordWrap(true);
    m_hint->setFont(TextStyles::systemFont(10));
    Theme::setColor(m_hint, QPalette::WindowText, Theme::muted());
    m_hint->setVisible(false);
    column->addWidget(m_hint);

    if (state != nullptr)
        connect(state, &AppState::fileChanged, this, &TaskTags::refresh);
    // retranslate() covers the fixed texts. refresh() runs display() again on the chips, the one
    // place where their label and accessible name are set.
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, [this] {
        retranslate();
        refresh();
    });
    // Only the fixed texts are set here; the chips come with the first setTask().
    retranslate();
}

TaskTags::~TaskTags() = default;

void TaskTags::retranslate()
{
    m_title->setText(L10n::tr(QStringLiteral("Tags")));
    m_manage->setText(L10n::tr(QStringLiteral("Manage…")));
    m_add->setText(L10n::tr(QStringLiteral("Add tag")));
    // Once the task has a tag the button shows just its icon, and the accessible name still tells
    // what it does.
    m_add->setAccessibleName(m_add->text());
    m_hint->setText(L10n::tr(QStringLiteral("Drag to reorder. The first three show in the task list.")));
}

void TaskTags::setTask(const veltrum::TodoTask& task)
{
    // For the same id the popovers and the drop mark stay, so handing in a newer copy of the shown
    // task does not interrupt the user.
    if (task.id != m_task.id) {
        // Another task: its popovers and marks are not this one's.
        closeChipPicker();
        if (m_addPopover != nullptr)
            m_addPopover->hide();
        setDropTarget(std::nullopt);
    }
    // Must come before refresh(), which finds the task in the state by this id and then prefers
    // the state's copy.
    m_task = task;
    refresh();
}

// Gives nullptr for a tag without a chip, for example an entry whose value no longer exists.
QAbstractButton* TaskTags::chip(const Uuid& tagID) const
{
    return m_chips.value(tagID);
}

// The order is read from the layout, because m_chips is a hash and has none. The cast leaves out
// the add button, which sits in the same layout.
QList<QAbstractButton*> TaskTags::chips() const
{
    QList<QAbstractButton*> ordered;
    for (int i = 0; i < m_flow->count(); ++i) {
        if (auto* chip = dynamic_cast<TaskTagChip*>(m_flow->itemAt(i)->widget()))
            ordered.append(chip);
    }
    return ordered;
}

QAbstractButton* TaskTags::addButton() const
{
    return m_add;
}

bool TaskTags::adding() const
{
    return m_addPopover != nullptr && m_addPopover->isVisible();
}

// Rebuilds the row while reusing its chips. Each reused chip is taken out of m_chips, so what
// remains there at the end is what has to go. With chips A, B, C and entries C, A, the chips C and
// A are laid out in that order and B is left over for removal.
void TaskTags::refresh()
{
    // If there is no state, or the task is no longer in it, the last known copy stays on show.
    if (m_state != nullptr) {
        for (const veltrum::TodoTask& task : m_state->file().tasks) {
            if (task.id == m_task.id) {
                m_task = task;
                break;
            }
        }
    }
    // One branch is a temporary, so the result is a list of its own that the reference keeps alive
    // to the end of the function. The tag and value pointers below point into it.
    const QList<Tag>& tags = m_state != nullptr ? m_state->file().tags : QList<Tag>();

    // takeAt() gives up the layout item and not its widget, so the chips stay alive and keep their
    // focus.
    while (m_flow->count() > 0)
        delete m_flow->takeAt(0);
    // Also serves to catch duplicates: of two entries with the same tag id, the first that can be
    // shown gets the chip.
    QHash<Uuid, TaskTagChip*> kept;
    QWidget* previous = nullptr;
    for (const veltrum::TaskTag& entry : m_task.tags) {
        const Tag* tag = nullptr;
        for (const Tag& candidate : tags) {
            if (candidate.id == entry.tagId) {
                tag = &candidate;
                break;
            }
        }
        const TagValue* value = nullptr;
        if (tag != nullptr) {
            for (const TagValue& candidate : tag->values) {
                if (candidate.id == entry.valueId) {
                    value = &candidate;
                    break;
                }
            }
        }
        // An entry whose tag or value is gone shows nothing (it still counts for the hint).
        if (value == nullptr || kept.contains(entry.tagId))
            continue;
        TaskTagChip* chip = m_chips.take(entry.tagId);
        if (chip == nullptr) {
            chip = new TaskTagChip(this, entry.tagId);
            chip->setParent(m_row);
            chip->show();
        }
        chip->display(*tag, *value);
        // A rebuild in the middle of a drag may bring new chips, so the mark is derived from
        // m_dropTarget again.
        chip->setMarked(m_dropTarget == std::optional<Uuid>(entry.tagId));
        m_flow->addWidget(chip);
        kept.insert(entry.tagId, chip);
        // Reused chips keep their old place in the focus chain, so the chain is laid anew to make
        // Tab follow the row.
        if (previous != nullptr)
            QWidget::setTabOrder(previous, chip);
        previous = chip;
    }
    m_flow->addWidget(m_add);
    if (previous != nullptr)
        QWidget::setTabOrder(previous, m_add);
    for (TaskTagChip* gone : std::as_const(m_chips)) {
        // The open picker is anchored to this chip, so it is closed before the chip goes.
        if (m_editingTag == std::optional<Uuid>(gone->tagID()))
            closeChipPicker();
        gone->hide();
        // It may be the chip whose handler is running.
        gone->deleteLater();
    }
    m_chips = kept;
    m_flow->invalidate();

    // Both this and the hint count the task's entries, not the chips, so an entry without a chip
    // is enough to reduce the button to its icon.
    m_add->setShowsText(m_task.tags.isEmpty());
    // The task's own id stands for the end of the list, as zoneKey() defines it.
    m_add->setMarked(m_dropTarget == std::optional<Uuid>(m_task.id));
    m_hint->setVisible(m_task.tags.size() >= 4);
}

void TaskTags::move(const Uuid& tagID, int delta)
{
    // The position is counted in the task's entries, including those that show no chip.
    int index = -1;
    for (int i = 0; i < m_task.tags.size(); ++i) {
        if (m_task.tags[i].tagId == tagID) {
            index = i;
            break;
        }
    }
    // Stops for an unknown tag and at either end: in [A, B, C], A with -1 would go to -1 and C
    // with +1 to 3.
    if (index < 0 || index + delta < 0 || index + delta >= m_task.tags.size())
        return;
    // The state takes the gap to insert at, counted while the tag is still in the list. In [A, B,
    // C], B goes left to gap 0, before A, and right to gap 3, after C; gap 2 lies directly behind
    // B and would change nothing.
    if (m_state != nullptr)
        m_state->moveTaskTag(m_task.id, tagID, delta < 0 ? index - 1 : index + 2);
    // Run here as well as on fileChanged, so that the row is current before the chip is looked up
    // and focused.
    refresh();
    // Also when the state refused the move.
    if (TaskTagChip* moved = m_chips.value(tagID))
        moved->setFocus(Qt::OtherFocusReason);
}

void TaskTags::openChipPicker(const Uuid& tagID)
{
    TaskTagChip* anchor = m_chips.value(tagID);
    if (anchor == nullptr)
        return;
    // One chip popover: another chip's moves here.
    closeChipPicker();
    // Set after closeChipPicker(), which resets it.
    m_editingTag = tagID;
    m_chipPopover = new Popover(anchor);
    m_chipPopover->setObjectName(QStringLiteral("chipTagPicker"));
    auto* frame = new QVBoxLayout(m_chipPopover);
    frame->setContentsMargins(0, 0, 0, 0);
    // Ties the popover to the size hint of its content, so it is resized along with the picker.
    frame->setSizeConstraint(QLayout::SetFixedSize);
    frame->addWidget(new TagPicker(m_state, m_task.id, tagID, [this] { closeChipPicker(); }));
    m_chipPopover->installEventFilter(new AnchorClickGuard(m_chipPopover, anchor));
    Popover* shown = m_chipPopover;
    // By the time this runs, another popover may have taken this one's place, so the members are
    // cleared only while they still refer to it. The popover is the sender of the signal, hence
    // deleteLater() and not delete.
    connect(shown, &Popover::closed, this, [this, shown] {
        if (m_chipPopover == shown) {
            m_chipPopover = nullptr;
            m_editingTag.reset();
        }
        shown->deleteLater();
    });
    shown->popup();
}

void TaskTags::closeChipPicker()
{
    if (m_chipPopover != nullptr)
        m_chipPopover->hide();
    // Reset here too, so that no tag counts as being edited even when no popover was open. The
    // pointer itself is cleared by the closed handler.
    m_editingTag.reset();
}

void TaskTags::openAddPicker()
{
    // One add popover at a time: until the closed handler has cleared the pointer, further clicks
    // do nothing.
    if (m_addPopover != nullptr)
        return;
    m_addPopover = new Popover(m_add);
    m_addPopover->setObjectName(QStringLiteral("addTagPicker"));
    auto* frame = new QVBoxLayout(m_addPopover);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSizeConstraint(QLayout::SetFixedSize);
    frame->addWidget(new TagPicker(m_state, m_task.id, std::nullopt, [this] {
        if (m_addPopover != nullptr)
            m_addPopover->hide();
    }));
    m_addPopover->installEventFilter(new AnchorClickGuard(m_addPopover, m_add));
    Popover* shown = m_addPopover;
    connect(shown, &Popover::closed, this, [this, shown] {
        if (m_addPopover == shown)
            m_addPopover = nullptr;
        shown->deleteLater();
    });
    shown->popup();
}

// Gives the end of the list an id of its own. If it were stored as an empty value, m_dropTarget
// could not tell "at the end" from "no mark".
Uuid TaskTags::zoneKey(const std::optional<Uuid>& target) const
{
    return target.value_or(m_task.id);
}

void TaskTags::setDropTarget(const std::optional<Uuid>& target)
{
    if (m_dropTarget == target)
        return;
    m_dropTarget = target;
    // Goes over all the zones, so the former mark is cleared in the same pass that sets the new
    // one.
    for (TaskTagChip* chip : std::as_const(m_chips))
        chip->setMarked(target == std::optional<Uuid>(chip->tagID()));
    m_add->setMarked(target.has_value() && *target == m_task.id);
}

bool TaskTags::accepts(const QDropEvent* event) const
{
    // Another program's drop is refused, whatever it carries.
    const bool ownProcess = m_sourceCheck ? m_sourceCheck(event) : event->source() != nullptr;
    if (!ownProcess)
        return false;
    // The data is at hand now: a payload of another task or chip row is refused from the start.
    const std::optional<TagOrderPayload> payload = TagOrderPayload::from(event->mimeData());
    // Both parts are needed: the nonce stays the same when the row is given another task, and the
    // task id alone would also match a second row on the same task.
    return payload && payload->taskID == m_task.id && payload->nonce == m_nonce;
}

void TaskTags::zoneDragEnter(const std::optional<Uuid>& target, QDragEnterEvent* event)
{
    if (!accepts(event)) {
        event->ignore();
        return;
    }
    // The action is fixed to a move, whatever the drag proposes, before accept() confirms it.
    event->setDropAction(Qt::MoveAction);
    event->accept();
    setDropTarget(zoneKey(target));
}

void TaskTags::zoneDragMove(const std::optional<Uuid>& target, QDragMoveEvent* event)
{
    if (!accepts(event)) {
        event->ignore();
        return;
    }
    // The mark set on entry still holds, so a move within the zone only confirms the action again.
    event->setDropAction(Qt::MoveAction);
    event->accept();
    Q_UNUSED(target);
}

void TaskTags::zoneDragLeave(const std::optional<Uuid>& target)
{
    // The neighbour's enter may have come first: only this zone's own mark goes.
    if (m_dropTarget == std::optional<Uuid>(zoneKey(target)))
        setDropTarget(std::nullopt);
}

void TaskTags::zoneDrop(const std::optional<Uuid>& target, QDropEvent* event)
{
    // Cleared for refused drops as well, since Qt sends no leave event after a drop.
    setDropTarget(std::nullopt);
    if (!accepts(event)) {
        event->ignore();
        return;
    }
    // accepts() has just parsed the same data, so the optional holds a value here.
    const TagOrderPayload payload = *TagOrderPayload::from(event->mimeData());
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The move redraws the row, which may delete the widget whose handler is running: next turn.
    const QPointer<AppState> state = m_state;
    // Copied, because the row may show another task by the time the timer fires.
    const Uuid taskID = m_task.id;
    // With this object as context, the call is dropped if the row is destroyed first.
    QTimer::singleShot(0, this,
                       [state, taskID, tag = payload.tagID, target] { performMove(state, taskID, tag, target); });
}

void TaskTags::startDrag(const Uuid& tagID)
{
    TaskTagChip* chip = m_chips.value(tagID);
    if (chip == nullptr)
        return;
    // The chip becomes the source() of the drop event, which is what accepts() looks for. Qt
    // deletes the QDrag once the drag is over.
    auto* drag = new QDrag(chip);
    drag->setMimeData(TagOrderPayload{m_task.id, tagID, m_nonce}.mimeData());
    drag->setPixmap(chip->grab());
    // Keeps the picture where the chip lies under the pointer, instead of hanging it from a
    // corner.
    drag->setHotSpot(chip->mapFromGlobal(QCursor::pos()));
    // The result is not needed: zoneDrop() arranges the move, and a drag that ends elsewhere
    // changes nothing.
    drag->exec(Qt::MoveAction);
}

} // namespace pelmora
