/*
 * Shows one task as a row painted and laid out by hand, and turns mouse and keyboard input into
 * requests about that task. Data enters through setTask(), which works out a TaskRowMeta, compares
 * it and the other inputs with what is bound, and only on a difference stores them and calls
 * applyMeta(), which fills the child labels and then calls layoutContents(). Clicks, keys and the
 * two hover buttons all end in toggle(), remove() or select(), which emit the bound id and leave
 * m_task as it is, so the look changes only when setTask() is called again. m_bound guards these
 * actions until a first task is set, and m_hovering decides whether the buttons exist for the
 * user.
 */
#include "window/TaskRow.h"

#include "window/DragPayloads.h"

#include "platform/L10n.h"
#include "ui/TagChipLabel.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "window/CheckCircleButton.h"
#include "ui/DrawerIconStyle.h"
#include "window/RowLabel.h"
#include "ui/StyledButton.h"
#include "window/TaskRowTags.h"
#include "window/WindowAccessibility.h"

#include <QApplication>
#include <QDrag>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// All layout numbers are logical pixels. The children have no layout manager, so layoutContents()
// and the size hints must use the same constants, or the hints stop matching what is placed.
constexpr int leadingInset = 12;
constexpr int trailingInset = 10;
constexpr int verticalInset = 6;
constexpr int lineSpacing = 5;
constexpr int titleSpacing = 8;
constexpr int metaSpacing = 12;
constexpr int buttonWidth = 32;
constexpr int buttonHeight = 34;
constexpr int buttonSpacing = 2;
constexpr int actionsTrailingInset = 6;
// Two buttons and the gap between them: 32 * 2 + 2 = 66.
constexpr int actionsWidth = buttonWidth * 2 + buttonSpacing;
// The icon set draws inside a margin: a little above the text size looks as large as the text.
constexpr int metaSymbolSize = 13;
constexpr int dueSymbolSize = 12;

// The three font functions feed both the labels in the constructor and the measurements below. A
// label given another font would no longer fit the line height reserved for it.
QFont titleFont()
{
    return TextStyles::systemFont(15);
}

QFont metaFont()
{
    return TextStyles::systemFont(11);
}

QFont countFont()
{
    // Digits of equal width, so "9/10" and "10/10" keep the title line still.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

// The switch has no default, so a compiler can warn when a new ink is not handled; the return
// after it covers a value outside the enum.
const ThemeColor& inkColor(TaskRowMeta::Ink ink)
{
    switch (ink) {
    case TaskRowMeta::Ink::ink:
        return Theme::ink();
    case TaskRowMeta::Ink::muted:
        return Theme::muted();
    case TaskRowMeta::Ink::accentInk:
        return Theme::accentInk();
    case TaskRowMeta::Ink::high:
        return Theme::high();
    }
    return Theme::ink();
}

// The meta line is as high as its tallest possible item, a tag chip, so that every row has one height.
int metaLineHeight()
{
    const QFontMetricsF metrics(metaFont());
    static const int chipHeight = TagChipLabel().sizeHint().height();
    return std::max({int(std::ceil(metrics.height())), chipHeight, metaSymbolSize});
}

// The taller of the two fonts wins, because the subtask count shares the title's line.
int titleLineHeight()
{
    return std::max(int(std::ceil(QFontMetricsF(titleFont()).height())),
                    int(std::ceil(QFontMetricsF(countFont()).height())));
}

} // namespace

