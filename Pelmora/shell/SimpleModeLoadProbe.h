#pragma once

#include "shell/SimpleLoadProbe.h"
#include "support/Async.h"
#include "support/Clock.h"
#include "support/Json.h"

#include <QByteArray>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

namespace pelmora {

class AppState;
class SimpleWindowController;
class TaskMarqueeView;

// The simple-mode load probe: loads the fixture, enters simple mode, puts the note into the mode asked for,
// writes its status to the ready file, keeps running (sampling the marquee every 20 ms with
// "--verify-marquee-motion"), writes the status again to the result file and asks for the end. A failure
// writes "Load probe: " and its description to standard error instead. Main thread only.
class SimpleModeLoadProbe final : public SimpleLoadProbe {
public:
    static constexpr qint64 settleMs = 1000;
    static constexpr qint64 placedMs = 250;
    static constexpr qint64 sampleIntervalMs = 20;

    struct Sources {
        std::shared_ptr<const veltrum::Clock> clock = veltrum::Clock::system();
        std::shared_ptr<veltrum::TimerSource> timers = veltrum::TimerSource::system();
        // The process arguments when empty.
        std::function<QStringList()> arguments;
        // The pointer's global position (QCursor::pos()) when empty.
        std::function<QPoint()> pointer;
        // The process's standard error when empty.
        std::function<void(const QByteArray&)> standardError;
    };

    SimpleModeLoadProbe(AppState& state, std::shared_ptr<SimpleWindowController> window);
    SimpleModeLoadProbe(AppState& state, std::shared_ptr<SimpleWindowController> window, Sources sources);

    QCoro::Task<bool> runSimpleLoadProbe(QString mode, QString resultPath, double seconds) override;

    // The first marquee in the widget's tree, depth first in child order; branches hidden below it are skipped.
    static TaskMarqueeView* marqueeIn(QWidget* widget);

    // What one motion sample finds: whether the track was in the middle of a scroll, and whether both titles
    // then showed more than 1 px inside the line.
    struct Sample {
        bool vertical = false;
        bool paired = false;
    };
    static Sample sample(const TaskMarqueeView& marquee);

private:
    struct Counters {
        int vertical = 0;
        int paired = 0;
    };
    veltrum::JSON status(const QString& mode, TaskMarqueeView* marquee, bool verify, const Counters& counters) const;
    void placePanel(QWidget& panel) const;
    QCoro::Task<void> wait(qint64 ms) const;

    QPointer<AppState> m_state;
    std::weak_ptr<SimpleWindowController> m_window;
    Sources m_sources;
};

} // namespace pelmora
