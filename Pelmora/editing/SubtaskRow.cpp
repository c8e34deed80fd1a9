/*
 * Shows one subtask as a line that switches in place between viewing (title, Edit, Delete) and
 * editing (rename field, Done, Cancel), with a warning below while the draft is blank. Both sets
 * of controls stand in one layout from the start, and refresh() derives what is visible from
 * m_subtask, m_editing, the hover flag and the field's text, so a change to these has to be
 * followed by refresh(). Ticking, renaming and removing go to AppState; the row's own copy of the
 * subtask is replaced only by showSubtask(), which the owner calls with the stored result.
 */
#include "editing/SubtaskRow.h"

#include "editing/EditingAccessibility.h"
#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "state/StorageText.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/DrawerIconStyle.h"
#include "ui/EditReturnMonitor.h"
#include "ui/StyledButton.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// The footprint is 25 by 28 px whatever the icon size, so that Done takes the place of Edit, and
// Cancel that of Delete, when the line switches.
StyledButton* smallButton(const char* name, const QString& symbol, int size, QWidget* parent)
{
    auto* button = new StyledButton(DrawerIconStyle::shared(), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setSymbol(symbol, size);
    button->setFixedSize(25, 28);
    themeButtonFocus(button, DrawerIconStyle::cornerRadius);
    return button;
}

// The rename field's look: the field fill in a 6 px rounded rectangle with a 1 px stroke, red while the draft
// is blank, around a frameless line edit.
class RenameFrame : public QWidget {
public:
    RenameFrame(QLineEdit* field, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("subtaskFieldFrame"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(7, 5, 7, 5);
        field->setParent(this);
        field->setFrame(false);
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        field->setPalette(palette);
        // With its padding the field fills the 28 px line exactly, so the row keeps its height (and Cancel
        // stays where Delete sits) while editing.
        field->setFixedHeight(28 - 5 - 5);
        layout->addWidget(field);
    }

    void setBlank(bool blank)
    {
        if (blank == m_blank)
            return;
        m_blank = blank;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A 1 px pen is centred on its path, so half a pixel of inset puts the stroke on whole
        // pixels: in a frame 200 px wide the path runs from 0.5 to 199.5 and the stroke covers the
        // outermost pixel columns.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(shape, Theme::field().resolve(this));
        painter.setPen(QPen((m_blank ? Theme::high() : Theme::accentInk()).resolve(this), 1));
        painter.drawPath(shape);
    }

private:
    bool m_blank = false;
};

} // namespace

SubtaskTitle::SubtaskTitle(QWidget* parent) : QLabel(parent)
{
    installEditingAccessibility();
    setTextFormat(Qt::PlainText);
}

SubtaskRow::SubtaskRow(AppState* state, const veltrum::Uuid& taskID, const veltrum::Subtask& subtask, QWidget* parent)
    : QWidget(parent), m_state(state), m_scope(this, [this] { refresh(); }), m_taskID(taskID), m_subtask(subtask)
{
    setObjectName(QStringLiteral("subtaskRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);

    m_line = new QWidget(this);
    m_line->setObjectName(QStringLiteral("subtaskLine"));
    m_line->setMinimumHeight(28);
    m_line->setAttribute(Qt::WA_Hover);
    m_line->installEventFilter(this);
    auto* line = new QHBoxLayout(m_line);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_check = smallButton("subtaskCheck", QStringLiteral("square"), 13, m_line);
    line->addWidget(m_check);
    m_title = new SubtaskTitle(m_line);
    m_title->setObjectName(QStringLiteral("subtaskTitle"));
    m_title->setWordWrap(true);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    line->addWidget(m_title, 1);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("subtaskField"));
    L10n::setStaticText(m_field, QStringLiteral("Subtask title"), "placeholderText");
    L10n::setStaticText(m_field, QStringLiteral("Subtask title"), "accessibleName");
    m_field->installEventFilter(this);
    m_fieldFrame = new RenameFrame(m_field, m_line);
    line->addWidget(m_fieldFrame, 1);
    m_edit = smallButton("subtaskEdit", QStringLiteral("pencil"), 12, m_line);
    m_edit->setLabelColor(Theme::muted());
    // refresh() fades the button through this effect instead of hiding it: a hidden button would
    // give up its place, and the title would wrap anew each time the pointer came or went.
    m_edit->setGraphicsEffect(new QGraphicsOpacityEffect(m_edit));
    m_edit->installEventFilter(this);
    line->addWidget(m_edit);
    m_done = smallButton("subtaskDone", QStringLiteral("checkmark"), 12, m_line);
    m_done->setLabelColor(Theme::accentInk());
    L10n::setStaticText(m_done, QStringLiteral("Done"), "accessibleName");
    L10n::setStaticText(m_done, QStringLiteral("Done"), "toolTip");
    line->addWidget(m_done);
    m_delete = smallButton("subtaskDelete", QStringLiteral("xmark"), 11, m_line);
    m_delete->setLabelColor(Theme::muted());
    m_delete->installEventFilter(this);
    line->addWidget(m_delete);
    m_cancel = smallButton("subtaskCancel", QStringLiteral("xmark"), 11, m_line);
    m_cancel->setLabelColor(Theme::muted());
    L10n::setStaticText(m_cancel, QStringLiteral("Cancel"), "accessibleName");
    L10n::setStaticText(m_cancel, QStringLiteral("Cancel"), "toolTip");
    m_cancel->installEventFilter(this);
    line->addWidget(m_cancel);
    column->addWidget(m_line);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("subtaskMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(TextStyles::font(TextStyle::caption));
    // It starts under the title (the field while editing), past the check box and the line's spacing.
    m_message->setContentsMargins(m_check->minimumWidth() + line->spacing(), 0, 0, 0);
    Theme::setColor(m_message, QPalette::WindowText, Theme::high());
    L10n::setStaticText(m_message, QStringLiteral("Subtask title cannot be empty."));
    column->addWidget(m_message);

    connect(m_check, &QAbstractButton::clicked, this, &SubtaskRow::tick);
    connect(m_edit, &QAbstractButton::clicked, this, &SubtaskRow::beginEditing);
    // beginEditing() loads the stored title into the field, so a request that arrives during
    // editing would wipe the draft.
    connect(m_title, &SubtaskTitle::editRequested, this, [this] {
        if (!m_editing)
            beginEditing();
    });
    connect(m_delete, &QAbstractButton::clicked, this, &SubtaskRow::remove);
    connect(m_done, &QAbstractButton::clicked, this, &SubtaskRow::commit);
    connect(m_cancel, &QAbstractButton::clicked, this, &SubtaskRow::cancel);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // What the field shows is what can be stored.
        const QString clamped = StorageText::clampTitle(text);
        // setText() emits textChanged again before it returns, so this handler runs a second time,
        // nested, with the clamped text. It also moves the caret to the end.
        if (clamped != text)
            m_field->setText(clamped);
        refresh();
    });
    onEditReturn(
        m_field, [this] { return m_editing && m_field->hasFocus(); }, false, [this] { commit(); });
    // Only now, with the controls in place: the watch's callback is refresh(), which touches
    // nearly all of them.
    m_scope.follow(this);
    // editVisible() depends on whether the edit button has the focus, so each focus change in the
    // application leads to a refresh, whichever widget it concerns.
    connect(qApp, &QApplication::focusChanged, this, [this] { refresh(); });
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &SubtaskRow::refresh);
    refresh();
}

