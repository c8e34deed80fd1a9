#pragma once

#include "platform/BundleInfo.h"
#include "shell/FeedUpdater.h"
#include "shell/UpdateConfiguration.h"
#include "shell/Updater.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace veltrum {
class AppLog;
}

namespace pelmora {

struct UpdateServiceOptions {
    // Receives the "update" events; AppLog::shared() when none.
    veltrum::AppLog* log = nullptr;
    // Brings the application forward before an alert; by default the active or first visible window is
    // raised.
    std::function<void()> activate;
};

// Connects the application to its updater: decides whether updates are on for this build, validates the
// configuration, creates and starts the updater only when both hold, mirrors its can-check flag for the
// "Check for Updates…" command, and holds the install gate that keeps an update from replacing the program
// while work is unsaved. Main thread only.
class UpdateService : public QObject, public UpdaterDelegate {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    using Options = UpdateServiceOptions;
    // Answers whether installing may go on; awaited when an install is requested.
    using InstallGate = std::function<QCoro::Task<bool>()>;

    UpdateService(bool enabled, const BundleInfo& bundle, UpdaterFactory factory = FeedUpdater::factory(),
                  Options options = {}, QObject* parent = nullptr);
    ~UpdateService() override;

    const std::optional<UpdateConfiguration>& configuration() const { return m_configuration; }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    // Present only when updates are on and configured.
    Updater* updater() const { return m_updater.get(); }

    const InstallGate& prepareForInstall() const { return m_prepareForInstall; }
    void setPrepareForInstall(InstallGate gate) { m_prepareForInstall = std::move(gate); }

    // The "Check for Updates…" command.
    void checkForUpdates();
    QCoro::Task<void> presentUnconfigured();
    QCoro::Task<void> presentInstallBlocked();

    // UpdaterDelegate
    bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> install) override;
    void willRelaunch() override;
    void didAbort(const UpdateAbort& abort) override;

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void setCanCheckForUpdates(bool value);
    void record(const QString& event, const QString& level);
    void activate();
    static QCoro::Task<void> install(QPointer<UpdateService> self, InstallGate gate, std::function<void()> handler);

    std::optional<UpdateConfiguration> m_configuration;
    bool m_canCheckForUpdates = true;
    InstallGate m_prepareForInstall;
    std::unique_ptr<Updater> m_updater;
    Options m_options;
};

} // namespace pelmora
