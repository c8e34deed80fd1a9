#pragma once

#include "shell/AppDelegate.h"

class QApplication;

namespace pelmora {

// The program around its delegate: sets the application up, makes sure only one process writes a data
// folder, routes every way of quitting to the quit coordinator, shows the main window once its appearance
// is known, and runs the event loop.
class PelmoraApp {
public:
    // How long the first frame waits for the desktop's colour scheme when the user follows it.
    static constexpr int appearanceWaitMs = 300;

    explicit PelmoraApp(QApplication& application, AppDelegateSetup setup = {});

    // Runs the program; answers the process's exit status.
    int exec();

private:
    QApplication& m_application;
    AppDelegateSetup m_setup;
};

} // namespace pelmora
