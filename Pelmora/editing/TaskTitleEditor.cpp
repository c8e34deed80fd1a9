/*
 * Shows a task's title as a clickable label and swaps in a text field to edit it in place.
 * beginEditing copies m_storedTitle into the field, draftChanged keeps the draft within the
 * storage limit, and commit or cancel ends the edit. Both ways in and out pass through setEditing,
 * which switches the widgets, slides the row's left margin and gives the field the focus once the
 * motion has ended. The label and the field work out their own heights from their wrapped text. A
 * stored title comes back through showTitle, not from the draft.
 */
#include "editing/TaskTitleEditor.h"

#include "editing/EditingAccessibility.h"
#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "state/StorageText.h"
#include "ui/Motion.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/DrawerIconStyle.h"
#include "ui/EditReturnMonitor.h"
#include "ui/StyledButton.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// Shared by the label and the field, so the text keeps its look when one replaces the other.
QFont titleFont()
{
    return TextStyles::systemFont(20, QFont::DemiBold);
}

constexpr int areaTrailingInset = 10;
// Used for the label's focus ring and for the frame painted while editing, so their corners match.
constexpr qreal rowRadius = 9;

} // namespace

// ---- TaskTitleButton ----------------------------------------------------------------------------------

TaskTitleButton::TaskTitleButton(QWidget* parent) : QAbstractButton(parent)
{
    installEditingAccessibility();
    setObjectName(QStringLiteral("taskTitle"));
    L10n::setStaticText(this, QStringLiteral("Task title"), "accessibleName");
    L10n::setStaticText(this, QStringLiteral("Edit task title"), "accessibleDescription");
    setFont(titleFont());
    // A click starts editing and must not leave the focus here: the field takes it once the motion ends.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    themeButtonFocus(this, rowRadius);
    // "Untitled" is looked up while painting, so a repaint is enough to change its language.
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, [this] { update(); });
}

void TaskTitleButton::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    // A new title may wrap to a different number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

QString TaskTitleButton::shownText() const
{
    return m_title.isEmpty() ? L10n::tr(QStringLiteral("Untitled")) : m_title;
}

int TaskTitleButton::heightForWidth(int width) const
{
    // Measures with the same wrapping flag and text as paintEvent; otherwise the height would not
    // fit what is drawn. The rectangle is tall enough not to limit the text, and its width is kept
    // at 1 or more.
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width), 100000),
                                                    Qt::AlignLeft | Qt::TextWordWrap, shownText());
    return std::max(minimumHeight, bounds.height());
}

QSize TaskTitleButton::sizeHint() const
{
    // 200 is just a nominal width; a layout that honours heightForWidth asks again with the real
    // one.
    return {200, heightForWidth(200)};
}

QSize TaskTitleButton::minimumSizeHint() const
{
    return {40, minimumHeight};
}

void TaskTitleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Theme::ink().resolve(this));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, shownText());
}

// ---- GrowingTextEdit ----------------------------------------------------------------------------------

GrowingTextEdit::GrowingTextEdit(int maximumLines, QWidget* parent)
    : QPlainTextEdit(parent), m_maximumLines(maximumLines)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of typing a tab into the title.
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without this margin the text would sit further in than the label it replaces.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextEdit::fit);
}

int GrowingTextEdit::heightForLines(int lines) const
{
    const QMargins margins = contentsMargins();
    // With a line spacing of 24 and no margins, three lines give 3 * 24 + 2 = 74 pixels.
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom() +
           int(2 * document()->documentMargin()) + 2;
}

int GrowingTextEdit::textLines() const
{
    // Counts lines as wrapped on screen, not paragraphs: two paragraphs, the first wrapped once,
    // make three. A block without laid-out lines counts as one.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
    return std::max(1, lines);
}

QSize GrowingTextEdit::sizeHint() const
{
    return {200, heightForLines(std::min(textLines(), m_maximumLines))};
}

QSize GrowingTextEdit::minimumSizeHint() const
{
    return {40, heightForLines(1)};
}

void GrowingTextEdit::resizeEvent(QResizeEvent* event)
{
    // The base class goes first so that the text is wrapped to the new width before fit counts its
    // lines.
    QPlainTextEdit::resizeEvent(event);
    fit();
}

