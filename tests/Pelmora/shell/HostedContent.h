#pragma once

#include "TestAppState.h"
#include "shell/MainWindowHost.h"
#include "window/MainWindow.h"

#include <QCoreApplication>
#include <QTest>
#include <functional>

namespace pelmora::test {

// The main window's content in the program's host, over a state on the fake store, which answers the load
// when the test tells it. Without `makeContent` it is a bare MainWindow; the program's own content comes
// from its neighbours. The host is shown at once unless `showNow` is false.
struct HostedContent : TestAppState {
    explicit HostedContent(bool launchCompleted, std::function<QWidget*(AppState&)> makeContent = {},
                           bool showNow = true)
        : TestAppState(Options{.fakeStore = true}), host(false, launchCompleted)
    {
        build();
        state->load();
        if (makeContent) {
            content = qobject_cast<MainWindow*>(makeContent(*state));
        } else {
            MainWindowSetup windowSetup;
            windowSetup.clock = clock;
            windowSetup.timers = timers;
            windowSetup.reduceMotion = false;
            content = new MainWindow(*state, std::move(windowSetup));
        }
        EXPECT_NE(content, nullptr);
        host.setContent(content);
        if (showNow) {
            host.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        }
    }

    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    MainWindowHost host;
    MainWindow* content = nullptr;
};

} // namespace pelmora::test
