#include "HostedContent.h"
#include "TestGallery.h"
#include "editing/TaskDetail.h"
#include "shell/ShellNeighbours.h"
#include "ui/Appearance.h"
#include "tags/TagFilterButton.h"
#include "window/DeletionBanner.h"
#include "window/DetailsDrawer.h"
#include "ui/Popover.h"
#include "ui/StyledButton.h"
#include "window/DrawerWindowExpansion.h"
#include "window/LaunchPresentation.h"
#include "window/MainWindow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

veltrum::Uuid taskID()
{
    return *veltrum::Uuid::parse(QStringLiteral("00000000-0000-4000-8000-000000000042"));
}

// The program's own main content, made by its neighbours, over one loaded task.
struct ProgramContent : HostedContent {
    ProgramContent() : HostedContent(true, [](AppState& s) { return programNeighbours().makeMainContent(s, {}); })
    {
        host.resize(900, 600);
        veltrum::TodoFile file;
        veltrum::TodoTask task;
        task.id = taskID();
        task.title = QStringLiteral("Water the plants");
        task.createdAt = clock->now();
        file.tasks.append(task);
        store->completeLoad(file);
        settle();
    }
};

} // namespace

TEST(MainContent, AHostThatStartsCompleteShowsNoCover)
{
    HostedContent run(/*launchCompleted=*/true);
    EXPECT_TRUE(run.content->launchCompleted());
    EXPECT_EQ(run.content->launchCover(), nullptr);
}

TEST(MainContent, TheHostLearnsWhenTheCoverHasLeft)
{
    HostedContent run(/*launchCompleted=*/false);
    ASSERT_NE(run.content->launchCover(), nullptr);
    run.store->completeLoad(veltrum::TodoFile{});
    HostedContent::settle();
    EXPECT_FALSE(run.host.launchCompleted());
    run.timers->advance(LaunchPresentation::pauseMs + LaunchPresentation::glideMs);
    EXPECT_TRUE(run.content->launchCompleted());
    EXPECT_TRUE(run.host.launchCompleted());
}

TEST(ProgramNeighbours, TheMainContentHasItsListDrawerAndBanner)
{
    ProgramContent run;
    ASSERT_NE(run.content, nullptr);
    EXPECT_NE(run.content->findChild<QWidget*>(QStringLiteral("taskList")), nullptr);
    EXPECT_NE(run.content->findChild<DetailsDrawer*>(), nullptr);
    EXPECT_NE(run.content->deletionBanner(), nullptr);
}

TEST(ProgramNeighbours, SelectingATaskShowsItsDetailWithTagsInTheDrawer)
{
    ProgramContent run;
    ASSERT_NE(run.content, nullptr);
    // The undated task lives in the Inbox; a selection outside the shown list is dropped.
    run.state->setSelection(veltrum::ListSelection::inbox());
    run.state->selectTask(taskID());
    HostedContent::settle();

    auto* drawer = run.content->findChild<DetailsDrawer*>();
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->shows(), DetailsDrawer::Shows::task);
    auto* detail = drawer->findChild<TaskDetail*>(QStringLiteral("taskDetail"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->taskID(), taskID());
    // The tags folder's row is placed in the panel.
    EXPECT_NE(detail->findChild<QWidget*>(QStringLiteral("taskTags")), nullptr);
    // The window widened the drawer's column for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.content->presentedDrawerWidth() > 0; }, 2000));
}

namespace {

// The program's drawer opening for the one task, its motion on the test's own clock from 0 s.
struct GlidingDrawer : ProgramContent {
    GlidingDrawer()
    {
        host.resize(1180, 760);
        settle();
        expansion = content != nullptr ? content->findChild<DrawerWindowExpansion*>() : nullptr;
        if (expansion == nullptr)
            return;
        expansion->setTimeSource([this] { return now; });
        state->setSelection(veltrum::ListSelection::inbox());
        state->selectTask(taskID());
        settle();
    }
    // The motion as it stands `seconds` after it began.
    void at(double seconds)
    {
        now = seconds;
        expansion->tickNow();
    }

    DrawerWindowExpansion* expansion = nullptr;
    double now = 0;
};

} // namespace

TEST(ProgramNeighbours, TheDrawerGlidesOpenAlongTheSmoothstepCurve)
{
    GlidingDrawer drawer;
    ASSERT_NE(drawer.expansion, nullptr);
    ASSERT_TRUE(drawer.expansion->isTimerActive());
    // Half way through the motion in time is half way on the smoothstep curve.
    drawer.at(0.11);
    EXPECT_EQ(drawer.content->presentedDrawerWidth(), 160);
    drawer.at(1);
    EXPECT_EQ(drawer.content->presentedDrawerWidth(), DetailsDrawer::contentWidth);
}

// Pictures of the program's drawer half and fully open, light and dark, for looking at.
TEST(ProgramNeighbours, DrawerGalleryHalfAndFullyOpen)
{
    GlidingDrawer drawer;
    ASSERT_NE(drawer.expansion, nullptr);
    const auto save = [&](const QString& name) {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            Appearance::shared().setWindowOverride(&drawer.host, scheme);
            HostedContent::settle();
            const QString suffix = scheme == ColorScheme::light ? QStringLiteral("-light") : QStringLiteral("-dark");
            EXPECT_FALSE(saveGallery(&drawer.host, name + suffix).isEmpty()) << name.toStdString();
        }
        Appearance::shared().setWindowOverride(&drawer.host, std::nullopt);
    };
    drawer.at(0.11);
    save(QStringLiteral("program-drawer-half-open"));
    drawer.at(1);
    save(QStringLiteral("program-drawer-open"));
}

