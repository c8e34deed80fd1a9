/*
 * Builds a fixed-width navigation column and keeps it in step with the app state. Clicks on list
 * and project rows only ask the state for a new selection; the rows change when its changed signal
 * leads to refresh(). That pass updates counts and selection, matches project rows to the current
 * projects by id, and shows or hides the rows that depend on installed callbacks. The fixed rows
 * are made once in the constructor, while project rows, the account row and the new project sheet
 * come and go.
 */
#include "window/Sidebar.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/BrandLogo.h"
#include "window/NavRow.h"
#include "window/NewProjectSheet.h"
#include "window/PlainSymbolButton.h"
#include "window/ProjectNavRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelmora {

using veltrum::ListSelection;

// The mark and the product name. The mark is painted here, not a widget of its own, so accessibility
// clients read only the name.
class Sidebar::BrandHeader : public QWidget {
public:
    static constexpr int inset = 8;
    static constexpr int spacing = 10;
    static constexpr int bottomInset = 16;

    explicit BrandHeader(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("brandHeader"));
        auto* row = new QHBoxLayout(this);
        // The left margin reserves the place of the painted mark, 8 before it and 10 after it, so
        // the label never runs under it. It has to agree with logoRect().
        row->setContentsMargins(inset + logoSize + spacing, 0, inset, bottomInset);
        row->setSpacing(0);
        name = new QLabel(QStringLiteral("Pelmora"), this);
        name->setObjectName(QStringLiteral("brandName"));
        name->setTextFormat(Qt::PlainText);
        name->setFont(TextStyles::systemFont(16, QFont::Bold));
        Theme::setColor(name, QPalette::WindowText, Theme::ink());
        row->addWidget(name, 1, Qt::AlignVCenter);
        setFixedHeight(qMax(logoSize, name->sizeHint().height()) + bottomInset);
    }

    QRectF logoRect() const
    {
        // Centres the mark in the height above the bottom inset, the same area the layout gives
        // the name, so the two share a middle line.
        const qreal top = (height() - bottomInset - logoSize) / 2.0;
        return QRectF(inset, top, logoSize, logoSize);
    }

    // Only the painting stops. The layout margin and logoRect() stay as they are, so the name does
    // not shift and the mark's place can still be asked for.
    void setLogoHidden(bool hidden)
    {
        logoHidden = hidden;
        update();
    }

    QLabel* name = nullptr;
    bool logoHidden = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (logoHidden)
            return;
        QPainter painter(this);
        BrandLogo(BrandLogo::sharedImage(), logoSize).paint(painter, logoRect().center());
    }
};

