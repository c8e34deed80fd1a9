#include "window/DetailsDrawer.h"
#include "QtPrinters.h"
#include "WindowFixtures.h"
#include "WindowStateHarness.h"
#include "ui/Theme.h"
#include "window/DrawerCollapseButton.h"
#include "window/DrawerWidths.h"
#include "window/DrawerWindowExpansion.h"
#include "window/MainWindow.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// A stand-in task panel: one draft field, named after its task.
QWidget* draftPanel(AppState&, const veltrum::Uuid& id, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("draft-") + id.upper());
    return field;
}

struct DrawerRig {
    DrawerRig()
    {
        Theme::install();
        veltrum::TodoFile file;
        file.projects = {veltrum::Project{windowId(900), QStringLiteral("Work"), QStringLiteral("#7048C9"), 0}};
        for (int id : {1, 2}) {
            veltrum::TodoTask task = makeTask(id, QStringLiteral("Task %1").arg(id));
            task.projectId = windowId(900);
            file.tasks.append(task);
        }
        // In the Inbox.
        file.tasks.append(makeTask(3, QStringLiteral("Task 3")));
        harness.load(file);
        drawer = std::make_unique<DetailsDrawer>(*harness.state);
        drawer->setTaskPanelFactory(draftPanel);
        drawer->resize(320, 600);
        drawer->setPresentedWidth(320);
        drawer->show();
        pumpEvents();
    }
    QLineEdit* draft(int id) const
    {
        return drawer->findChild<QLineEdit*>(QStringLiteral("draft-") + windowId(id).upper());
    }
    AppState& state() { return *harness.state; }

    WindowStateHarness harness;
    std::unique_ptr<DetailsDrawer> drawer;
};

} // namespace

TEST(DetailsDrawer, TaskWinsOverProjectAndEachTaskGetsAFreshPanel)
{
    DrawerRig rig;
    EXPECT_EQ(rig.drawer->shows(), DetailsDrawer::Shows::nothing);

    rig.state().selectProject(windowId(900));
    pumpEvents();
    EXPECT_EQ(rig.drawer->shows(), DetailsDrawer::Shows::project);
    EXPECT_NE(rig.drawer->findChild<QWidget*>(QStringLiteral("projectDetailsHeading")), nullptr);

    rig.state().selectTask(windowId(1));
    pumpEvents();
    EXPECT_EQ(rig.drawer->shows(), DetailsDrawer::Shows::task);
    ASSERT_NE(rig.draft(1), nullptr);
    QTest::keyClicks(rig.draft(1), QStringLiteral("unfinished"));

    // A refresh for the same task keeps the panel and its draft.
    QWidget* panel = rig.drawer->content();
    rig.state().edit(windowId(1), [](veltrum::TodoTask& t) { t.notes = QStringLiteral("changed"); });
    pumpEvents();
    EXPECT_EQ(rig.drawer->content(), panel);
    EXPECT_EQ(rig.draft(1)->text(), QStringLiteral("unfinished"));

    rig.state().selectTask(windowId(2));
    pumpEvents();
    ASSERT_NE(rig.draft(2), nullptr);
    EXPECT_EQ(rig.draft(2)->text(), QString());
    rig.state().selectTask(windowId(1));
    pumpEvents();
    ASSERT_NE(rig.draft(1), nullptr);
    EXPECT_EQ(rig.draft(1)->text(), QString()) << "the old draft does not come back";

    // Closing the details empties the drawer at once.
    rig.state().setSelectedID(std::nullopt);
    rig.state().setDetailsClosed(true);
    pumpEvents();
    EXPECT_EQ(rig.drawer->shows(), DetailsDrawer::Shows::nothing);
    EXPECT_EQ(rig.drawer->content(), nullptr);
}

