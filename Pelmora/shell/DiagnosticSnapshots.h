#pragma once

#include "shell/SnapshotRenderer.h"
#include "state/AppState.h"
#include "support/Async.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <cstdio>
#include <memory>

namespace pelmora {

// Pictures of the main window for a test harness: with a fixture open, the content of the window titled
// `windowTitle` is drawn light and dark at 1180 x 760 and light at 860 x 760, each into "<variant>.png" with
// "<variant>-accessibility.txt" beside it (the selected task, then the widget tree with what accessibility
// clients see). The Upcoming list's first task is selected first.
//
// No such window: nothing is written or said. A folder that cannot be made or a file that cannot be
// written ends the run with "Snapshot failed: <reason>" on `err`, the window left in that variant. After the
// last variant the window follows the application's appearance again at 1180 x 760 and `out` gets
// "Diagnostic snapshots saved.". The program goes on running either way.
struct DiagnosticSnapshots {
    static constexpr int height = 760;
    static constexpr int wideWidth = 1180;
    static constexpr int narrowWidth = 860;
    // Time for the window to lay itself out and redraw after each change.
    static constexpr qint64 settleMs = 500;

    QString windowTitle;
    std::shared_ptr<veltrum::TimerSource> timers = veltrum::TimerSource::system();
    veltrum::CancelToken cancel;
    std::FILE* out = stdout;
    std::FILE* err = stderr;

    // "Pelmora", or "Pelmora Dev" in a development build.
    static QString mainWindowTitle();

    // Holds the state only through a guard: a state gone during a wait ends the run.
    static QCoro::Task<void> render(DiagnosticSnapshots snapshots, QPointer<AppState> state, QString folder);
};

// The program's renderer: the snapshots of the window with this build's title, on the system's timers.
class DiagnosticSnapshotRenderer : public SnapshotRenderer {
public:
    explicit DiagnosticSnapshotRenderer(AppState& state) : m_state(&state) {}
    QCoro::Task<void> renderDiagnosticSnapshots(QString folder) override;

private:
    QPointer<AppState> m_state;
};

} // namespace pelmora
