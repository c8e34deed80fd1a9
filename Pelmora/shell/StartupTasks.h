#pragma once

#include "shell/AccountStartup.h"
#include "support/Async.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace pelmora {

class AppState;

struct StartupTasksOptions {
    // Nothing is loaded; no account step runs.
    bool checkMode = false;
    // A fixture run: the load runs, the account steps do not.
    bool fixture = false;
    std::shared_ptr<veltrum::TimerSource> timers = veltrum::TimerSource::system();
    // Whether the application is the active one; the refresh loop refreshes only then.
    std::function<bool()> isApplicationActive;
};

// The two tasks the main window carries while it is shown: one loads the state; the other waits for the
// load, runs the account start-up and then refreshes the account identity every 60 s while the application
// is active. Hiding the window cancels them; showing it again starts them anew (the load joins or skips).
// Becoming active refreshes the identity as well. Main thread only.
class StartupTasks : public QObject {
    Q_OBJECT
public:
    using Options = StartupTasksOptions;
    static constexpr qint64 refreshIntervalMs = 60'000;

    // `state` gives the state, making it on first use. `account` may be empty: the account task then ends
    // after its load.
    StartupTasks(std::function<AppState&()> state, std::shared_ptr<AccountStartup> account, Options options,
                 QObject* parent = nullptr);
    ~StartupTasks() override;

    // The window was shown: starts both tasks with a fresh token.
    void start();
    // The window went away: cancels them.
    void cancel();
    // The application became active.
    void applicationBecameActive();

    // How many account start-ups began (tests).
    int accountStartups() const { return m_accountStartups; }

private:
    static QCoro::Task<void> load(QPointer<AppState> state);
    static QCoro::Task<void> accountStartup(QPointer<AppState> state, std::shared_ptr<AccountStartup> account,
                                            veltrum::CancelToken token, std::shared_ptr<veltrum::TimerSource> timers,
                                            std::function<bool()> isActive);
    static QCoro::Task<void> refresh(std::shared_ptr<AccountStartup> account);

    std::function<AppState&()> m_state;
    std::shared_ptr<AccountStartup> m_account;
    Options m_options;
    std::optional<veltrum::CancelToken> m_token;
    int m_accountStartups = 0;
};

} // namespace pelmora
