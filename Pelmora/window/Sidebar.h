#pragma once

#include "support/Uuid.h"

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pelmora {

class AppState;
struct ListCounts;
class NavRow;
class NewProjectSheet;
class PlainSymbolButton;
class ProjectNavRow;

// Entry points of parts of the application that come with their own windows. Each may be absent; its row
// then stays hidden.
struct SidebarEntryPoints {
    // Opens the settings window.
    std::function<void()> openSettings;
    // Whether an account service is configured; the account row shows only while this says so.
    std::function<bool()> hasAccountOrigin;
    // Makes the account row (the sidebar owns it).
    std::function<QWidget*(AppState& state)> makeAccountRow;
};

// The left column of the main window: the product mark and name, the four fixed lists with their counts,
// the projects with a button for a new one, and the rows for simple mode, the account and the settings.
// It keeps nothing of its own: every redraw reads the state (all counts in one pass over the tasks), and
// each choice goes to the state.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 236;
    // The column's insets. The top one is the ordinary distance below the window's menu bar.
    static constexpr int topInset = 14;
    static constexpr int sideInset = 10;
    static constexpr int bottomInset = 14;
    static constexpr int rowSpacing = 2;
    static constexpr int logoSize = 28;

    explicit Sidebar(AppState& state, QWidget* parent = nullptr);
    ~Sidebar() override;

    void setEntryPoints(SidebarEntryPoints entryPoints);

    // Draws the product mark fully transparent; it keeps its place.
    bool hidesBrandLogo() const { return m_hidesBrandLogo; }
    void setHidesBrandLogo(bool hides);
    // The product mark's square in the coordinates of the sidebar's window (its own coordinates when it is
    // a window itself), also while it is hidden.
    QRectF logoRectInWindow() const;

    NavRow* todayRow() const { return m_today; }
    NavRow* upcomingRow() const { return m_upcoming; }
    NavRow* inboxRow() const { return m_inbox; }
    NavRow* completedRow() const { return m_completed; }
    NavRow* simpleModeRow() const { return m_simpleMode; }
    NavRow* settingsRow() const { return m_settings; }
    QWidget* accountRow() const { return m_accountRow; }
    PlainSymbolButton* newProjectButton() const { return m_newProject; }
    // The project rows in display order.
    QList<ProjectNavRow*> projectRows() const;
    ProjectNavRow* projectRow(const veltrum::Uuid& id) const { return m_projectRows.value(id); }

    // Opens the New project sheet over the window (again, when it is open: the open one stays).
    NewProjectSheet* openNewProjectSheet();
    // The sheet while it is shown.
    NewProjectSheet* newProjectSheet() const;

    // Reads the state again; the sidebar does this itself whenever what it shows may have changed.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class BrandHeader;

    NavRow* addListRow(const QString& objectName, const QString& symbol);
    void retranslate();
    void refreshProjects(const ListCounts& counts);
    void refreshEntryPoints();

    AppState& m_state;
    SidebarEntryPoints m_entryPoints;
    bool m_hidesBrandLogo = false;

    BrandHeader* m_header = nullptr;
    NavRow* m_today = nullptr;
    NavRow* m_upcoming = nullptr;
    NavRow* m_inbox = nullptr;
    NavRow* m_completed = nullptr;
    QLabel* m_projectsTitle = nullptr;
    PlainSymbolButton* m_newProject = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_projectList = nullptr;
    QHash<veltrum::Uuid, ProjectNavRow*> m_projectRows;
    NavRow* m_simpleMode = nullptr;
    QWidget* m_accountSlot = nullptr;
    QPointer<QWidget> m_accountRow;
    NavRow* m_settings = nullptr;
    QPointer<NewProjectSheet> m_sheet;
};

} // namespace pelmora
