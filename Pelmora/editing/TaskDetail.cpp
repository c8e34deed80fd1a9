/*
 * Edits one task, found by its id, in a scrolling column that runs from the title down to the
 * creation date. Data goes round in a circle: the controls write to AppState, its changed signal
 * leads to refresh(), and refresh() looks the task up again and hands the stored values to the
 * editors. The widgets are built once, when the task is first found, and are then updated, hidden
 * or shown. Whether the subtasks and the description are unfolded is also kept in AppState, so the
 * headings only mirror it. Subtask rows are matched by id and reused, which lets a rename survive
 * a refresh.
 */
#include "editing/TaskDetail.h"

#include "editing/DisclosureHeading.h"
#include "editing/PriorityControl.h"
#include "editing/SchedulePopover.h"
#include "editing/SubtaskRow.h"
#include "editing/TaskFieldBinding.h"
#include "editing/TaskReminderEditor.h"
#include "editing/TaskSchedule.h"
#include "editing/TaskTitleEditor.h"
#include "platform/IcuDateFormat.h"
#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "ui/FieldFrame.h"
#include "ui/Separator.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/EditReturnMonitor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// A static inside a function exists from its first use, so a factory can be set before any panel
// is made. Until one is set, the factory is empty and build() leaves the tags row out.
TaskDetail::RowFactory& tagsRowFactory()
{
    static TaskDetail::RowFactory factory;
    return factory;
}

// The description editor's frame: the field fill with a 1 px border, both rounded.
class NotesFrame : public QWidget {
public:
    explicit NotesFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(shape, Theme::field().resolve(this));
        painter.setPen(QPen(Theme::border().resolve(this), 1));
        painter.drawPath(shape);
    }
};

QLabel* sectionLabel(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(sectionLabelFont());
    Theme::setColor(label, QPalette::WindowText, Theme::muted());
    L10n::setStaticText(label, key);
    return label;
}