void GrowingTextEdit::fit()
{
    const int wanted = heightForLines(std::min(textLines(), m_maximumLines));
    // setFixedHeight causes a resize, which calls fit again. This comparison ends that loop once
    // the height is right.
    if (wanted != height()) {
        setFixedHeight(wanted);
        updateGeometry();
    }
}

// ---- TaskTitleEditor ----------------------------------------------------------------------------------

TaskTitleEditor::TaskTitleEditor(AppState* state, const veltrum::Uuid& taskID, QWidget* parent)
    : QWidget(parent), m_state(state), m_taskID(taskID)
{
    setObjectName(QStringLiteral("taskTitleEditor"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 5, 4, 5);
    row->setSpacing(6);

    m_area = new QWidget(this);
    // One of the two shows at a time; the area takes the height of the one shown.
    auto* stack = new QVBoxLayout(m_area);
    stack->setContentsMargins(0, 0, areaTrailingInset, 0);
    m_button = new TaskTitleButton(m_area);
    stack->addWidget(m_button);
    m_field = new GrowingTextEdit(maximumLines, m_area);
    m_field->setObjectName(QStringLiteral("taskTitleField"));
    m_field->setFont(titleFont());
    Theme::setColor(m_field, QPalette::Text, Theme::ink());
    L10n::setStaticText(m_field, QStringLiteral("Task title"), "placeholderText");
    L10n::setStaticText(m_field, QStringLiteral("Task title"), "accessibleName");
    stack->addWidget(m_field);
    m_field->hide();
    row->addWidget(m_area, 1);

    m_done = new StyledButton(DrawerIconStyle::shared(), this);
    m_done->setObjectName(QStringLiteral("taskTitleDone"));
    m_done->setSymbol(QStringLiteral("checkmark"), 14);
    m_done->setLabelColor(Theme::accentInk());
    m_done->setFixedSize(32, 32);
    L10n::setStaticText(m_done, QStringLiteral("Done"), "toolTip");
    L10n::setStaticText(m_done, QStringLiteral("Done"), "accessibleName");
    themeButtonFocus(m_done, DrawerIconStyle::cornerRadius);
    // The hidden Done button keeps its place, so the title has the same room and does not wrap
    // anew when editing starts.
    QSizePolicy keep = m_done->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_done->setSizePolicy(keep);
    m_done->hide();
    row->addWidget(m_done, 0, Qt::AlignVCenter);
    // The button's 32 pixels plus the row's margins of 5 above and 5 below.
    setMinimumHeight(32 + 10);

    connect(m_button, &QAbstractButton::clicked, this, &TaskTitleEditor::beginEditing);
    connect(m_done, &QAbstractButton::clicked, this, &TaskTitleEditor::commit);
    connect(m_field, &QPlainTextEdit::textChanged, this, &TaskTitleEditor::draftChanged);
    m_field->installEventFilter(this);
    // Return commits just while the row is being edited and the field has the focus.
    onEditReturn(
        m_field, [this] { return m_editing && m_field->hasFocus(); }, true, [this] { commit(); });
}

void TaskTitleEditor::showTitle(const QString& title)
{
    // During an edit this changes the label behind the field, so cancel reveals the newest stored
    // title, not the one the edit began with.
    m_storedTitle = title;
    m_button->setTitle(title);
}

QString TaskTitleEditor::draft() const
{
    return m_field->toPlainText();
}

void TaskTitleEditor::beginEditing()
{
    // A repeated call must not replace the draft with the stored title.
    if (m_editing)
        return;
    // This runs draftChanged while m_editing is still false, which leaves Done disabled until
    // setEditing refreshes it.
    m_field->setPlainText(m_storedTitle);
    m_field->moveCursor(QTextCursor::End);
    setEditing(true);
}

void TaskTitleEditor::commit()
{
    if (!m_editing)
        return;
    // "  Buy milk " is stored as "Buy milk". A draft of spaces stores nothing and the row stays in
    // edit mode.
    const QString trimmed = draft().trimmed();
    if (trimmed.isEmpty())
        return;
    // When the state refuses the edit the row still leaves edit mode and shows the unchanged title: the
    // typed text is dropped without a word, as in the project pane. The work area is disabled then anyway.
    if (m_state != nullptr)
        m_state->edit(m_taskID, [trimmed](veltrum::TodoTask& task) { task.title = trimmed; });
    setEditing(false);
}

void TaskTitleEditor::cancel()
{
    // The draft is left in the hidden field; the next beginEditing overwrites it.
    if (m_editing)
        setEditing(false);
}

void TaskTitleEditor::setEditing(bool editing)
{
    // Set before the rest, because refreshDone, paintEvent and landed go by it.
    m_editing = editing;
    // Hiding a focused widget would pass its focus on to the next one: nothing keeps it until the field
    // takes it after the motion.
    if (m_field->hasFocus())
        m_field->clearFocus();
    if (m_button->hasFocus())
        m_button->clearFocus();
    m_field->setVisible(editing);
    m_button->setVisible(!editing);
    m_done->setVisible(editing);
    refreshDone();
    update();

    const qreal target = editing ? shiftWhileEditing : 0;
    // An earlier motion still running would go on changing shift against the new one.
    if (m_motion != nullptr)
        m_motion->stop();
    // Lets landed notice that the editor has been destroyed.
    const QPointer<TaskTitleEditor> self(this);
    // Checks both the direction of this motion and the present mode: if Escape ends the edit
    // before the field has slid into place, the hidden field must not take the focus.
    auto landed = [self, editing] {
        // The field takes the focus once the area has moved, if still editing by then.
        if (self != nullptr && editing && self->m_editing)
            self->m_field->setFocus(Qt::OtherFocusReason);
    };
    // Without motion the row jumps to its final place and the focus follows at once.
    if (Motion::shared().isInstant()) {
        setShift(target);
        landed();
        return;
    }
    // Drives the Qt property by its name, so each step goes through setShift. If no animation
    // comes back there is no finished signal to wait for, and landed is called directly.
    m_motion = Motion::shared().animate(this, "shift", target, motionMs, Motion::easeInOut());
    if (m_motion != nullptr)
        connect(m_motion, &QAbstractAnimation::finished, this, landed);
    else
        landed();
}

void TaskTitleEditor::setShift(qreal shift)
{
    m_shift = shift;
    // Only the left margin moves; the other three repeat the constructor's values and must be
    // changed together with them. Rounding turns a shift of 4.6 into 5 pixels. The cast relies on
    // the constructor having installed a QHBoxLayout.
    if (auto* row = static_cast<QHBoxLayout*>(layout()))
        row->setContentsMargins(int(std::lround(shift)), 5, 4, 5);
}

void TaskTitleEditor::draftChanged()
{
    // What the field shows is what can be stored: the draft is cut where the state would cut it.
    const QString text = m_field->toPlainText();
    const QString clamped = StorageText::clampTitle(text);
    if (clamped != text) {
        // Without the blocker setPlainText would send textChanged and enter this method again.
        const QSignalBlocker blocker(m_field);
        QTextCursor cursor = m_field->textCursor();
        // setPlainText puts the cursor back at the start, so its position is saved first and
        // limited to the shorter text: 12 becomes 10 when ten characters remain.
        const int position = std::min<int>(cursor.position(), int(clamped.size()));
        m_field->setPlainText(clamped);
        cursor = m_field->textCursor();
        cursor.setPosition(position);
        m_field->setTextCursor(cursor);
    }
    refreshDone();
}

void TaskTitleEditor::refreshDone()
{
    // The same test as in commit, so Done is enabled exactly when a commit would go through.
    m_done->setEnabled(m_editing && !draft().trimmed().isEmpty());
}

bool TaskTitleEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Escape is taken here and goes no further, so it ends the edit without also acting on
    // something around the row. When not editing it passes on as usual.
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_editing) {
        cancel();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TaskTitleEditor::paintEvent(QPaintEvent*)
{
    if (!m_editing)
        return;
    // While editing the row looks like a field: a fill with an accent outline, no fade.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 1.5 pen width on each side, so the outline lies wholly inside the widget and is
    // not clipped.
    const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(frame, rowRadius, rowRadius);
    painter.fillPath(shape, Theme::field().resolve(this));
    painter.setPen(QPen(Theme::accentInk().resolve(this), 1.5));
    painter.drawPath(shape);
}

} // namespace pelmora
