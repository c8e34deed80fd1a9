// Pictures of the main window for looking at: light, dark and narrow, every problem line at once, and the
// launch cover mid-glide.
#include "FakeReminderScheduler.h"
#include "FakeTaskStore.h"
#include "TestGallery.h"
#include "WindowTestSupport.h"
#include "model/Project.h"
#include "ui/Appearance.h"
#include "window/LaunchPresentation.h"
#include "window/MainWindow.h"

#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Gives the pictures a project name too long for the sidebar, and tasks that are dated without a
// project, dated inside one, and with neither. The problem line test edits the third task by its
// index, so the order counts.
veltrum::TodoFile galleryFile()
{
    veltrum::TodoFile file;
    file.projects = {makeProject(QStringLiteral("Work"), 0, veltrum::Project::palette()[0]),
                     makeProject(QStringLiteral("A project with a name far too long for the sidebar"), 1,
                                 veltrum::Project::palette()[1])};
    file.tasks = {makeTask(QStringLiteral("Call the bank"), std::nullopt, QStringLiteral("2025-03-05")),
                  makeTask(QStringLiteral("Slides"), file.projects[0].id, QStringLiteral("2025-03-07")),
                  makeTask(QStringLiteral("Inbox note"))};
    return file;
}

// Hands the window the harness's clock and timers, so a picture can be taken at a chosen moment.
// With completed false the window starts under its launch cover. Reduced motion stays off, since
// with it the cover leaves at once and there would be no glide to picture.
MainWindowSetup setupFor(WindowHarness& harness, bool completed)
{
    MainWindowSetup setup;
    setup.launchCompleted = completed;
    setup.clock = harness.clock;
    setup.timers = harness.timers;
    setup.reduceMotion = false;
    return setup;
}

// Sets the colour scheme for this one widget and pumps events before the picture, so that the new
// colours are in place. A picture that fails is reported without stopping the rest, and the
// override is cleared so that the next picture starts without one.
void save(QWidget* widget, const QString& name, std::optional<ColorScheme> scheme)
{
    Appearance::shared().setWindowOverride(widget, scheme);
    pumpAll();
    EXPECT_FALSE(saveGallery(widget, name).isEmpty()) << name.toStdString();
    Appearance::shared().setWindowOverride(widget, std::nullopt);
}

} // namespace

TEST(MainWindowGallery, LightDarkNarrowAndEveryProblemLine)
{
    WindowHarness harness(WindowHarness::Options{.fakeStore = true, .withReminders = true});
    AppState& state = harness.load(galleryFile());
    MainWindow window(state, setupFor(harness, true));
    window.resize(1180, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    save(&window, QStringLiteral("main-window-light"), ColorScheme::light);
    save(&window, QStringLiteral("main-window-dark"), ColorScheme::dark);
    window.resize(860, 760);
    save(&window, QStringLiteral("main-window-narrow"), ColorScheme::light);
    window.resize(1180, 760);

    // These messages are set while nothing has failed to load or save, so the next picture shows
    // their lines without the load problem line.
    harness.reminders->setMessage(QStringLiteral("Pelmora is not allowed to show notifications."));
    harness.reminders->setAuthorization(ReminderAuthorization::denied);
    state.setShortcutError(QStringLiteral("Ctrl+Shift+Space is already used by another action."));
    state.setDropError(QStringLiteral("The task could not be moved to “Work”."));
    pumpAll();
    save(&window, QStringLiteral("main-window-lines-without-load-problem-light"), ColorScheme::light);

    // The edit needs 500 ms on the manual timers before its save reaches the store; only then is
    // there a save for failSave to fail.
    state.edit(state.file().tasks[2].id, [](veltrum::TodoTask& task) { task.title = QStringLiteral("Changed"); });
    harness.timers->advance(500);
    pumpAll();
    harness.store->failSave(std::make_exception_ptr(std::runtime_error("No space left on device")));
    pumpAll();
    save(&window, QStringLiteral("main-window-all-lines-light"), ColorScheme::light);
    save(&window, QStringLiteral("main-window-all-lines-dark"), ColorScheme::dark);
    harness.store->abandonPending();
}

TEST(MainWindowGallery, CoverWhileLoadingAndMidGlide)
{
    WindowHarness harness(WindowHarness::Options{.fakeStore = true});
    AppState& state = harness.build();
    state.load();
    MainWindow window(state, setupFor(harness, false));
    window.resize(1180, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    save(&window, QStringLiteral("launch-cover-loading-light"), ColorScheme::light);
    harness.store->completeLoad(galleryFile());
    pumpAll();
    // The glide lasts 700 ms, so this is 300 ms into it. The manual timers then stand still, and
    // the light and dark pictures show the same moment.
    harness.timers->advance(LaunchPresentation::pauseMs + 300);
    save(&window, QStringLiteral("launch-cover-mid-glide-light"), ColorScheme::light);
    save(&window, QStringLiteral("launch-cover-mid-glide-dark"), ColorScheme::dark);
    harness.store->abandonPending();
}
