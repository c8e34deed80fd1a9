/*
 * Plays a sync controller whose answers come from the test. open() and save() record the call,
 * copy their error and then await a future from hold(). That future is already finished unless
 * holding is on; otherwise its promise queues in m_held until release() finishes the oldest or
 * abandonHeld() fails them all.
 */
#include "FakeSpaceSync.h"

#include "support/Async.h"

#include <QCoroFuture>
#include <utility>

namespace pelmora::test {

using veltrum::TodoFile;

namespace {

// Waits for a held call's release; a fake that goes first answers with an error.
QCoro::Task<void> waitFor(QFuture<void> gate)
{
    co_await gate;
}

} // namespace

FakeSpaceSync::FakeSpaceSync() = default;

FakeSpaceSync::~FakeSpaceSync()
{
    abandonHeld();
}

void FakeSpaceSync::abandonHeld()
{
    for (const auto& promise : std::exchange(m_held, {})) {
        // The exception must be in place before finish(), which would otherwise complete the call
        // as a success.
        promise->setException(std::make_exception_ptr(veltrum::CancelledError()));
        promise->finish();
    }
}

QString FakeSpaceSync::label(const QDateTime& now) const
{
    m_labelTimes.append(now);
    return m_label;
}

void FakeSpaceSync::setGuestCloud(const veltrum::GuestCloudState& state)
{
    m_guestCloud = state;
    emit changed();
}

void FakeSpaceSync::setActiveKind(std::optional<veltrum::CloudIdentityKind> kind)
{
    m_activeKind = kind;
    emit changed();
}

void FakeSpaceSync::setPhase(SyncPhase phase)
{
    m_phase = phase;
    emit changed();
}

void FakeSpaceSync::setCanUseGuestCloud(bool canUse)
{
    m_canUseGuestCloud = canUse;
    emit changed();
}

void FakeSpaceSync::setLabel(const QString& label)
{
    m_label = label;
    emit changed();
}

void FakeSpaceSync::setBlocksEditsForGuestMigration(bool blocks)
{
    // Unlike the setters that emit changed(), this one stays silent when nothing changes.
    if (m_blocksEdits == blocks)
        return;
    m_blocksEdits = blocks;
    emit blocksEditsForGuestMigrationChanged();
}

QFuture<void> FakeSpaceSync::hold()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // m_held keeps the promise alive: a QPromise destroyed unfinished cancels its future.
    if (m_holding)
        m_held.append(promise);
    else
        promise->finish();
    return future;
}

void FakeSpaceSync::release()
{
    Q_ASSERT(!m_held.isEmpty());
    // Frees one call, so two held calls need two releases; setHolding(false) does not free those
    // already waiting.
    m_held.takeFirst()->finish();
}

QCoro::Task<std::optional<TodoFile>> FakeSpaceSync::open()
{
    ++m_openCalls;
    // Copies taken now: the test may change the answers while the call is held.
    const std::exception_ptr error = m_openError;
    const std::optional<TodoFile> answer = m_openAnswer;
    co_await waitFor(hold());
    if (error)
        std::rethrow_exception(error);
    co_return answer;
}

QCoro::Task<TodoFile> FakeSpaceSync::save(TodoFile file)
{
    // Listed before the wait, so held and failing saves count too.
    m_saves.append(file);
    const std::exception_ptr error = m_saveError;
    co_await waitFor(hold());
    if (error)
        std::rethrow_exception(error);
    // A failed save never gets here and leaves the view alone. m_viewAfterSave is read after the
    // wait, so it can still be set while the save is held.
    m_view = m_viewAfterSave.value_or(file);
    // A copy: QCoro's co_return moves from any non-const lvalue it is given, a member included.
    co_return TodoFile(m_view);
}

} // namespace pelmora::test
