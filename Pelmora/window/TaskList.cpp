/*
 * Draws one task list from the application state and turns the user's choices back into state
 * operations. Changes arrive in refresh(), which looks after the draft, the focus and the
 * selection and calls rebuild() when a relevant aspect changed. rebuild() filters the tasks, fills
 * the header and the add field, and ends on one of three pages through setContent(). Ticking or
 * deleting a row does not edit the rows here: it goes to the state, whose change signal leads back
 * to refresh(). Scrolling to the selected task is queued, so it runs after the redraw.
 */
#include "window/TaskList.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "window/AddTaskField.h"
#include "window/LoadingIndicator.h"
#include "window/RowListView.h"
#include "window/TaskListContent.h"
#include "window/TaskListHeader.h"
#include "window/TaskListHeaderModel.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace pelmora {

using veltrum::ListSelection;
using veltrum::TodoTask;

namespace {

// The aspects rebuild() draws from. A change outside them still reaches the focus and selection
// checks in refresh() but redraws nothing.
constexpr AppState::Aspects redrawnBy = AppState::Aspect::data | AppState::Aspect::selection |
                                        AppState::Aspect::filters | AppState::Aspect::day | AppState::Aspect::lifecycle;

} // namespace

// The shown values start equal to the state's, so the first refresh() does not take an old focus
// request or an existing selection for a new one.
TaskList::TaskList(AppState& state, QString title, QWidget* parent)
    : QWidget(parent), m_state(&state), m_title(std::move(title)), m_shownSelection(state.selection()),
      m_shownFocusRequest(state.focusAddTaskRequest()), m_shownSelectedID(state.selectedID())
{
    setObjectName(QStringLiteral("taskList"));

    m_header = new TaskListHeader(this);
    m_field = new AddTaskField(this);
    connect(m_field, &AddTaskField::submitted, this, &TaskList::add);

    auto* stackHost = new QWidget(this);
    m_stack = new QStackedLayout(stackHost);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_loadingPage = new QWidget(stackHost);
    auto* loadingLayout = new QVBoxLayout(m_loadingPage);
    m_loading = new LoadingIndicator(m_loadingPage);
    loadingLayout->addWidget(m_loading, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loadingPage);

    m_emptyPage = new QWidget(stackHost);
    m_emptyPage->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch(1);
    m_emptyMessage = new QLabel(m_emptyPage);
    m_emptyMessage->setObjectName(QStringLiteral("emptyMessage"));
    m_emptyMessage->setTextFormat(Qt::PlainText);
    m_emptyMessage->setAlignment(Qt::AlignCenter);
    m_emptyMessage->setWordWrap(true);
    m_emptyMessage->setFont(TextStyles::systemFont(15));
    Theme::setColor(m_emptyMessage, QPalette::WindowText, Theme::muted());
    // Full width, centred text: a wrapped label squeezed to its hint would be cut.
    emptyLayout->addWidget(m_emptyMessage);
    m_clearFilter = new QPushButton(m_emptyPage);
    m_clearFilter->setObjectName(QStringLiteral("clearFilterButton"));
    L10n::setStaticText(m_clearFilter, QStringLiteral("Clear filter"));
    emptyLayout->addWidget(m_clearFilter, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    connect(m_clearFilter, &QPushButton::clicked, this, [this] {
        if (m_state)
            m_state->clearTagFilter(std::nullopt);
    });
    m_stack->addWidget(m_emptyPage);

    m_rows = new RowListView(stackHost);
    connect(m_rows, &RowListView::toggleRequested, this, &TaskList::toggleTask);
    connect(m_rows, &RowListView::deleteRequested, this, &TaskList::deleteTask);
    connect(m_rows, &RowListView::selectRequested, this, &TaskList::selectTask);
    connect(m_rows, &RowListView::completedToggleRequested, this, &TaskList::toggleCompletedSection);
    m_stack->addWidget(m_rows);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_field);
    column->addSpacing(AddTaskField::spaceBelow);
    column->addWidget(stackHost, 1);
    // Must follow the creation of the column, because layout() returns null before it.
    applyInsets();

    connect(&state, &AppState::changed, this, &TaskList::refresh);
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &TaskList::rebuild);
    rebuild();
}

TaskList::~TaskList() = default;

void TaskList::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    rebuild();
}