TEST(DetailsDrawer, WhenTheShownTaskGoesTheRequestedProjectOrNothingIsShown)
{
    const struct {
        const char* list;
        int task;
        DetailsDrawer::Shows afterward;
    } cases[] = {
        {"project", 1, DetailsDrawer::Shows::project},
        {"inbox", 3, DetailsDrawer::Shows::nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        DrawerRig rig;
        const auto showTask = [&] {
            if (c.afterward == DetailsDrawer::Shows::project)
                rig.state().selectProject(windowId(900));
            else
                rig.state().setSelection(veltrum::ListSelection::inbox());
            rig.state().selectTask(windowId(c.task));
            pumpEvents();
            ASSERT_EQ(rig.drawer->shows(), DetailsDrawer::Shows::task);
        };

        // The selected id names a task no longer there (a sync removed it): the drawer stays open on what
        // is left to show.
        showTask();
        rig.state().setSelectedID(windowId(77));
        pumpEvents();
        EXPECT_EQ(rig.drawer->shows(), c.afterward);
        EXPECT_EQ(rig.state().showsDetails(), c.afterward != DetailsDrawer::Shows::nothing);
        if (c.afterward == DetailsDrawer::Shows::project) {
            EXPECT_EQ(rig.drawer->contentID(), windowId(900));
            EXPECT_NE(rig.drawer->findChild<QWidget*>(QStringLiteral("projectDetailsHeading")), nullptr);
        } else {
            EXPECT_EQ(rig.drawer->content(), nullptr);
        }

        // Deleting the shown task closes the details, and the drawer empties with them.
        showTask();
        rig.state().deleteTask(windowId(c.task));
        pumpEvents();
        EXPECT_FALSE(rig.state().showsDetails());
        EXPECT_EQ(rig.drawer->shows(), DetailsDrawer::Shows::nothing);
        EXPECT_EQ(rig.drawer->content(), nullptr);
    }
}

TEST(DetailsDrawer, ContentKeepsItsWidthAndIsCutWhileTheColumnIsNarrower)
{
    DrawerRig rig;
    rig.state().selectProject(windowId(900));
    rig.state().selectTask(windowId(1));
    pumpEvents();
    for (double width : {0.0, 80.4, 160.0, 320.0}) {
        rig.drawer->setPresentedWidth(width);
        pumpEvents();
        EXPECT_EQ(rig.drawer->width(), int(std::lround(width))) << width;
        ASSERT_NE(rig.drawer->content(), nullptr);
        EXPECT_EQ(rig.drawer->content()->width(), DetailsDrawer::contentWidth) << width;
        EXPECT_EQ(rig.drawer->content()->x(), 0) << "uncovered from its leading edge";
    }
}

TEST(DrawerCollapseButton, IsNamedAndClicks)
{
    Theme::install();
    DrawerCollapseButton button;
    button.show();
    EXPECT_EQ(button.size(), QSize(24, 44));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Close details"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name), QStringLiteral("Close details"));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(12, 22));
    EXPECT_EQ(clicked.count(), 1);
    // The rounded corners take no clicks (a null point would mean the centre to QTest).
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicked.count(), 1);
}

// The adapter over a real top-level window: it grows by the drawer's width where the screen allows, and
// the two reported widths fill the client width without a gap.
TEST(DrawerWindowExpansion, WidensARealWindowAndReportsGaplessColumns)
{
    Theme::install();
    QWidget window;
    window.setGeometry(0, 0, 400, 300);
    window.show();
    pumpEvents();
    DrawerWindowExpansion expansion(&window, nullptr);
    double now = 0;
    expansion.setTimeSource([&] { return now; });
    struct Report {
        double drawer;
        double main;
        int client;
    };
    QList<Report> reports;
    QObject::connect(&expansion, &DrawerWindowExpansion::widthsChanged, [&](double drawer, double main) {
        reports.append({drawer, main, window.width()});
    });
    pumpEvents();
    const int client = window.width();

    expansion.setRequest(320, false);
    pumpEvents();
    ASSERT_TRUE(expansion.isTimerActive());
    for (int i = 0; i < 30 && expansion.isTimerActive(); ++i) {
        now += 1.0 / 60;
        expansion.tickNow();
    }
    EXPECT_FALSE(expansion.isTimerActive());
    EXPECT_EQ(window.width(), client + 320);
    ASSERT_GT(reports.size(), 3);
    for (const Report& r : reports) {
        EXPECT_EQ(r.main, client) << r.drawer;
        // Whole pixels, and the drawer column (the rest of the client width) is the drawer width rounded.
        EXPECT_EQ(r.main, std::round(r.main));
        EXPECT_LE(std::abs((r.client - r.main) - r.drawer), 0.5) << r.drawer;
    }
    expansion.setRequest(0, true);
    pumpEvents();
    EXPECT_EQ(window.width(), client);
    EXPECT_EQ(expansion.presentedWidth(), 0);
}