namespace {

// A real pointer: moved to the centre of `target` through the host's window (entering what lies there), then
// pressed and released there. Whatever the window finds under that point takes the click.
void clickThroughWindow(QWidget& host, QWidget* target)
{
    ASSERT_NE(target, nullptr);
    const QPoint at = target->mapTo(&host, target->rect().center());
    QTest::mouseMove(host.windowHandle(), at);
    HostedContent::settle();
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, at);
    HostedContent::settle();
}

void hoverThroughWindow(QWidget& host, QWidget* target)
{
    ASSERT_NE(target, nullptr);
    // From outside, so that the target is entered anew.
    QTest::mouseMove(host.windowHandle(), QPoint(1, host.height() - 2));
    HostedContent::settle();
    QTest::mouseMove(host.windowHandle(), target->mapTo(&host, QPoint(target->width() / 2, target->height() / 2)));
    HostedContent::settle();
}

std::optional<veltrum::TodoTask> taskIn(const veltrum::TodoFile& file, const veltrum::Uuid& id)
{
    for (const veltrum::TodoTask& task : file.tasks)
        if (task.id == id)
            return task;
    return std::nullopt;
}

} // namespace

// The row's buttons and the banner's Undo, pressed with the pointer on the content the program builds, reach
// the state, and what they change is what the store is asked to keep.
TEST(ProgramNeighbours, RowButtonsAndTheBannersUndoChangeTheStateAndTheStore)
{
    ProgramContent run;
    ASSERT_NE(run.content, nullptr);
    run.store->setAutomaticSaves(true);
    run.state->setSelection(veltrum::ListSelection::inbox());
    HostedContent::settle();
    const auto savedTask = [&]() -> std::optional<veltrum::TodoTask> {
        run.timers->advance(1000); // past the save's debounce
        HostedContent::settle();
        if (run.store->saves().isEmpty())
            return std::nullopt;
        return taskIn(run.store->saves().last().file, taskID());
    };
    const auto row = [&] {
        return run.content->findChild<QWidget*>(QStringLiteral("taskRow-") + taskID().upper());
    };
    const auto rowButton = [&](const char* name) -> QWidget* {
        QWidget* shown = row();
        if (shown == nullptr)
            return nullptr;
        hoverThroughWindow(run.host, shown);
        return shown->findChild<QAbstractButton*>(QString::fromLatin1(name));
    };

    // Complete, and back.
    clickThroughWindow(run.host, rowButton("completeButton"));
    ASSERT_TRUE(taskIn(run.state->file(), taskID()));
    EXPECT_TRUE(taskIn(run.state->file(), taskID())->done);
    ASSERT_TRUE(savedTask());
    EXPECT_TRUE(savedTask()->done);
    // The done task is a row of the Completed list, whose button takes it back.
    run.state->setSelection(veltrum::ListSelection::completed());
    HostedContent::settle();
    clickThroughWindow(run.host, rowButton("completeButton"));
    EXPECT_FALSE(taskIn(run.state->file(), taskID())->done);
    ASSERT_TRUE(savedTask());
    EXPECT_FALSE(savedTask()->done);
    run.state->setSelection(veltrum::ListSelection::inbox());
    HostedContent::settle();

    // Delete: gone from the state and the store, and the banner says so.
    clickThroughWindow(run.host, rowButton("deleteButton"));
    EXPECT_FALSE(taskIn(run.state->file(), taskID()));
    ASSERT_TRUE(run.state->deletionNotice());
    DeletionBanner* banner = run.content->deletionBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(savedTask());

    // Undo on the banner: back in the state, the list and the store; the banner goes.
    clickThroughWindow(run.host, banner->undoButton());
    const std::optional<veltrum::TodoTask> restored = taskIn(run.state->file(), taskID());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->title, QStringLiteral("Water the plants"));
    EXPECT_FALSE(run.state->deletionNotice());
    EXPECT_NE(row(), nullptr);
    EXPECT_EQ(savedTask(), restored);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner->isVisible(); }, 2000));
}

// Where the banner would stand while it has no notice, the controls under it take the pointer: the header's
// Filter button, with the drawer open, before and after the Manage tags sheet has been open.
TEST(ProgramNeighbours, NothingUnseenTakesTheClicksMeantForTheFilterButton)
{
    ProgramContent run;
    ASSERT_NE(run.content, nullptr);
    run.host.resize(1180, 760);
    run.state->setSelection(veltrum::ListSelection::inbox());
    const std::optional<veltrum::Uuid> tag = run.state->addTag(QStringLiteral("Context"));
    ASSERT_TRUE(tag);
    ASSERT_TRUE(run.state->addTagValue(QStringLiteral("Home"), *tag));
    run.state->selectTask(taskID());
    HostedContent::settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.content->presentedDrawerWidth() == DetailsDrawer::contentWidth; },
                                3000));
    auto* filter = run.content->findChild<TagFilterButton*>(QStringLiteral("tagFilterButton"));
    ASSERT_NE(filter, nullptr);
    ASSERT_TRUE(filter->isVisible());

    for (const bool afterManageTags : {false, true}) {
        SCOPED_TRACE(afterManageTags ? "after Manage tags" : "at first");
        if (afterManageTags) {
            run.state->setShowsManageTags(true);
            HostedContent::settle();
            ASSERT_NE(run.content->manageTagsSheet(), nullptr);
            run.content->manageTagsSheet()->reject();
            HostedContent::settle();
            ASSERT_FALSE(run.state->showsManageTags());
        }
        const QPoint centre = filter->mapTo(&run.host, filter->rect().center());
        EXPECT_EQ(run.host.childAt(centre), filter);
        clickThroughWindow(run.host, filter);
        EXPECT_TRUE(filter->showing());
        if (filter->popover() != nullptr)
            filter->popover()->hide();
        HostedContent::settle();
    }
}
