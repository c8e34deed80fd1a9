/*
 * Every step adds its text to the one `calls` list, so a test can check both which steps ran and
 * their order; the coroutines then finish without suspending.
 */
#include "FakeAccountStartup.h"

namespace pelmora::test {

QCoro::Task<void> FakeAccountStartup::restore()
{
    calls.append(QStringLiteral("restore"));
    co_return;
}

QCoro::Task<void> FakeAccountStartup::resumeAccount()
{
    calls.append(QStringLiteral("resumeAccount"));
    co_return;
}

QCoro::Task<void> FakeAccountStartup::resumeAnonymousCloudSaving(bool replacingExpired)
{
    // The argument is part of the text, so a call with true is told apart from one with false.
    calls.append(QStringLiteral("resumeAnonymousCloudSaving(%1)").arg(replacingExpired ? "true" : "false"));
    co_return;
}

void FakeAccountStartup::scheduleSync(std::chrono::milliseconds after)
{
    calls.append(QStringLiteral("scheduleSync(%1)").arg(after.count()));
}

QCoro::Task<void> FakeAccountStartup::refreshCloudIdentity()
{
    calls.append(QStringLiteral("refreshCloudIdentity"));
    co_return;
}

} // namespace pelmora::test
