#pragma once

#include "shell/SimpleLoadProbe.h"
#include "shell/SnapshotRenderer.h"

#include <QStringList>
#include <coroutine>
#include <optional>

namespace pelmora::test {

// A load probe that records its request and runs until the test finishes it, then answers `ends`.
class FakeSimpleLoadProbe final : public SimpleLoadProbe {
public:
    QCoro::Task<bool> runSimpleLoadProbe(QString mode, QString resultPath, double seconds) override;
    // Lets the probe's task complete.
    void finish();

    // Whether the finished probe asks for the end of the process.
    bool ends = true;

    QString mode;
    QString resultPath;
    double seconds = 0;
    bool running = false;

private:
    std::optional<std::coroutine_handle<>> m_waiting;
};

// A snapshot renderer that records the folders it was asked for and completes at once.
class FakeSnapshotRenderer final : public SnapshotRenderer {
public:
    QCoro::Task<void> renderDiagnosticSnapshots(QString folder) override;
    QStringList folders;
};

} // namespace pelmora::test
