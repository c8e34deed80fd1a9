#pragma once

#include <QCoroTask>
#include <QString>

namespace pelmora {

// The simple-mode load probe of a harness run. The delegate starts it only on a fixture with a valid mode
// and a result path; while it runs, quitting is immediate, and the process ends when its task completes.
class SimpleLoadProbe {
public:
    virtual ~SimpleLoadProbe() = default;

    // Shows the simple-mode panel in `mode` ("expanded", "marquee", "static" or "hidden") for `seconds`
    // (at least 1), then writes its status JSON to `resultPath` + ".ready" and then to `resultPath`.
    virtual QCoro::Task<void> runSimpleLoadProbe(QString mode, QString resultPath, double seconds) = 0;
};

} // namespace pelmora