int TaskList::sideInset() const
{
    return TaskListRules::sideInset(width());
}

void TaskList::applyInsets()
{
    const int side = sideInset();
    layout()->setContentsMargins(side, topInset, side, bottomInset);
    m_header->setPaneWidth(width());
}

void TaskList::resizeEvent(QResizeEvent* event)
{
    applyInsets();
    QWidget::resizeEvent(event);
}

void TaskList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // setContent() asks for a scroll only when the list page replaces another, so a pane shown
    // again with its list already in place needs its own request.
    if (m_content == Content::list)
        queueScrollToSelection();
}

void TaskList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::window().resolve(this));
}

QString TaskList::addPlaceholder() const
{
    if (!m_state)
        return {};
    return TaskListRules::addPlaceholder(m_title, m_state->activeTagFilter(), m_state->sortedTags(),
                                         m_state->file().tags, L10n::language());
}

void TaskList::refresh(AppState::Aspects aspects)
{
    if (!m_state)
        return;
    const AppState& state = *m_state;
    // An unsent draft does not follow the user into another list.
    if (state.selection() != m_shownSelection) {
        m_shownSelection = state.selection();
        m_field->setDraft(QString());
    }
    // Only a difference from the last value seen counts, so one request focuses the field once,
    // however many change signals follow.
    if (state.focusAddTaskRequest() != m_shownFocusRequest) {
        m_shownFocusRequest = state.focusAddTaskRequest();
        m_field->setAdding(true);
    }
    if (aspects & redrawnBy)
        rebuild();
    if (state.selectedID() != m_shownSelectedID) {
        // A cleared selection is recorded too, so choosing the same task again afterwards counts
        // as a change and scrolls to it.
        m_shownSelectedID = state.selectedID();
        if (m_shownSelectedID)
            queueScrollToSelection();
    }
}

void TaskList::rebuild()
{
    if (!m_state)
        return;
    const AppState& state = *m_state;
    const AppLanguage language = L10n::language();
    const ListSelection list = state.selection();
    const veltrum::TagFilter filter = state.activeTagFilter();
    const bool filterActive = !filter.isEmpty();
    // The list by reference: positions in the state's task list, kept in order by the state; no task is
    // copied here.
    const QList<TodoTask>& all = state.file().tasks;
    const QList<qsizetype>& base = state.baseTaskPositions();
    // Holds positions into all, in the order of base. With base 4, 0, 7 and a filter matching the
    // tasks at 4 and 7, shown becomes 4, 7.
    QList<qsizetype> shown;
    if (filterActive) {
        shown.reserve(base.size());
        for (const qsizetype position : base) {
            if (filter.matches(all.at(position)))
                shown.append(position);
        }
    } else {
        shown = base;
    }
    // Counted after the filter, so the header's done and task counts speak of the same tasks. In
    // the example above, with the task at 7 done, doneCount is 1 and taskCount 2, while
    // baseTaskCount stays 3.
    qsizetype done = 0;
    for (const qsizetype position : std::as_const(shown))
        done += all.at(position).done ? 1 : 0;

    TaskListHeaderModel::Input header;
    header.list = list;
    header.taskCount = shown.size();
    header.doneCount = done;
    header.baseTaskCount = base.size();
    header.filterCount = filter.count();
    header.tags = &state.file().tags;
    header.today = state.today();
    header.calendar = state.calendar();
    header.language = language;
    // The header and the placeholder are set before the early returns below, so they stay current
    // on the loading and empty pages too.
    m_header->setContent(m_title, TaskListHeaderModel::make(header));
    m_field->setPlaceholder(
        TaskListRules::addPlaceholder(m_title, filter, state.sortedTags(), state.file().tags, language));

    // Tested before emptiness; otherwise a list that has not loaded yet would claim there is
    // nothing in it.
    if (state.isLoading()) {
        setContent(Content::loading);
        return;
    }
    if (shown.isEmpty()) {
        // Judged after the filter: a list whose tasks are all filtered away says so.
        m_emptyMessage->setText(L10n::tr(filterActive ? QStringLiteral("No tasks match these tags.")
                                                      : QStringLiteral("Nothing here. Enjoy the clear desk.")));
        m_clearFilter->setVisible(filterActive);
        setContent(Content::empty);
        return;
    }

    RowListView::Binding binding;
    TaskListContent::Input input;
    input.list = list;
    input.source = &all;
    input.sourceOwner = m_state.data();
    // Gives shown away, which is why the counts and the empty test come earlier.
    input.positions = std::move(shown);
    input.completedSectionKey = state.completedSectionKey();
    // A list without a section key is never collapsed, and testing the key first guards the
    // dereference.
    input.collapsed = input.completedSectionKey && state.collapsedCompletedLists().contains(*input.completedSectionKey);
    binding.content = TaskListContent::build(std::move(input));
    binding.row.tags = state.file().tags;
    binding.row.selection = list;
    binding.row.today = state.today();
    binding.row.calendar = state.calendar();
    binding.row.language = language;
    // If two projects share an id, the first in the file wins; a plain insert would let the later
    // one replace it.
    for (const veltrum::Project& project : state.file().projects) {
        if (!binding.projects.contains(project.id))
            binding.projects.insert(project.id, project);
    }
    binding.selectedID = state.selectedID();
    // Bound before the page switches, so the list page does not come up with the rows of an
    // earlier binding.
    m_rows->setBinding(std::move(binding));
    setContent(Content::list);
}

