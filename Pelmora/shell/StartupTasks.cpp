/*
 * Loads the state and runs the account steps in a fixed order, ending in a periodic refresh loop.
 * start() launches the coroutines and cancel() stops the loop through the token. The coroutines
 * are static and hold their own copies of what they need, so they do not touch this object after a
 * suspension. Only the loop looks at the token; the steps before it check just that the state
 * still exists.
 */
#include "shell/StartupTasks.h"

#include "state/AppState.h"

#include <QGuiApplication>

namespace pelmora {

using veltrum::CancelledError;
using veltrum::CancelToken;

StartupTasks::StartupTasks(std::function<AppState&()> state, std::shared_ptr<AccountStartup> account, Options options,
                           QObject* parent)
    : QObject(parent), m_state(std::move(state)), m_account(std::move(account)), m_options(std::move(options))
{
    if (!m_options.timers)
        m_options.timers = veltrum::TimerSource::system();
    if (!m_options.isApplicationActive)
        m_options.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
}

StartupTasks::~StartupTasks()
{
    cancel();
}

void StartupTasks::start()
{
    // Without this, a second start() would leave the earlier refresh loop running beside the new
    // one.
    cancel();
    if (m_options.checkMode)
        return;
    const CancelToken token;
    m_token = token;
    const QPointer<AppState> state(&m_state());
    load(state);
    if (m_options.fixture)
        return;
    ++m_accountStartups;
    accountStartup(state, m_account, token, m_options.timers, m_options.isApplicationActive);
}

void StartupTasks::cancel()
{
    if (m_token) {
        m_token->cancel();
        m_token.reset();
    }
}

void StartupTasks::applicationBecameActive()
{
    if (m_options.checkMode || m_options.fixture || !m_account)
        return;
    refresh(m_account);
}

QCoro::Task<void> StartupTasks::load(QPointer<AppState> state)
{
    if (state)
        co_await state->load(false);
}

QCoro::Task<void> StartupTasks::refresh(std::shared_ptr<AccountStartup> account)
{
    co_await account->refreshCloudIdentity();
}

QCoro::Task<void> StartupTasks::accountStartup(QPointer<AppState> state, std::shared_ptr<AccountStartup> account,
                                               CancelToken token, std::shared_ptr<veltrum::TimerSource> timers,
                                               std::function<bool()> isActive)
{
    if (!state)
        co_return;
    co_await state->load(false);
    // The state may be destroyed during any suspension, so it is checked again after each
    // co_await; the shared pointer keeps the account alive.
    if (!state || !account)
        co_return;
    co_await account->restore();
    if (!state)
        co_return;
    co_await account->resumeAccount();
    if (!state)
        co_return;
    co_await account->resumeAnonymousCloudSaving(false);
    if (!state)
        co_return;
    account->scheduleSync(std::chrono::milliseconds(0));
    while (!token.isCancelled()) {
        try {
            // Sleeping comes first, so the loop's first refresh is due 60 s after the start-up
            // steps. Cancelling during the sleep arrives as CancelledError.
            co_await veltrum::sleepFor(refreshIntervalMs, token, timers);
        } catch (const CancelledError&) {
            co_return;
        }
        if (!state)
            co_return;
        // While inactive, a round is skipped but the loop goes on.
        if (isActive())
            co_await account->refreshCloudIdentity();
        if (!state)
            co_return;
    }
}

} // namespace pelmora