TaskRow::TaskRow(QWidget* parent) : QWidget(parent)
{
    installWindowAccessibility();
    setAttribute(Qt::WA_Hover);
    // Without a focus policy the row would get no key events, and keyPressEvent() is the
    // keyboard's way to select, complete and delete. StrongFocus takes focus by both Tab and
    // click.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    themeButtonFocus(this, cornerRadius);
    // Fixed text, no user data: plain as it is.
    setToolTip(L10n::tr(QStringLiteral("Drag to a project in the sidebar to move this task")));

    // Every child is parented to the row or to m_actions, so Qt deletes them with it and the
    // members are plain pointers.
    m_title = new RowLabel(this);
    m_title->setObjectName(QStringLiteral("taskTitle"));
    m_title->setLabelFont(titleFont());

    m_subtasks = new RowLabel(this);
    m_subtasks->setObjectName(QStringLiteral("taskSubtasks"));
    m_subtasks->setLabelFont(countFont());
    // Labels that do not elide are the ones layoutContents() counts at full width. The title,
    // project and due labels keep eliding because they are the ones it shortens.
    m_subtasks->setElides(false);

    m_flag = new RowLabel(this);
    m_flag->setObjectName(QStringLiteral("taskFlag"));
    m_flag->setSymbol(QStringLiteral("flag.fill"), metaSymbolSize);
    m_flag->setInk(Theme::high());
    m_flag->setElides(false);

    m_bell = new RowLabel(this);
    m_bell->setObjectName(QStringLiteral("taskBell"));
    m_bell->setSymbol(QStringLiteral("bell"), metaSymbolSize);
    m_bell->setElides(false);

    m_projectLabel = new RowLabel(this);
    m_projectLabel->setObjectName(QStringLiteral("taskProject"));
    m_projectLabel->setLabelFont(metaFont());
    m_projectLabel->setInk(Theme::muted());

    m_due = new RowLabel(this);
    m_due->setObjectName(QStringLiteral("taskDue"));
    m_due->setLabelFont(metaFont());
    m_due->setSymbol(QStringLiteral("calendar"), dueSymbolSize);

    m_time = new RowLabel(this);
    m_time->setObjectName(QStringLiteral("taskTime"));
    m_time->setLabelFont(metaFont());
    m_time->setInk(Theme::muted());
    m_time->setElides(false);

    m_tagSummary = new TaskRowTags(this);
    m_tagSummary->setObjectName(QStringLiteral("taskTags"));

    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("taskActions"));
    QSizePolicy retained = m_actions->sizePolicy();
    retained.setRetainSizeWhenHidden(true);
    m_actions->setSizePolicy(retained);

    // Kept in m_complete as a StyledButton, but it must stay a CheckCircleButton: applyMeta()
    // casts it back with static_cast, which checks nothing at run time.
    auto* complete = new CheckCircleButton(m_actions);
    complete->setObjectName(QStringLiteral("completeButton"));
    complete->setGeometry(0, 0, buttonWidth, buttonHeight);
    m_complete = complete;
    m_delete = new StyledButton(DrawerIconStyle::shared(), m_actions);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_delete->setSymbol(QStringLiteral("trash"), 15);
    // Positions are relative to m_actions: the second button starts at 32 + 2 = 34 and ends at 66,
    // exactly actionsWidth.
    m_delete->setGeometry(buttonWidth + buttonSpacing, 0, buttonWidth, buttonHeight);
    // The buttons take no focus, so a click on one does not move the keyboard away from the row
    // and its key handling.
    for (StyledButton* button : {m_complete, m_delete})
        button->setFocusPolicy(Qt::NoFocus);
    connect(m_complete, &QAbstractButton::clicked, this, &TaskRow::toggle);
    connect(m_delete, &QAbstractButton::clicked, this, &TaskRow::remove);
    const QString deleteName = L10n::tr(QStringLiteral("Delete task"));
    m_delete->setToolTip(deleteName);
    m_delete->setAccessibleName(deleteName);

    // Must match the initial m_hovering of false: setHovering() returns early when the value is
    // unchanged, so a container shown here would stay shown until the pointer had come and gone.
    m_actions->hide();
    m_actions->setEnabled(false);
    // An unbound row shows no optional item; applyMeta() reveals those the first task needs.
    for (QWidget* item :
         std::initializer_list<QWidget*>{m_subtasks, m_flag, m_bell, m_projectLabel, m_due, m_time, m_tagSummary})
        item->hide();
}

