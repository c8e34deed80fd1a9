/*
 * Turns the application state into the one panel the details column holds. A change of data or
 * selection runs refresh(), which chooses task, project or nothing and passes the choice with its
 * id to present(). That swaps the content widget when the choice differs from the one shown and
 * asks a factory for the new panel. Width is a separate path: setPresentedWidth() resizes the
 * column alone, while the frame inside keeps its own size.
 */
#include "window/DetailsDrawer.h"

#include "platform/L10n.h"
#include "ui/TextStyle.h"
#include "ui/Separator.h"
#include "ui/Theme.h"
#include "window/ProjectDetail.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace pelmora {

namespace {

// Built on first use and empty until set. The constructor copies it, so a later
// setDefaultTaskPanelFactory() reaches only drawers created afterwards.
DetailsDrawer::PanelFactory& defaultTaskFactory()
{
    static DetailsDrawer::PanelFactory factory;
    return factory;
}

QLabel* sectionHeading(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("projectDetailsHeading"));
    label->setTextFormat(Qt::PlainText);
    QFont font = TextStyles::systemFont(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    Theme::setColor(label, QPalette::WindowText, Theme::muted());
    label->setMinimumHeight(40);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    L10n::setStaticText(label, key);
    return label;
}

} // namespace

DetailsDrawer::DetailsDrawer(AppState& state, QWidget* parent)
    : QWidget(parent), m_state(&state), m_taskFactory(defaultTaskFactory()),
      m_projectFactory([](AppState& s, const veltrum::Uuid& id, QWidget* parent) -> QWidget* {
          return new ProjectDetail(s, id, parent);
      })
{
    setObjectName(QStringLiteral("detailsDrawer"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("detailsDrawerContent"));
    auto* layout = new QVBoxLayout(m_frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_border = new Separator(Qt::Vertical, this);
    connect(&state, &AppState::changed, this, [this](AppState::Aspects aspects) {
        if (aspects & (AppState::Aspect::data | AppState::Aspect::selection))
            refresh();
    });
    setPresentedWidth(0);
    // The signal reports later changes only, so the present state is read once here, after the
    // frame and its layout that present() relies on exist.
    refresh();
}

void DetailsDrawer::setDefaultTaskPanelFactory(PanelFactory factory)
{
    defaultTaskFactory() = std::move(factory);
}

void DetailsDrawer::setTaskPanelFactory(PanelFactory factory)
{
    m_taskFactory = std::move(factory);
    // Cleared first because present() returns early for an unchanged kind and id; refresh() alone
    // would keep the panel the previous factory built.
    present(Shows::nothing, std::nullopt);
    refresh();
}

void DetailsDrawer::setProjectPaneFactory(PanelFactory factory)
{
    m_projectFactory = std::move(factory);
    present(Shows::nothing, std::nullopt);
    refresh();
}

void DetailsDrawer::setPresentedWidth(double width)
{
    // The exact fraction is kept for presentedWidth(), while the widget gets whole pixels: 159.5
    // becomes 160, and a negative width becomes 0.
    m_presentedWidth = width;
    // Geometry is whole pixels; the main window gives the column the width the window has left for it.
    setFixedWidth(std::max(0, int(std::lround(width))));
}

void DetailsDrawer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Always 320 wide: a narrower column cuts it at the trailing side.
    m_frame->setGeometry(0, 0, contentWidth, height());
    m_border->setGeometry(0, 0, 1, height());
    m_border->raise();
}

void DetailsDrawer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel().resolve(this));
}

void DetailsDrawer::refresh()
{
    // The guarded pointer turns null once the state object is destroyed.
    if (!m_state)
        return;
    const AppState& state = *m_state;
    if (!state.showsDetails()) {
        present(Shows::nothing, std::nullopt);
        return;
    }
    // A selected task wins over the project's details.
    if (const std::optional<veltrum::TodoTask> task = state.selectedTask()) {
        present(Shows::task, task->id);
        return;
    }
    if (const std::optional<veltrum::Project> project = state.projectDetails()) {
        present(Shows::project, project->id);
        return;
    }
    present(Shows::nothing, std::nullopt);
}

void DetailsDrawer::present(Shows shows, const std::optional<veltrum::Uuid>& id)
{
    // Task A requested again keeps its panel, and task B replaces it. A request that left no
    // content widget behind is tried again.
    if (shows == m_shows && id == m_contentID && (m_content || shows == Shows::nothing))
        return;
    QLayout* layout = m_frame->layout();
    if (m_content) {
        // The old panel goes with its drafts and focus.
        layout->removeWidget(m_content);
        // Deletion waits for the event loop, since a handler inside the old panel may have led
        // here; hiding it keeps it off the screen until then.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    m_shows = shows;
    m_contentID = id;
    if (shows == Shows::nothing || !id || !m_state)
        return;

    auto* content = new QWidget(m_frame);
    content->setObjectName(QStringLiteral("detailsDrawerPanel"));
    auto* column = new QVBoxLayout(content);
    column->setSpacing(0);
    QWidget* panel = nullptr;
    if (shows == Shows::task) {
        column->setContentsMargins(0, taskTopInset, 0, 0);
        if (m_taskFactory)
            panel = m_taskFactory(*m_state, *id, content);
    } else {
        column->setContentsMargins(0, 0, 0, 0);
        QLabel* heading = sectionHeading(QStringLiteral("PROJECT DETAILS"), content);
        heading->setContentsMargins(20, 32, 20, 12);
        // The label's margins count towards its height, so the 40 pixels for the text need 32 and
        // 12 added, 84 in all.
        heading->setMinimumHeight(40 + 32 + 12);
        column->addWidget(heading);
        if (m_projectFactory)
            panel = m_projectFactory(*m_state, *id, content);
    }
    // Without a panel, from an empty factory or a null result, the stretch takes the spare height
    // and holds the heading at the top.
    if (panel)
        column->addWidget(panel, 1);
    else
        column->addStretch(1);
    layout->addWidget(content);
    m_content = content;
    content->show();
}

} // namespace pelmora
