#pragma once

#include "shell/UpdateConfiguration.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace pelmora {

// An update the updater is ready to install.
struct UpdateItem {
    QString version;
    QString displayVersion;
    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

// Why a check or an installation ended early.
struct UpdateAbort {
    QString domain;
    int code = 0;
    QString reason;
};

// What an updater tells its owner. Called on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // The updater is ready to install and relaunch. Answering true makes it wait until `install` is called;
    // if that never happens, the running version stays.
    virtual bool shouldPostponeRelaunch(const UpdateItem& item, std::function<void()> install) = 0;
    virtual void willRelaunch() = 0;
    virtual void didAbort(const UpdateAbort& abort) = 0;
};

// The program's updater: checks a feed and shows its own messages about what it found.
class Updater : public QObject {
    Q_OBJECT
public:
    // The error domain and codes that mean a check ended normally.
    static inline const QString errorDomain = QStringLiteral("SUSparkleErrorDomain");
    static constexpr int noUpdateError = 1001;
    static constexpr int installationCanceledError = 4007;
    // Failures of our own feed check, in the same domain.
    static constexpr int feedReadError = 1000;
    static constexpr int feedUnavailableError = 1002;
    static constexpr int noReleasePageError = 1004;

    using QObject::QObject;

    // False while a check runs.
    virtual bool canCheckForUpdates() const = 0;
    // Begins the updater's own work (scheduled checks, if it has any).
    virtual void start() = 0;
    // A check the user asked for, with its messages.
    virtual void checkForUpdates() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
};

// Makes the updater of a configured build.
using UpdaterFactory =
    std::function<std::unique_ptr<Updater>(const UpdateConfiguration&, const BundleInfo&, UpdaterDelegate&)>;

} // namespace pelmora