// The height is the same for every row, with or without a meta line, since both lines are always
// counted. With a title line of 18 and a meta line of 16 the sum is 6 * 2 + 18 + 5 + 16 = 51, so
// the minimum of 54 applies; with 24 and 18 it is 59.
int TaskRow::standardHeight()
{
    static QFont measuredFor;
    static int height = 0;
    // Zero marks "not measured yet"; a measured height is at least minimumHeight. A changed
    // application font triggers a new measurement, otherwise each call returns the cached number.
    if (height == 0 || measuredFor != QApplication::font()) {
        measuredFor = QApplication::font();
        height = std::max(minimumHeight, verticalInset * 2 + titleLineHeight() + lineSpacing + metaLineHeight());
    }
    return height;
}

QSize TaskRow::sizeHint() const
{
    // The extra 200 is the preferred room for text: 12 + 10 + 66 + 6 + 200 = 294. The minimum hint
    // leaves it out and comes to 94, the insets and buttons alone.
    return QSize(leadingInset + trailingInset + actionsWidth + actionsTrailingInset + 200, standardHeight());
}

QSize TaskRow::minimumSizeHint() const
{
    return QSize(leadingInset + trailingInset + actionsWidth + actionsTrailingInset, standardHeight());
}

// Calling this with unchanged input is cheap: the meta is rebuilt and compared, but no label is
// touched and nothing is laid out or repainted unless the hover state moved.
bool TaskRow::setTask(const veltrum::TodoTask& task, const std::optional<veltrum::Project>& project, bool selected,
                      const TaskRowContext& context)
{
    // m_bound is tested first because a fresh row holds a default task, whose id says nothing
    // about what was shown before.
    const bool sameTask = m_bound && task.id == m_task.id;
    TaskRowMeta meta =
        TaskRowMeta::make(task, project, context.selection, context.today, context.calendar, context.language);
    // Today and the calendar are not compared themselves, since they reach the row only through
    // the meta. When midnight turns a hidden due label into a visible date, the meta differs and
    // the row refreshes although the task is the same. The task is compared whole, so an edit to a
    // field the meta does not carry also counts as a change.
    const bool changed = !m_bound || task != m_task || project != m_project || selected != m_selected ||
                         meta != m_meta || context.tags != m_tags || context.language != m_language ||
                         context.selection != m_selection;
    // Whatever was bound, hover follows the pointer: a recycled row may come to rest under it.
    setHovering(underMouse());
    if (!changed)
        return false;

    if (!sameTask) {
        setObjectName(QStringLiteral("taskRow-") + task.id.upper());
        // A tooltip still open for the task this row showed before would now describe another.
        if (QToolTip::isVisible() && underMouse())
            QToolTip::hideText();
    }
    m_bound = true;
    m_task = task;
    m_project = project;
    m_selected = selected;
    m_language = context.language;
    m_selection = context.selection;
    m_tags = context.tags;
    m_meta = std::move(meta);
    // Without tags the summary keeps its former content, which does no harm because applyMeta()
    // hides it.
    if (m_meta.hasTags)
        m_tagSummary->setTask(m_task, m_tags);
    applyMeta();
    return true;
}

// Pushes m_meta into the labels. Visibility is set for every optional item, also to false, because
// a recycled row still carries the items of its previous task; the texts of hidden items are left
// as they were.
void TaskRow::applyMeta()
{
    const TaskRowMeta& meta = m_meta;
    setAccessibleName(meta.title);
    m_title->setText(meta.title);
    m_title->setInk(inkColor(meta.titleInk));
    m_title->setStruckThrough(meta.struckThrough);

    m_subtasks->setVisible(meta.subtasks.has_value());
    if (meta.subtasks) {
        m_subtasks->setText(meta.subtasks->text);
        m_subtasks->setInk(inkColor(meta.subtasks->ink));
        m_subtasks->setAccessibleName(meta.subtasks->accessibleName);
    }

    m_flag->setVisible(meta.flag);
    if (meta.flag)
        m_flag->setAccessibleName(L10n::tr(QStringLiteral("High priority"), m_language));

    // The bell has no text, so its accessible name is the only thing that tells a screen reader
    // whether the reminder is active.
    m_bell->setVisible(meta.bell.has_value());
    if (meta.bell) {
        m_bell->setInk(inkColor(meta.bell->ink));
        m_bell->setAccessibleName(meta.bell->accessibleName);
    }

    m_projectLabel->setVisible(meta.project.has_value());
    if (meta.project) {
        m_projectLabel->setDot(meta.project->dot);
        m_projectLabel->setText(meta.project->name);
    }

    m_due->setVisible(meta.due.has_value());
    if (meta.due) {
        m_due->setText(meta.due->text);
        m_due->setInk(inkColor(meta.due->ink));
    }

    m_time->setVisible(meta.dueTime.has_value());
    if (meta.dueTime)
        m_time->setText(*meta.dueTime);

    m_tagSummary->setVisible(meta.hasTags);

    // The name describes what a click would do, so it has to change together with the circle: a
    // done task offers "Mark not done".
    auto* complete = static_cast<CheckCircleButton*>(m_complete);
    complete->setDone(m_task.done);
    const QString toggleName = toggleActionName();
    complete->setToolTip(toggleName);
    complete->setAccessibleName(toggleName);

    // Must come after all texts and visibilities are set, because the layout reads the size hints
    // and the hidden flags. The explicit call is needed since new content does not resize the row,
    // and so brings no resizeEvent().
    layoutContents();
    update();
}

