#pragma once

#include "shell/Updater.h"

#include <QList>
#include <functional>

namespace pelmora::test {

// An updater driven by the test: it counts what the service asks of it and lets the test fire every
// callback an updater makes. Its factory records the updater it made.
class FakeUpdater final : public Updater {
    Q_OBJECT
public:
    FakeUpdater(UpdateConfiguration configuration, UpdaterDelegate& delegate)
        : m_configuration(std::move(configuration)), m_delegate(delegate)
    {
    }

    bool canCheckForUpdates() const override { return m_canCheck; }
    void start() override { ++starts; }
    void checkForUpdates() override { ++checks; }

    // Changes the flag and tells the observers, also when it does not change (as an updater may).
    void setCanCheckForUpdates(bool value)
    {
        m_canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }
    // Asks to install; `installed` counts the calls of the install handler.
    bool requestInstall(UpdateItem item = {QStringLiteral("2"), QStringLiteral("2.0")})
    {
        return m_delegate.shouldPostponeRelaunch(item, [this] { ++installed; });
    }
    void relaunch() { m_delegate.willRelaunch(); }
    void abort(const QString& domain, int code) { m_delegate.didAbort(UpdateAbort{domain, code, {}}); }

    const UpdateConfiguration& configuration() const { return m_configuration; }

    int starts = 0;
    int checks = 0;
    int installed = 0;

    // A factory whose updaters start with `canCheck`; `made` (when given) receives each one.
    static UpdaterFactory factory(FakeUpdater** made = nullptr, bool canCheck = true);

private:
    UpdateConfiguration m_configuration;
    UpdaterDelegate& m_delegate;
    bool m_canCheck = true;
};

} // namespace pelmora::test
