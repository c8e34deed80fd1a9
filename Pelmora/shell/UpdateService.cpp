/*
 * Owns the updater and answers its delegate calls. The constructor goes from bundle to
 * configuration to updater and leaves the updater null if either of the first two steps stops it;
 * checkForUpdates() then shows an alert instead of checking. When an update is ready,
 * shouldPostponeRelaunch() starts the install coroutine, which awaits the gate and then either
 * calls the updater's handler or tells the user why nothing was installed. The steps are logged
 * under one module name.
 */
#include "shell/UpdateService.h"

#include "log/AppLog.h"
#include "platform/Dialogs.h"
#include "platform/L10n.h"

#include <QApplication>
#include <QWidget>

namespace pelmora {

namespace {
const QString module = QStringLiteral("update");
}

// When updates are off this returns before anything is read or logged, so configuration() is empty
// just as it is for a bad configuration; the "unconfigured" event tells the two cases apart.
UpdateService::UpdateService(bool enabled, const BundleInfo& bundle, UpdaterFactory factory, Options options,
                             QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    if (!enabled)
        return;
    m_configuration = UpdateConfiguration::fromInfo(bundle);
    if (!m_configuration) {
        record(QStringLiteral("unconfigured"), veltrum::LogLevel::info);
        return;
    }
    m_updater = factory(*m_configuration, bundle, *this);
    // The current value first, then every change.
    setCanCheckForUpdates(m_updater->canCheckForUpdates());
    connect(m_updater.get(), &Updater::canCheckForUpdatesChanged, this, &UpdateService::setCanCheckForUpdates);
    // Started last, so that the flag is mirrored and its changes are connected before the
    // updater's own work begins.
    m_updater->start();
    record(QStringLiteral("configured"), veltrum::LogLevel::info);
}

UpdateService::~UpdateService() = default;

// Signals real changes only. The flag begins as true and nothing else sets it, so without an
// updater the command stays available and leads to the alert.
void UpdateService::setCanCheckForUpdates(bool value)
{
    if (m_canCheckForUpdates == value)
        return;
    m_canCheckForUpdates = value;
    emit canCheckForUpdatesChanged(value);
}

void UpdateService::record(const QString& event, const QString& level)
{
    veltrum::AppLog& log = m_options.log ? *m_options.log : veltrum::AppLog::shared();
    log.record(module, event, level);
}

void UpdateService::activate()
{
    if (m_options.activate) {
        m_options.activate();
        return;
    }
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            // Dialogs, tool windows and popups have other window types and are passed over.
            if (candidate->isVisible() && candidate->windowType() == Qt::Window) {
                window = candidate;
                break;
            }
        }
    }
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

// The alert's task is not awaited: a QCoro coroutine starts at once and carries on after its task
// object is dropped.
void UpdateService::checkForUpdates()
{
    if (m_updater) {
        record(QStringLiteral("check_requested"), veltrum::LogLevel::info);
        m_updater->checkForUpdates();
        return;
    }
    presentUnconfigured();
}

namespace {

// Built outside the coroutines: g++ 12 cannot keep braced temporaries alive across a co_await.
Alert closeAlert(AlertStyle style, const QString& message, const QString& informative)
{
    Alert alert;
    alert.style = style;
    alert.message = message;
    alert.informativeText = informative;
    alert.buttons = QStringList{L10n::tr(QStringLiteral("Close"))};
    // The single button has index 0, so Return and Escape both close the alert.
    alert.returnButton = 0;
    alert.escapeButton = 0;
    return alert;
}

} // namespace

QCoro::Task<void> UpdateService::presentUnconfigured()
{
    activate();
    const Alert alert = closeAlert(
        AlertStyle::informational, L10n::tr(QStringLiteral("Updates aren't available in this build")),
        L10n::tr(QStringLiteral("This copy of Pelmora was built without an update service, so it never checks for "
                                "updates.")));
    co_await Dialogs::standard().alert(alert);
}

QCoro::Task<void> UpdateService::presentInstallBlocked()
{
    activate();
    const Alert alert = closeAlert(
        AlertStyle::warning,
        L10n::tr(QStringLiteral("Pelmora couldn't save your work, so the update wasn't installed")),
        L10n::tr(QStringLiteral("Your current version keeps running and nothing was replaced. Make sure your work can "
                                "be saved, then try the update again.")));
    co_await Dialogs::standard().alert(alert);
}

bool UpdateService::shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> handler)
{
    Q_UNUSED(item);
    record(QStringLiteral("install_requested"), veltrum::LogLevel::info);
    // The gate as set now; the updater gets its answer at once and waits for the handler.
    install(this, m_prepareForInstall, std::move(handler));
    return true;
}

// Static, with its arguments held by value in the coroutine, because the service may be destroyed
// while the gate is awaited. The gate is a copy too, so setting another one meanwhile does not
// affect this install.
QCoro::Task<void> UpdateService::install(QPointer<UpdateService> self, InstallGate gate, std::function<void()> handler)
{
    // With no gate set, the install goes ahead.
    bool allowed = true;
    if (gate) {
        try {
            allowed = co_await gate();
        } catch (...) {
            // A gate that fails has not shown that the work is safe.
            allowed = false;
        }
    }
    // With the service gone the handler is never called, so the running version stays.
    if (!self)
        co_return;
    if (allowed) {
        self->record(QStringLiteral("install_prepared"), veltrum::LogLevel::info);
        handler();
        co_return;
    }
    self->record(QStringLiteral("install_blocked"), veltrum::LogLevel::warn);
    co_await self->presentInstallBlocked();
}

void UpdateService::willRelaunch()
{
    record(QStringLiteral("relaunching"), veltrum::LogLevel::info);
}

// Both the domain and the code must match for a normal end: 1001 in the updater's domain is logged
// as "check_finished", while 1002 there, or 1001 in another domain, is logged as "aborted" with a
// warning.
void UpdateService::didAbort(const UpdateAbort& abort)
{
    const bool normalEnd = abort.domain == Updater::errorDomain &&
                           (abort.code == Updater::noUpdateError || abort.code == Updater::installationCanceledError);
    if (normalEnd)
        record(QStringLiteral("check_finished"), veltrum::LogLevel::info);
    else
        record(QStringLiteral("aborted"), veltrum::LogLevel::warn);
}

} // namespace pelmora