QString TaskRow::toggleActionName() const
{
    return L10n::tr(m_task.done ? QStringLiteral("Mark not done") : QStringLiteral("Mark complete"), m_language);
}

QString TaskRow::deleteActionName() const
{
    return L10n::tr(QStringLiteral("Delete task"), m_language);
}

void TaskRow::toggle()
{
    if (m_bound)
        emit toggleRequested(m_task.id);
}

void TaskRow::remove()
{
    if (m_bound)
        emit deleteRequested(m_task.id);
}

void TaskRow::select()
{
    if (m_bound)
        emit selectRequested(m_task.id);
}

// The single place that changes m_hovering. The pointer events call it, and so does setTask(), for
// a row that is moved or re-bound without such an event.
void TaskRow::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    // Hidden, not transparent: a hidden button takes no click and is not announced.
    m_actions->setVisible(hovering);
    m_actions->setEnabled(hovering);
    update();
}

// Places every child by hand from the current size. At 600 x 54 the buttons start at 600 - 6 - 66
// = 528 and at y (54 - 34) / 2 = 10, and the text area runs from 12 to 518. The button area is
// kept free even when hidden, so hovering does not move any text.
void TaskRow::layoutContents()
{
    const int actionsLeft = width() - actionsTrailingInset - actionsWidth;
    m_actions->setGeometry(actionsLeft, (height() - buttonHeight) / 2, actionsWidth, buttonHeight);

    // A row narrower than its buttons gives a negative actionsLeft, which is raised to 0 here. The
    // inner rectangle can still have a negative width after the insets, which is why later widths
    // are clamped to 0 as well.
    const QRect inner = QRect(0, 0, std::max(0, actionsLeft), height())
                            .adjusted(leadingInset, verticalInset, -trailingInset, -verticalInset);
    const QList<QWidget*> metaItems = {m_flag, m_bell, m_projectLabel, m_due, m_time, m_tagSummary};
    // isHidden() reports what was set on the child itself. isVisible() would be false for every
    // child while the row is not yet on screen, and the first layout would come out empty.
    const bool hasMeta = std::any_of(metaItems.cbegin(), metaItems.cend(), [](QWidget* w) { return !w->isHidden(); });
    const int titleHeight = titleLineHeight();
    const int metaHeight = metaLineHeight();
    // Without meta items the title alone is centred. In an inner height of 42, a title line of 18
    // starts 12 below the inner top, but 1 below it when a gap of 5 and a meta line of 16 follow.
    const int contentHeight = titleHeight + (hasMeta ? lineSpacing + metaHeight : 0);
    const int top = inner.top() + (inner.height() - contentHeight) / 2;

    // Title line, on the title's baseline; the count keeps its natural width and the title gives way.
    const QFontMetricsF titleMetrics(titleFont());
    const int countWidth = m_subtasks->isHidden() ? 0 : m_subtasks->sizeHint().width() + titleSpacing;
    // A short title takes only its natural width, so the count follows right behind it. In an
    // inner width of 506 with a count of 30, a title wanting 600 gets 506 - 38 = 468, and the
    // count ends exactly at the inner edge.
    const int titleWidth = std::max(0, std::min(m_title->sizeHint().width(), inner.width() - countWidth));
    m_title->setGeometry(inner.left(), top, titleWidth, titleHeight);
    if (!m_subtasks->isHidden()) {
        const QFontMetricsF countMetrics(m_subtasks->labelFont());
        // The title text is centred in its line, so half of the spare height comes before its
        // ascent. With a line of 20, a font height of 18 and an ascent of 14 the baseline lies 1 +
        // 14 = 15 below top; a count with an ascent of 10 then starts at top + 5.
        const int baseline = top + int(std::round((titleHeight - titleMetrics.height()) / 2 + titleMetrics.ascent()));
        const int countHeight = m_subtasks->sizeHint().height();
        m_subtasks->setGeometry(inner.left() + titleWidth + titleSpacing,
                                baseline - int(std::round(countMetrics.ascent())), countWidth - titleSpacing,
                                countHeight);
    }
    if (!hasMeta)
        return;

    // Meta line: fixed items keep their width; the tag summary yields first (down to its minimum), then the
    // project and due labels shorten.
    QList<QWidget*> shown;
    for (QWidget* item : metaItems) {
        if (!item->isHidden())
            shown.append(item);
    }
    QHash<QWidget*, int> widths;
    // Gaps lie between items, one fewer than the items. At least one item is shown here, because
    // hasMeta was checked above.
    int used = metaSpacing * int(shown.size() - 1);
    for (QWidget* item : shown) {
        if (item == m_tagSummary)
            continue;
        widths[item] = item->sizeHint().width();
        used += widths[item];
    }
    int rest = inner.width() - used;
    if (!m_tagSummary->isHidden()) {
        // With too little room, or a negative rest, the summary still gets minWidth. Subtracting
        // that can push rest below zero, and the project and due labels then make up the
        // difference.
        widths[m_tagSummary] = std::clamp(rest, int(RowTagSummary::minWidth), int(RowTagSummary::maxWidth));
        rest -= widths[m_tagSummary];
    }
    if (rest < 0) {
        int deficit = -rest;
        // The order sets who gives way first: the due label is cut only once the project label is
        // at its minimum. With a deficit of 44, a project label of 150 with a minimum of 120 gives
        // 30, and the due label gives the other 14.
        for (RowLabel* label : {m_projectLabel, m_due}) {
            if (label->isHidden() || deficit == 0)
                continue;
            const int room = widths[label] - label->minimumSizeHint().width();
            const int cut = std::min(room, deficit);
            widths[label] -= cut;
            deficit -= cut;
        }
    }
    const int metaCentre = top + titleHeight + lineSpacing + metaHeight / 2;
    int x = inner.left();
    for (QWidget* item : shown) {
        const int itemHeight = item->sizeHint().height();
        // On a row too narrow for everything, later items are cut at the edge; the summary alone keeps its
        // minimum and is clipped by the row instead.
        const int w = item == m_tagSummary ? widths[item] : std::max(0, std::min(widths[item], inner.right() + 1 - x));
        item->setGeometry(x, metaCentre - itemHeight / 2, w, itemHeight);
        // Advances by the wanted width, not the cut one, so whatever follows a cut item starts
        // beyond the edge.
        x += widths[item] + metaSpacing;
    }
}

