/*
 * Records what each run was asked for; the snapshot run ends at once, while the probe suspends
 * until finish() resumes it.
 */
#include "FakeHarnessRuns.h"

namespace pelmora::test {

namespace {

struct Suspend {
    std::optional<std::coroutine_handle<>>* slot;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { *slot = handle; }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<bool> FakeSimpleLoadProbe::runSimpleLoadProbe(QString probeMode, QString result, double probeSeconds)
{
    mode = std::move(probeMode);
    resultPath = std::move(result);
    seconds = probeSeconds;
    running = true;
    co_await Suspend{&m_waiting};
    running = false;
    // Read after the resume, so a test may still change `ends` while the probe is running.
    co_return ends;
}

void FakeSimpleLoadProbe::finish()
{
    // The slot is emptied before resuming, so a second finish() does nothing.
    if (const auto handle = std::exchange(m_waiting, std::nullopt))
        handle->resume();
}

QCoro::Task<void> FakeSnapshotRenderer::renderDiagnosticSnapshots(QString folder)
{
    folders.append(std::move(folder));
    co_return;
}

} // namespace pelmora::test