void TaskList::setContent(Content content)
{
    // Compared with the previous page before m_content is overwritten. Going from loading or empty
    // to the list asks for a scroll; redrawing a list already shown does not, so the user keeps
    // their place.
    const bool appears = content == Content::list && m_content != Content::list;
    m_content = content;
    switch (content) {
    case Content::loading:
        m_stack->setCurrentWidget(m_loadingPage);
        break;
    case Content::empty:
        m_stack->setCurrentWidget(m_emptyPage);
        break;
    case Content::list:
        m_stack->setCurrentWidget(m_rows);
        break;
    }
    if (appears)
        queueScrollToSelection();
}

void TaskList::queueScrollToSelection()
{
    // Requests made before the queued call runs collapse into one, as when the list page appears
    // and the selection changes in the same refresh().
    if (m_scrollQueued)
        return;
    m_scrollQueued = true;
    // After the update that asked for it has finished, like every other reaction to the state.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared ahead of the early return; if it stayed set, no later scroll could be
            // queued.
            m_scrollQueued = false;
            if (!m_state || m_content != Content::list)
                return;
            // The selection is read now rather than when the scroll was asked for, so the latest
            // choice wins and a cleared one scrolls nowhere.
            if (const std::optional<veltrum::Uuid> id = m_state->selectedID())
                m_rows->scrollToTask(*id);
        },
        Qt::QueuedConnection);
}

void TaskList::add()
{
    if (!m_state)
        return;
    const std::optional<veltrum::Uuid> id = m_state->addTask(m_field->draft(), m_state->clock().now());
    // Refused (editing not allowed, a blank title): the draft and the focus stay as they are.
    if (!id)
        return;
    m_field->setDraft(QString());
    // Keeps the field in adding mode, so several tasks can be entered one after another.
    m_field->setAdding(true);
}

void TaskList::toggleTask(const veltrum::Uuid& id)
{
    if (!m_state)
        return;
    // Asked for before the state changes, so it is already in place when the resulting redraw
    // reaches the rows.
    m_rows->animateNextChange();
    m_state->toggle(id, m_state->clock().now());
    // A refused toggle changes nothing; the next unrelated change must not slide.
    QMetaObject::invokeMethod(
        m_rows, [rows = m_rows] { rows->animateNextChange(false); }, Qt::QueuedConnection);
}

void TaskList::deleteTask(const veltrum::Uuid& id)
{
    if (m_state)
        m_state->deleteTask(id);
}

void TaskList::selectTask(const veltrum::Uuid& id)
{
    if (!m_state)
        return;
    // The add field gives up focus first; its draft stays.
    m_field->setAdding(false);
    m_state->selectTask(id);
}

void TaskList::toggleCompletedSection()
{
    if (!m_state)
        return;
    // The same pairing as in toggleTask(): the animation is requested ahead of the change, and the
    // queued call withdraws it if no redraw used it.
    m_rows->animateNextChange();
    m_state->toggleCompletedSection();
    QMetaObject::invokeMethod(
        m_rows, [rows = m_rows] { rows->animateNextChange(false); }, Qt::QueuedConnection);
}

} // namespace pelmora