TaskRow::Highlight TaskRow::highlight() const
{
    if (m_selected)
        return Highlight::selection;
    return m_hovering ? Highlight::hover : Highlight::none;
}

void TaskRow::paintEvent(QPaintEvent*)
{
    const Highlight fill = highlight();
    if (fill == Highlight::none)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The colour is resolved against this widget at each paint, so no resolved colour is kept in
    // the row.
    painter.fillPath(shape, (fill == Highlight::selection ? Theme::selection() : Theme::hover()).resolve(this));
}

void TaskRow::resizeEvent(QResizeEvent*)
{
    layoutContents();
}

void TaskRow::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void TaskRow::leaveEvent(QEvent* event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

// The press only records where it began; selecting waits for the release, so that the same press
// can become a drag. Other buttons go to the base class, which passes them on to the parent.
void TaskRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPosition = event->position().toPoint();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TaskRow::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes. With a start distance of 10, a move of 6 and 3 is
    // still a click, while 6 and 4 begins a drag.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton) || !m_bound ||
        (event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // A drag is not a click: releasing after it selects nothing.
    m_pressed = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(TaskDragPayload{m_task.id}.mimeData());
    const QImage preview = dragPreview();
    drag->setPixmap(QPixmap::fromImage(preview));
    // The hot spot is in logical pixels, hence the device-independent height: an image 80 pixels
    // high at ratio 2 is 40 high on screen, so the pointer sits at 20.
    drag->setHotSpot(QPoint(12, int(preview.deviceIndependentSize().height() / 2)));
    // The row may be recycled for another task while the drag runs; the payload was fixed at the start.
    drag->exec(Qt::MoveAction);
}

void TaskRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Like a button: the click lands when released over the row.
    if (event->button() == Qt::LeftButton && m_pressed) {
        // Cleared also when the release lies outside the row, so the press cannot be completed by
        // a later release.
        m_pressed = false;
        if (rect().contains(event->position().toPoint()))
            select();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TaskRow::keyPressEvent(QKeyEvent* event)
{
    // The hover buttons are the mouse's way to complete and delete; the keyboard has its own keys for
    // the focused row. A held key acts once.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            select();
        // Accepted even when a repeat was ignored; otherwise the held key would travel on to the
        // parent widget.
        event->accept();
        return;
    case Qt::Key_Space:
        if (plain && !event->isAutoRepeat())
            toggle();
        event->accept();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // With a modifier, the key is left to the base class and so to the parents, unlike Space,
        // which is consumed either way.
        if (plain) {
            if (!event->isAutoRepeat())
                remove();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void TaskRow::changeEvent(QEvent* event)
{
    // A new font changes the size hints without resizing the row, so the children have to be
    // placed again.
    if (event->type() == QEvent::FontChange)
        layoutContents();
    QWidget::changeEvent(event);
}

// Draws the tile in logical units on an image scaled for the screen. With a text width of 100 and
// a font height of 17 the tile is 14 * 2 + 14 + 6 + 100 = 148 wide and 10 * 2 + 17 = 37 high; at
// ratio 2 the image holds 296 x 74 pixels.
QImage TaskRow::dragPreview() const
{
    const QString text = TaskRowRules::dragTitle(m_task.title, m_language);
    QFont font = TextStyles::systemFont(14, QFont::Medium);
    const QFontMetricsF metrics(font);
    constexpr int symbolSize = 14;
    constexpr int spacing = 6;
    constexpr int horizontal = 14;
    constexpr int vertical = 10;
    // One line: line breaks in a title would otherwise stretch the tile.
    const QString line = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int textWidth = int(std::ceil(metrics.horizontalAdvance(line)));
    const int contentHeight = std::max(symbolSize, int(std::ceil(metrics.height())));
    const QSize size(horizontal * 2 + symbolSize + spacing + textWidth, vertical * 2 + contentHeight);
    const qreal ratio = devicePixelRatioF();
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    // Has to be set before the painter opens, so that the painter scales the logical coordinates
    // used below.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, and the corners outside the rounded tile are not
    // painted over.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), cornerRadius, cornerRadius);
    painter.fillPath(tile, Theme::sidebar().resolve(this));
    const QColor ink = Theme::ink().resolve(this);
    painter.drawImage(QPointF(horizontal, vertical + (contentHeight - symbolSize) / 2.0),
                      Icons::image(QStringLiteral("arrow.right.circle"), symbolSize, ink, ratio));
    painter.setFont(font);
    painter.setPen(ink);
    // The extra pixel leaves slack for rounding, so the last glyph is not cut.
    painter.drawText(QRectF(horizontal + symbolSize + spacing, vertical, textWidth + 1, contentHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    return image;
}

} // namespace pelmora