// The main window's columns on a real offscreen window through the opening and closing motion: sidebar,
// separator, list and drawer fill the window at every step, whether the window grows or lends its main part,
// and the drawer's content keeps its 320 pixels, cut by the narrower column. CTest runs this again at device
// pixel ratio 2 (PELMORA_TEST_RATIO names the ratio the run must have).
TEST(DrawerColumns, FillTheWindowThroughTheMotion)
{
    const double ratio =
        qEnvironmentVariableIsSet("PELMORA_TEST_RATIO") ? qEnvironmentVariable("PELMORA_TEST_RATIO").toDouble() : 1.0;
    // The offscreen screen is 800 wide; with no room, the list gives the drawer its width.
    const struct {
        const char* name;
        int left;
        int width;
        int openWidth;
    } cases[] = {
        {"room to the right", 20, 400, 400 + DetailsDrawer::contentWidth},
        {"no room", 250, 600, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawerRig rig;
        MainWindowSetup setup;
        setup.launchCompleted = true;
        setup.clock = rig.harness.clock;
        setup.timers = rig.harness.timers;
        setup.reduceMotion = false;
        MainWindow window(rig.state(), std::move(setup));
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("list"));
        window.setTaskList(list);
        DetailsDrawer* drawer = rig.drawer.release();
        window.setDrawer(drawer, new DrawerCollapseButton());
        window.setGeometry(c.left, 0, c.width, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_EQ(window.devicePixelRatioF(), ratio);
        DrawerWindowExpansion* expansion = followDrawerWidths(rig.state(), window, drawer, window, nullptr);
        double now = 0;
        expansion->setTimeSource([&] { return now; });
        pumpEvents();

        int steps = 0;
        int cutSteps = 0;
        const auto checkColumns = [&] {
            ++steps;
            QWidget* area = window.workArea();
            ASSERT_EQ(area->width(), window.width());
            EXPECT_EQ(list->x(), MainWindow::sidebarWidth + MainWindow::separatorWidth);
            const int drawerWidth = drawer->isVisible() ? drawer->width() : 0;
            if (drawerWidth > 0) {
                EXPECT_EQ(drawer->x(), list->x() + list->width()) << "between list and drawer, step " << steps;
            }
            EXPECT_EQ(list->x() + list->width() + drawerWidth, area->width()) << "at the right, step " << steps;
            if (drawer->content()) {
                EXPECT_EQ(drawer->content()->width(), DetailsDrawer::contentWidth);
                EXPECT_EQ(drawer->content()->mapTo(drawer, QPoint(0, 0)).x(), 0);
                if (drawerWidth > 0 && drawerWidth < DetailsDrawer::contentWidth)
                    ++cutSteps;
            }
        };
        const auto runMotion = [&] {
            pumpEvents();
            for (int i = 0; i < 60 && expansion->isTimerActive(); ++i) {
                now += 1.0 / 60;
                expansion->tickNow();
                checkColumns();
            }
            EXPECT_FALSE(expansion->isTimerActive());
        };

        rig.state().setSelection(veltrum::ListSelection::inbox());
        rig.state().selectTask(windowId(3));
        runMotion();
        EXPECT_EQ(window.width(), c.openWidth);
        EXPECT_EQ(drawer->width(), DetailsDrawer::contentWidth);
        EXPECT_GT(cutSteps, 3) << "the content is cut while the column opens";
        // At the window's right edge, in device pixels, the drawer's panel (above its content) and nothing
        // behind it.
        const QImage picture = window.grab().toImage();
        ASSERT_EQ(picture.width(), int(std::lround(window.width() * ratio)));
        EXPECT_EQ(picture.pixelColor(picture.width() - 1, int(4 * ratio)).rgb(), Theme::panel().resolve(drawer).rgb());

        rig.state().setSelectedID(std::nullopt);
        rig.state().setDetailsClosed(true);
        runMotion();
        EXPECT_EQ(window.width(), c.width);
        EXPECT_FALSE(drawer->isVisible());
        EXPECT_EQ(list->width(), c.width - list->x());
    }
}
