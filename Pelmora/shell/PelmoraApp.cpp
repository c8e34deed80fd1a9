#include "shell/PelmoraApp.h"

#include "log/AppLog.h"
#include "platform/BuildIdentity.h"
#include "platform/NativeWindowBackground.h"
#include "shell/MainWindowHost.h"
#include "shell/QuitCoordinator.h"
#include "shell/SignalPipe.h"
#include "shell/SingleInstance.h"
#include "ui/DesktopSettings.h"
#include "ui/Theme.h"
#include "ui/UiKit.h"

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace pelmora {

namespace {

void sayOnStandardError(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

PelmoraApp::PelmoraApp(QApplication& application, AppDelegateSetup setup)
    : m_application(application), m_setup(std::move(setup))
{
    const QString identifier = m_setup.bundle.identifier().value_or(QStringLiteral("local.marvolt"));
    // The X window class, which the desktop entry's StartupWMClass names: a development build has its own,
    // so its windows are matched to its own entry when both are installed.
    QApplication::setApplicationName(BuildIdentity::isDevelopment(m_setup.bundle) ? QStringLiteral("PelmoraDev")
                                                                                  : QStringLiteral("Pelmora"));
    QApplication::setOrganizationName(QStringLiteral("Marvolt"));
    QGuiApplication::setDesktopFileName(identifier);
    if (const std::optional<QString> version = m_setup.bundle.string(QStringLiteral("CFBundleShortVersionString")))
        QApplication::setApplicationVersion(*version);
    // The menu-bar item, the hot key, reminders and simple mode outlive the last window.
    QApplication::setQuitOnLastWindowClosed(false);
}

int PelmoraApp::exec()
{
    veltrum::AppLog& log = m_setup.log ? *m_setup.log : veltrum::AppLog::shared();
    if (const std::optional<QString> version = m_setup.bundle.string(QStringLiteral("CFBundleShortVersionString")))
        log.setVersion(*version);
    DesktopSettings* desktop = UiKit::install();
    AppDelegate delegate(m_setup);

    // Taken before the state opens anything. Check mode reads nothing and writes nothing, so it neither
    // takes the folder nor asks its owner.
    std::unique_ptr<SingleInstance> instance;
    if (!delegate.isCheckMode()) {
        const QString folder = delegate.dataLocation().folder();
        instance = std::make_unique<SingleInstance>(folder);
        switch (instance->claim()) {
        case SingleInstance::Outcome::owner:
            QObject::connect(instance.get(), &SingleInstance::reopenRequested, &delegate, &AppDelegate::reopen);
            break;
        case SingleInstance::Outcome::reopenSent:
            return 0;
        case SingleInstance::Outcome::unavailable:
            sayOnStandardError(QStringLiteral("Pelmora: the data folder %1 is in use and its process does not answer "
                                              "(%2); not starting a second writer.")
                                   .arg(folder, instance->failure()));
            return 1;
        }
    }

    QuitCoordinator& quit = delegate.quitCoordinator();
    quit.interceptPlatformQuit();
    quit.interceptSessionEnd(AppDelegate::sessionEndBoundMs);
    SignalPipe signalPipe({SIGTERM, SIGINT});
    QObject::connect(&signalPipe, &SignalPipe::received, &quit, &QuitCoordinator::signalled);

    delegate.willFinishLaunching();

    // The first frame is drawn in the right appearance: following the desktop waits, briefly, for its answer.
    MainWindowHost& window = delegate.mainWindow();
    auto shown = std::make_shared<bool>(false);
    const auto showOnce = [&window, shown] {
        if (*shown)
            return;
        *shown = true;
        // The server paints the window colour from the moment it maps the window, the cover's own backdrop,
        // so no black shows before the first frame is drawn.
        setNativeWindowBackground(window, Theme::window().resolve(&window));
        window.show();
    };
    if (!delegate.followsSystemAppearance() || desktop->isSettled()) {
        showOnce();
    } else {
        QObject::connect(desktop, &DesktopSettings::settled, &window, showOnce);
        QTimer::singleShot(appearanceWaitMs, &window, showOnce);
    }
    QTimer::singleShot(0, &delegate, &AppDelegate::didFinishLaunching);
    return m_application.exec();
}

} // namespace pelmora
