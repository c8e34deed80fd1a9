#pragma once

#include <QCoroTask>
#include <QString>

namespace pelmora {

// The simple-mode load probe of a harness run. The delegate starts it only on a fixture with a valid mode
// and a result path; while it runs, quitting is immediate, and the process ends when its task answers true.
class SimpleLoadProbe {
public:
    virtual ~SimpleLoadProbe() = default;

    // Shows the simple-mode panel in `mode` ("expanded", "marquee", "static" or "hidden") for `seconds`
    // (at least 1), then writes its status JSON to `resultPath` + ".ready" and then to `resultPath`.
    // Answers whether the process should end now: false when there was nothing to measure (no fixture, or
    // no panel after entering simple mode), and the program then goes on running.
    virtual QCoro::Task<bool> runSimpleLoadProbe(QString mode, QString resultPath, double seconds) = 0;
};

} // namespace pelmora