void SubtaskRow::showSubtask(const veltrum::Subtask& subtask)
{
    // The field is left alone, so a rename under way keeps its draft, and cancelling it shows the
    // title given here.
    m_subtask = subtask;
    refresh();
}

void SubtaskRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_scope.follow(this);
    refresh();
}

bool SubtaskRow::isEmpty() const
{
    // Looks at the draft, not at the stored title, and counts a draft of spaces as empty. Outside
    // editing the field holds an old draft or nothing, so the answer matters only together with
    // m_editing.
    return m_field->text().trimmed().isEmpty();
}

bool SubtaskRow::editVisible() const
{
    if (m_hovering)
        return true;
    return m_edit->hasFocus() && m_scope.isVisible();
}

QString SubtaskRow::editActionName() const
{
    return L10n::format(L10n::tr(QStringLiteral("Edit subtask: %@")), m_subtask.title);
}

QList<QWidget*> SubtaskRow::focusChain() const
{
    // Both sets are listed, so one chain serves both modes: while viewing, the stops are check
    // box, Edit and Delete; while editing a draft that is not blank, they are check box, field,
    // Done and Cancel.
    return {m_check, m_field, m_edit, m_done, m_delete, m_cancel};
}

void SubtaskRow::beginEditing()
{
    m_field->setText(m_subtask.title);
    m_editing = true;
    refresh();
    // After refresh(), because the field is hidden until then and a hidden widget cannot take the
    // focus.
    m_field->setFocus(Qt::OtherFocusReason);
}

void SubtaskRow::commit()
{
    if (!m_editing || m_state == nullptr)
        return;
    // The state trims the draft and answers whether it took it.
    if (!m_state->renameSubtask(m_subtask.id, m_taskID, m_field->text()))
        return;
    // Set before refresh(): hiding the focused field moves the focus, and focusChanged then runs
    // refresh() again from inside, which must already see the new mode.
    m_editing = false;
    refresh();
    // When the focused control is hidden, Qt hands the focus on along the Tab chain; clearing it
    // here leaves nothing focused after a rename.
    if (QWidget* focused = window()->focusWidget())
        focused->clearFocus();
}