// Returns a pointer into the state's own list, to be used before the next edit, which may move or
// remove the task; null when no task has the id.
const veltrum::TodoTask* findTask(const AppState& state, const veltrum::Uuid& id)
{
    for (const veltrum::TodoTask& task : state.file().tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

} // namespace

void TaskDetail::setTagsRowFactory(RowFactory factory)
{
    tagsRowFactory() = std::move(factory);
}

TaskDetail::TaskDetail(AppState* state, const veltrum::Uuid& taskID, QWidget* parent)
    : QScrollArea(parent), m_state(state), m_taskID(taskID)
{
    setObjectName(QStringLiteral("taskDetail"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    if (state != nullptr) {
        connect(state, &AppState::changed, this, [this](AppState::Aspects aspects) {
            if (aspects & (AppState::Aspect::data | AppState::Aspect::selection | AppState::Aspect::day))
                refresh();
        });
        if (const veltrum::TodoTask* task = findTask(*state, taskID))
            build(*task);
    }
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &TaskDetail::refresh);
    refresh();
}

TaskDetail::~TaskDetail() = default;

// Needs a live m_state, which both callers have just used to find the task. The subtask count, the
// priority, the notes and the creation date are filled in by the refresh() that follows, so a new
// editor may need a line there as well as here.
void TaskDetail::build(const veltrum::TodoTask& task)
{
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("taskDetailContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 10, 20, 28);
    column->setSpacing(22);

    m_title = new TaskTitleEditor(m_state, m_taskID, m_content);
    column->addWidget(m_title);
    m_schedule = new TaskSchedule(m_state, task, m_content);
    column->addWidget(m_schedule);
    m_reminder = new TaskReminderEditor(m_state, task, m_content);
    column->addWidget(m_reminder);

    if (const RowFactory& factory = tagsRowFactory())
        if (QWidget* tags = factory(*m_state, task, m_content))
            column->addWidget(tags);

    auto* priorityRow = new QHBoxLayout;
    priorityRow->setSpacing(12);
    priorityRow->addWidget(sectionLabel(QStringLiteral("PRIORITY"), m_content));
    priorityRow->addStretch(1);
    m_priority = new PriorityControl(m_content);
    priorityRow->addWidget(m_priority);
    column->addLayout(priorityRow);
    connect(m_priority, &PriorityControl::chosen, this, [this](veltrum::Priority priority) {
        if (m_state == nullptr)
            return;
        // An equal task is left alone by the state, so the selected segment schedules no save.
        m_state->edit(m_taskID, [priority](veltrum::TodoTask& task) { task.priority = priority; });
        // Puts the control back on the stored priority, also when edit() changed nothing.
        refresh();
    });

    buildSubtasks(column);
    buildDescription(column);

    m_created = new QLabel(m_content);
    m_created->setObjectName(QStringLiteral("taskCreated"));
    m_created->setTextFormat(Qt::PlainText);
    m_created->setFont(TextStyles::font(TextStyle::caption));
    Theme::setColor(m_created, QPalette::WindowText, Theme::muted());
    column->addWidget(m_created);
    column->addStretch(1);

    setWidget(m_content);
    // The drawer's panel colour shows through (setWidget turns the content's own background on).
    m_content->setAutoFillBackground(false);
}

void TaskDetail::buildSubtasks(QVBoxLayout* column)
{
    auto* section = new QVBoxLayout;
    section->setSpacing(6);
    section->addWidget(new Separator(Qt::Horizontal, m_content));
    m_subtasksHeading = new DisclosureHeading(L10n::tr(QStringLiteral("SUBTASKS")), m_content);
    m_subtasksHeading->setObjectName(QStringLiteral("subtasksHeading"));
    m_subtasksHeading->setExpanded(m_state->subtasksExpanded(), false);
    connect(m_subtasksHeading, &DisclosureHeading::toggleRequested, this, &TaskDetail::toggleSubtasks);
    section->addWidget(m_subtasksHeading);

    m_subtasksBody = new QWidget(m_content);
    auto* body = new QVBoxLayout(m_subtasksBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_noSubtasks = new QLabel(m_subtasksBody);
    m_noSubtasks->setObjectName(QStringLiteral("noSubtasks"));
    m_noSubtasks->setTextFormat(Qt::PlainText);
    m_noSubtasks->setFont(TextStyles::systemFont(13));
    m_noSubtasks->setContentsMargins(22, 0, 0, 8);
    Theme::setColor(m_noSubtasks, QPalette::WindowText, Theme::muted());
    L10n::setStaticText(m_noSubtasks, QStringLiteral("No subtasks yet"));
    body->addWidget(m_noSubtasks);
    // The rows have a widget of their own, so a position in its layout equals a row's place in the
    // list; refreshSubtaskRows() counts on that.
    m_rows = new QWidget(m_subtasksBody);
    m_rows->setObjectName(QStringLiteral("subtaskRows"));
    auto* rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    body->addWidget(m_rows);
    body->addSpacing(8);

    m_subtaskField = new QLineEdit;
    m_subtaskField->setObjectName(QStringLiteral("addSubtask"));
    m_subtaskField->setFrame(false);
    m_subtaskField->setFont(TextStyles::systemFont(13));
    L10n::setStaticText(m_subtaskField, QStringLiteral("Add a subtask…"), "placeholderText");
    L10n::setStaticText(m_subtaskField, QStringLiteral("Add a subtask…"), "accessibleName");
    QPalette palette = m_subtaskField->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_subtaskField->setPalette(palette);
    body->addWidget(new FieldFrame(m_subtaskField, {.radius = 8, .outlined = false, .padding = QMargins(8, 8, 8, 8)}, m_subtasksBody));
    onEditReturn(
        m_subtaskField, [this] { return m_subtaskField->hasFocus(); }, false, [this] { addSubtaskFromDraft(); });
    section->addWidget(m_subtasksBody);
    column->addLayout(section);
}

void TaskDetail::buildDescription(QVBoxLayout* column)
{
    auto* section = new QVBoxLayout;
    section->setSpacing(6);
    section->addWidget(new Separator(Qt::Horizontal, m_content));
    m_notesHeading = new DisclosureHeading(L10n::tr(QStringLiteral("DESCRIPTION")), m_content);
    m_notesHeading->setObjectName(QStringLiteral("notesHeading"));
    m_notesHeading->setExpanded(m_state->notesExpanded(), false);
    connect(m_notesHeading, &DisclosureHeading::toggleRequested, this, &TaskDetail::toggleNotes);
    section->addWidget(m_notesHeading);
    m_notesBody = new QWidget(m_content);
    m_notesBody->setObjectName(QStringLiteral("notesSection"));
    auto* body = new QVBoxLayout(m_notesBody);
    body->setContentsMargins(0, 0, 0, 0);
    auto* frame = new NotesFrame(m_notesBody);
    auto* inset = new QVBoxLayout(frame);
    inset->setContentsMargins(8, 8, 8, 8);
    m_notes = new QPlainTextEdit(frame);
    m_notes->setObjectName(QStringLiteral("notesEditor"));
    m_notes->setFrameShape(QFrame::NoFrame);
    m_notes->setFont(TextStyles::systemFont(14));
    m_notes->setTabChangesFocus(true);
    m_notes->viewport()->setAutoFillBackground(false);
    // The frame adds 8 px above and 8 px below, so 124 px of editor make the framed area at least
    // 140 px high.
    m_notes->setMinimumHeight(140 - 16);
    Theme::setColor(m_notes, QPalette::Text, Theme::ink());
    L10n::setStaticText(m_notes, QStringLiteral("Description"), "accessibleName");
    inset->addWidget(m_notes);
    body->addWidget(frame);
    // Return ends the editing; Shift+Return is a line break.
    onEditReturn(
        m_notes, [this] { return m_notes->hasFocus(); }, true, [this] { m_notes->clearFocus(); });
    m_notesBinding = new TaskFieldBinding(m_state, m_taskID, m_notes, QString());
    section->addWidget(m_notesBody);
    column->addLayout(section);
}

void TaskDetail::addSubtaskFromDraft()
{
    // The state trims the draft and ignores a blank one; the field empties either way and keeps the focus
    // for the next subtask. When editing is refused the typed text is dropped without a word.
    const QString draft = m_subtaskField->text();
    m_subtaskField->clear();
    if (m_state != nullptr)
        m_state->addSubtask(draft, m_taskID);
    refresh();
}

// Rows are taken out of m_subtaskRows as their subtasks are met, so what is left there at the end
// belongs to subtasks that are gone. With rows milk, eggs, tea and a task that now lists tea,
// milk, rice, the tea row moves from 2 to 0, milk already stands at 1, rice gets a new row at 2,
// and eggs is left over and dropped.
void TaskDetail::refreshSubtaskRows(const veltrum::TodoTask& task)
{
    // One row per subtask id for as long as the subtask stays, so editing, draft and focus survive.
    auto* rows = static_cast<QVBoxLayout*>(m_rows->layout());
    QHash<veltrum::Uuid, SubtaskRow*> kept;
    int index = 0;
    bool reordered = false;
    for (const veltrum::Subtask& subtask : task.subtasks) {
        // A repeated id gets no second row: the first has already been taken, so a new one would
        // replace it in the hash and leave it in the layout with nothing to remove it.
        if (kept.contains(subtask.id))
            continue;
        SubtaskRow* row = m_subtaskRows.take(subtask.id);
        if (row == nullptr) {
            row = new SubtaskRow(m_state, m_taskID, subtask, m_rows);
            reordered = true;
        } else {
            row->showSubtask(subtask);
        }
        // A new row is not in the layout yet, so indexOf() gives -1 and it is inserted like a
        // moved one. Places before index are settled and are not touched again.
        if (rows->indexOf(row) != index) {
            rows->removeWidget(row);
            rows->insertWidget(index, row);
            reordered = true;
        }
        row->show();
        kept.insert(subtask.id, row);
        ++index;
    }
    // Tab runs through the rows in list order, between the heading and the add field; rows made later would
    // otherwise sit at the end of the window's chain.
    if (reordered) {
        QWidget* previous = m_subtasksHeading;
        // Rows about to be dropped stand behind the first index places, so they stay out of the
        // chain.
        for (int i = 0; i < index; ++i)
            for (QWidget* control : static_cast<SubtaskRow*>(rows->itemAt(i)->widget())->focusChain()) {
                QWidget::setTabOrder(previous, control);
                previous = control;
            }
        QWidget::setTabOrder(previous, m_subtaskField);
    }
    for (SubtaskRow* gone : std::as_const(m_subtaskRows)) {
        rows->removeWidget(gone);
        // deleteLater() acts only once control is back in the event loop, so the row is hidden
        // now. Deleting it at once would pull it from under its own Delete click if the state
        // reports the change from inside that click.
        gone->hide();
        gone->deleteLater();
    }
    m_subtaskRows = kept;
}

// Turns round the stored value, not the heading's. refresh() is called here so that the result
// shows whatever aspect the state reports, since the constructor reacts to three of them only.
void TaskDetail::toggleSubtasks()
{
    if (m_state == nullptr)
        return;
    m_state->setSubtasksExpanded(!m_state->subtasksExpanded());
    refresh();
}

void TaskDetail::toggleNotes()
{
    if (m_state == nullptr)
        return;
    m_state->setNotesExpanded(!m_state->notesExpanded());
    refresh();
}

void TaskDetail::refresh()
{
    const veltrum::TodoTask* found = m_state != nullptr ? findTask(*m_state, m_taskID) : nullptr;
    // When the task is gone the widgets stay built but hidden, so they can be filled and shown
    // again if the same id returns.
    if (found == nullptr) {
        m_task.reset();
        if (m_content != nullptr)
            m_content->hide();
        return;
    }
    m_task = *found;
    if (m_content == nullptr)
        build(*found);
    m_content->show();
    const veltrum::TodoTask& task = *m_task;

    m_title->showTitle(task.title);
    m_schedule->showTask(task);
    m_reminder->showTask(task);
    m_priority->setPriority(task.priority);

    const bool subtasksOpen = m_state->subtasksExpanded();
    qsizetype done = 0;
    for (const veltrum::Subtask& subtask : task.subtasks)
        done += subtask.done ? 1 : 0;
    // Plain digits in every language.
    m_subtasksHeading->setTitle(L10n::tr(QStringLiteral("SUBTASKS")));
    // With two of five subtasks done this reads 2/5, and without any subtasks 0/0.
    m_subtasksHeading->setSummary(QString::number(done) + QLatin1Char('/') + QString::number(task.subtasks.size()));
    m_subtasksHeading->setExpanded(subtasksOpen);
    m_subtasksBody->setVisible(subtasksOpen);
    m_noSubtasks->setVisible(task.subtasks.isEmpty());
    refreshSubtaskRows(task);

    const bool notesOpen = m_state->notesExpanded();
    // Set again each time, as a change of language reaches the two headings only through
    // refresh().
    m_notesHeading->setTitle(L10n::tr(QStringLiteral("DESCRIPTION")));
    // replace() changes the string it is called on, so it works on a copy of the notes. Folded,
    // the two lines "Buy milk" and "Call back" read "Buy milk Call back"; unfolded, the summary is
    // empty because the text stands right below.
    m_notesHeading->setSummary(notesOpen ? QString()
                                         : QString(task.notes).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    m_notesHeading->setExpanded(notesOpen);
    m_notesBody->setVisible(notesOpen);
    m_notesBinding->setFallback(task.notes);
    m_notesBinding->refresh();

    // The skeleton names only month and day, and ICU arranges them for the language: 5 July gives
    // "Jul 5" in American English, without the year.
    m_created->setText(L10n::format(
        L10n::tr(QStringLiteral("Created %@")),
        IcuDateFormat::withSkeleton(task.createdAt, m_state->calendar(), L10n::language(), QStringLiteral("MMMd"))));
}

} // namespace pelmora