Sidebar::Sidebar(AppState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(columnWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sideInset, topInset, sideInset, bottomInset);
    column->setSpacing(rowSpacing);

    m_header = new BrandHeader(this);
    column->addWidget(m_header);

    m_today = addListRow(QStringLiteral("todayRow"), QStringLiteral("sun.max"));
    m_upcoming = addListRow(QStringLiteral("upcomingRow"), QStringLiteral("calendar"));
    m_inbox = addListRow(QStringLiteral("inboxRow"), QStringLiteral("tray"));
    m_completed = addListRow(QStringLiteral("completedRow"), QStringLiteral("checkmark.circle"));
    connect(m_today, &QAbstractButton::clicked, this, [this] { m_state.setSelection(ListSelection::today()); });
    connect(m_upcoming, &QAbstractButton::clicked, this, [this] { m_state.setSelection(ListSelection::upcoming()); });
    connect(m_inbox, &QAbstractButton::clicked, this, [this] { m_state.setSelection(ListSelection::inbox()); });
    connect(m_completed, &QAbstractButton::clicked, this, [this] { m_state.setSelection(ListSelection::completed()); });
    for (NavRow* row : {m_today, m_upcoming, m_inbox, m_completed})
        column->addWidget(row);

    auto* projectsHeader = new QWidget(this);
    projectsHeader->setObjectName(QStringLiteral("projectsHeader"));
    auto* headerRow = new QHBoxLayout(projectsHeader);
    headerRow->setContentsMargins(10, 20, 10, 6);
    m_projectsTitle = new QLabel(projectsHeader);
    m_projectsTitle->setObjectName(QStringLiteral("projectsTitle"));
    m_projectsTitle->setTextFormat(Qt::PlainText);
    QFont titleFont = TextStyles::systemFont(11, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.66);
    m_projectsTitle->setFont(titleFont);
    Theme::setColor(m_projectsTitle, QPalette::WindowText, Theme::muted());
    m_newProject = new PlainSymbolButton(QStringLiteral("plus"), 24, 16, Theme::muted(), projectsHeader);
    m_newProject->setObjectName(QStringLiteral("newProjectButton"));
    connect(m_newProject, &QAbstractButton::clicked, this, [this] { openNewProjectSheet(); });
    headerRow->addWidget(m_projectsTitle, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    headerRow->addWidget(m_newProject, 0, Qt::AlignVCenter);
    column->addWidget(projectsHeader);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("projectScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* projects = new QWidget(m_scroll);
    projects->setObjectName(QStringLiteral("projectList"));
    projects->setAutoFillBackground(false);
    m_projectList = new QVBoxLayout(projects);
    m_projectList->setContentsMargins(0, 0, 0, 0);
    m_projectList->setSpacing(rowSpacing);
    // This stretch stays the last item: refreshProjects() inserts rows at indexes counted from 0,
    // which puts them ahead of it and packs them at the top.
    m_projectList->addStretch(1);
    m_scroll->setWidget(projects);
    // setWidget() turns the fill on; the column's colour shows through instead.
    projects->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    // The flexible space below the projects: at least this much.
    column->addSpacing(16);

    m_simpleMode = addListRow(QStringLiteral("simpleModeRow"), QStringLiteral("rectangle.compress.vertical"));
    connect(m_simpleMode, &QAbstractButton::clicked, this, [this] { m_state.enterSimpleMode(); });
    column->addWidget(m_simpleMode);
    m_accountSlot = new QWidget(this);
    m_accountSlot->setObjectName(QStringLiteral("accountSlot"));
    auto* accountLayout = new QVBoxLayout(m_accountSlot);
    accountLayout->setContentsMargins(0, 4, 0, 4);
    accountLayout->setSpacing(0);
    // Hidden until refreshEntryPoints() has an account row to put in it, so an empty slot takes no
    // space in the column.
    m_accountSlot->hide();
    column->addWidget(m_accountSlot);
    m_settings = addListRow(QStringLiteral("settingsRow"), QStringLiteral("gearshape"));
    // The callback is looked up at the click, so one replaced through setEntryPoints() takes
    // effect without a new connection.
    connect(m_settings, &QAbstractButton::clicked, this, [this] {
        if (m_entryPoints.openSettings)
            m_entryPoints.openSettings();
    });
    column->addWidget(m_settings);

    // Both calls use the widgets made above, so they must come after the last of them. The project
    // rows do not exist yet and get their content from refresh().
    retranslate();
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, [this] {
        retranslate();
        refresh();
    });
    connect(&m_state, &AppState::changed, this, [this](AppState::Aspects aspects) {
        // One signal can carry several aspects, and any of these three is enough; a change with
        // none of them leaves the column alone.
        if (aspects & (AppState::Aspect::data | AppState::Aspect::selection | AppState::Aspect::day))
            refresh();
    });
    refresh();
}

Sidebar::~Sidebar() = default;

// The row becomes a child of the sidebar but is not placed. The caller adds it to the column at
// its position, and its title comes from retranslate().
NavRow* Sidebar::addListRow(const QString& objectName, const QString& symbol)
{
    auto* row = new NavRow(this);
    row->setObjectName(objectName);
    row->setSymbol(symbol);
    return row;
}

void Sidebar::retranslate()
{
    m_today->setTitle(L10n::tr(QStringLiteral("Today")));
    m_upcoming->setTitle(L10n::tr(QStringLiteral("Upcoming")));
    m_inbox->setTitle(L10n::tr(QStringLiteral("Inbox")));
    m_completed->setTitle(L10n::tr(QStringLiteral("Completed")));
    m_simpleMode->setTitle(L10n::tr(QStringLiteral("Simple Mode")));
    m_settings->setTitle(L10n::tr(QStringLiteral("Settings")));
    m_projectsTitle->setText(L10n::tr(QStringLiteral("PROJECTS")));
    const QString newProject = L10n::tr(QStringLiteral("New project"));
    m_newProject->setToolTip(newProject);
    m_newProject->setAccessibleName(newProject);
    for (ProjectNavRow* row : std::as_const(m_projectRows))
        row->retranslate();
}

// An account row that already exists is kept as long as the new callbacks still ask for one; it is
// not made again with the new maker.
void Sidebar::setEntryPoints(SidebarEntryPoints entryPoints)
{
    m_entryPoints = std::move(entryPoints);
    refreshEntryPoints();
}

void Sidebar::setHidesBrandLogo(bool hides)
{
    m_hidesBrandLogo = hides;
    m_header->setLogoHidden(hides);
}

QRectF Sidebar::logoRectInWindow() const
{
    const QRectF local = m_header->logoRect();
    const QWidget* top = window();
    // mapTo() needs an ancestor, which window() is, or the widget itself. Only the origin is
    // mapped, so a half-pixel top from logoRect() survives.
    const QPointF origin = m_header->mapTo(top, QPoint(0, 0));
    return local.translated(origin);
}

QList<ProjectNavRow*> Sidebar::projectRows() const
{
    // Read from the layout because the hash of rows has no display order. The stretch at the end
    // has no widget, so the cast drops it.
    QList<ProjectNavRow*> rows;
    for (int i = 0; i < m_projectList->count(); ++i)
        if (auto* row = qobject_cast<ProjectNavRow*>(m_projectList->itemAt(i)->widget()))
            rows.append(row);
    return rows;
}

void Sidebar::refresh()
{
    // Counted once per pass and handed on, so the list rows and the project rows show figures from
    // the same moment.
    const ListCounts counts = m_state.counts();
    const ListSelection& selection = m_state.selection();
    const std::pair<NavRow*, ListSelection> lists[] = {
        {m_today, ListSelection::today()},
        {m_upcoming, ListSelection::upcoming()},
        {m_inbox, ListSelection::inbox()},
        {m_completed, ListSelection::completed()},
    };
    for (const auto& [row, list] : lists) {
        row->setCount(counts.of(list));
        row->setSelected(selection == list);
    }
    refreshProjects(counts);
    refreshEntryPoints();
}

// Matched rows are taken out of m_projectRows, so what remains there belongs to projects that are
// gone. With rows A, B, C and projects C, A, D, the rows C and A are reused, D is made and B is
// retired. Reuse keeps a row's widget, and its connection, across refreshes.
void Sidebar::refreshProjects(const ListCounts& counts)
{
    const QList<veltrum::Project> projects = m_state.sortedProjects();
    const std::optional<veltrum::Uuid> selected = m_state.selection().projectId();
    QHash<veltrum::Uuid, ProjectNavRow*> kept;
    kept.reserve(projects.size());
    QList<ProjectNavRow*> order;
    order.reserve(projects.size());
    for (const veltrum::Project& project : projects) {
        // A file with a repeated id shows it once.
        if (kept.contains(project.id))
            continue;
        // A second take() for the same id would find nothing and lead to a second row, which would
        // replace the first in `kept`; the check above prevents that.
        ProjectNavRow* row = m_projectRows.take(project.id);
        if (row == nullptr) {
            row = new ProjectNavRow(project.id, m_projectList->parentWidget());
            // Connected only on creation, with the id captured by value: a row serves one id for
            // its whole life, while name and count arrive through showProject().
            connect(row, &QAbstractButton::clicked, this, [this, id = project.id] { m_state.selectProject(id); });
            row->acceptDrops(m_state);
        }
        row->showProject(project, counts.projects.value(project.id), selected == project.id);
        kept.insert(project.id, row);
        order.append(row);
    }
    for (ProjectNavRow* gone : std::as_const(m_projectRows)) {
        // Must happen before the ordering below, which expects index i of the layout to hold the
        // i-th project once the earlier ones are placed.
        m_projectList->removeWidget(gone);
        gone->retire();
    }
    m_projectRows = std::move(kept);

    // Put the rows into display order, moving only what is out of place.
    for (qsizetype i = 0; i < order.size(); ++i) {
        // At the stretch the item has no widget, so a new row never matches and goes in before it.
        // For layout A, C and order C, A, D: C moves to 0, A is then already at 1, and D is
        // inserted at 2.
        QLayoutItem* item = m_projectList->itemAt(int(i));
        if (item != nullptr && item->widget() == order[i])
            continue;
        m_projectList->removeWidget(order[i]);
        m_projectList->insertWidget(int(i), order[i]);
    }
}

// Can run at any time and repeatedly: it compares what the callbacks want with what exists and
// acts only on the difference. It runs on every refresh, on show and when the entry points are
// replaced.
void Sidebar::refreshEntryPoints()
{
    m_simpleMode->setVisible(bool(m_state.hooks().presentSimpleWindow));
    m_settings->setVisible(bool(m_entryPoints.openSettings));

    // The order matters: hasAccountOrigin is tested for being set before it is called. Without a
    // maker the origin is not asked at all.
    const bool wantsAccount =
        m_entryPoints.makeAccountRow && m_entryPoints.hasAccountOrigin && m_entryPoints.hasAccountOrigin();
    if (wantsAccount && m_accountRow == nullptr) {
        m_accountRow = m_entryPoints.makeAccountRow(m_state);
        // The maker may return null; the slot then stays hidden and the next pass tries again.
        if (m_accountRow != nullptr) {
            m_accountRow->setParent(m_accountSlot);
            m_accountSlot->layout()->addWidget(m_accountRow);
        }
    } else if (!wantsAccount && m_accountRow != nullptr) {
        delete m_accountRow;
    }
    m_accountSlot->setVisible(m_accountRow != nullptr);
}

NewProjectSheet* Sidebar::newProjectSheet() const
{
    return m_sheet;
}

// At most one sheet is open: a second call returns the one already showing. The call does not wait
// for the user, since open() returns at once.
NewProjectSheet* Sidebar::openNewProjectSheet()
{
    if (m_sheet != nullptr)
        return m_sheet;
    auto* sheet = new NewProjectSheet(m_state, window());
    m_sheet = sheet;
    // The pointer is cleared only if it still names this sheet. Deletion is deferred because the
    // sheet is still emitting finished() when this runs.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet == sheet)
            m_sheet = nullptr;
        sheet->deleteLater();
    });
    sheet->open();
    return sheet;
}

void Sidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is resolved at each paint, so a changed theme colour needs a repaint and no
    // stored state.
    painter.fillRect(rect(), Theme::sidebar().resolve(this));
}

void Sidebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Hooks are installed after the state exists; the rows for them appear once they are.
    refreshEntryPoints();
}

} // namespace pelmora