void SubtaskRow::cancel()
{
    if (!m_editing)
        return;
    m_editing = false;
    refresh();
    m_edit->setFocus(Qt::OtherFocusReason);
}

void SubtaskRow::tick()
{
    if (m_state == nullptr)
        return;
    const veltrum::Uuid id = m_subtask.id;
    m_state->edit(m_taskID, [id](veltrum::TodoTask& task) {
        for (veltrum::Subtask& subtask : task.subtasks)
            if (subtask.id == id) {
                // Flips the value the task holds, not the row's copy; the check box changes once
                // showSubtask() brings the result.
                subtask.done = !subtask.done;
                return;
            }
    });
}

void SubtaskRow::remove()
{
    if (m_state == nullptr)
        return;
    const veltrum::Uuid id = m_subtask.id;
    m_state->edit(m_taskID, [id](veltrum::TodoTask& task) {
        task.subtasks.removeIf([&](const veltrum::Subtask& subtask) { return subtask.id == id; });
    });
}

bool SubtaskRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_line && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_hovering = event->type() == QEvent::Enter;
        refresh();
    } else if (watched == m_field && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_editing) {
        // The time is noted before cancel() brings Delete back, and returning true keeps Escape
        // from reaching the widgets around the row.
        m_leftEditingAt = static_cast<QKeyEvent*>(event)->timestamp();
        cancel();
        return true;
    } else if (watched == m_cancel && event->type() == QEvent::MouseButtonRelease) {
        // The filter sees the release before the button does, so the time is stored before
        // clicked() runs cancel() and Delete appears in this place.
        m_leftEditingAt = static_cast<QMouseEvent*>(event)->timestamp();
    } else if (watched == m_delete &&
               (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        // The second click of a double click on Cancel lands here: no undo would bring the subtask back.
        const quint64 at = static_cast<QMouseEvent*>(event)->timestamp();
        // With a double-click interval of 400 ms and the editing left at 10000, a press at 10250
        // is swallowed and one at 10400 goes through. A press stamped earlier than the leaving
        // also goes through.
        if (m_leftEditingAt && at >= *m_leftEditingAt &&
            at - *m_leftEditingAt < quint64(QApplication::doubleClickInterval()))
            return true;
    } else if (watched == m_edit && event->type() != QEvent::Paint && !editVisible()) {
        // Hidden, the edit button lets the pointer through.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
            event->type() == QEvent::MouseButtonDblClick)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Only shows the row's fields and changes none of them, so it can run again from inside itself, as
// happens when hiding a control moves the focus.
void SubtaskRow::refresh()
{
    const bool done = m_subtask.done;
    m_check->setSymbol(done ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 13);
    m_check->setLabelColor(done ? Theme::accentInk() : Theme::ring());
    m_check->setAccessibleName(L10n::format(L10n::tr(QStringLiteral("%@ subtask: %@")),
                                            L10n::tr(done ? QStringLiteral("Reopen") : QStringLiteral("Complete")),
                                            m_subtask.title));
    m_title->setText(m_subtask.title);
    QFont font = m_title->font();
    font.setStrikeOut(done);
    m_title->setFont(font);
    Theme::setColor(m_title, QPalette::WindowText, done ? Theme::muted() : Theme::ink());
    const QString editName = editActionName();
    m_title->setEditActionName(editName);
    m_edit->setAccessibleName(editName);
    m_edit->setToolTip(editName);
    m_delete->setAccessibleName(L10n::format(L10n::tr(QStringLiteral("Delete subtask: %@")), m_subtask.title));

    // The outgoing controls are hidden before the incoming ones show: shown while the others still stand in
    // the line, a button is handed the pointer's hover by mistake (Delete lit up after Escape under Done).
    const QList<QWidget*> viewing{m_title, m_edit, m_delete};
    const QList<QWidget*> editing{m_fieldFrame, m_done, m_cancel};
    for (QWidget* widget : m_editing ? viewing : editing)
        widget->setVisible(false);
    for (QWidget* widget : m_editing ? editing : viewing)
        widget->setVisible(true);
    const bool empty = isEmpty();
    m_done->setEnabled(m_editing && !empty);
    // A blank draft is reported only during editing, as the field is also blank before its first
    // use.
    m_message->setVisible(m_editing && empty);
    static_cast<RenameFrame*>(m_fieldFrame)->setBlank(empty);
    m_field->setAccessibleDescription(empty ? L10n::tr(QStringLiteral("Subtask title cannot be empty.")) : QString());
    static_cast<QGraphicsOpacityEffect*>(m_edit->graphicsEffect())->setOpacity(editVisible() ? 1.0 : 0.0);
}

} // namespace pelmora
