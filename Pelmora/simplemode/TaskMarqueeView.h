#pragma once

#include "simplemode/MarqueeTask.h"
#include "support/Async.h"
#include "support/Clock.h"
#include "ui/ThemeColor.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QStaticText>
#include <QWidget>
#include <memory>

class QWindow;

namespace pelmora {

class SystemSleep;

// The collapsed note's one line: today's queued titles, one at a time. Each title stands still for 2.6 s, then
// the line scrolls up by its own height in 0.4 s (ease in and out) while the next title comes in from below; a
// step is 3 s. Two pre-laid-out lines are painted at the track's offset, which is worked out from the clock at
// paint time; frames are asked for only while a scroll runs, so the dwell costs nothing.
//
// The marquee plays only while someone can see it: the widget and its ancestors shown, its window shown, not
// minimised and exposed, the owner not pausing it, the computer and its screens awake. Otherwise no timer is
// armed and nothing repaints; the scroll freezes where it was and, on resuming, finishes in the time that was
// left. Any rebuild (titles, colour, reduced motion, size, appearance) starts the step afresh, at rest.
//
// Time and sleep come from outside so that tests run in virtual time. Main thread only.
class TaskMarqueeView : public QWidget {
    Q_OBJECT
public:
    static constexpr double dwellDuration = 2.6;
    static constexpr double transitionDuration = 0.4;
    static constexpr double stepDuration = dwellDuration + transitionDuration;
    static constexpr int lineHeight = 18;
    static constexpr int fontPixelSize = 13;
    static constexpr int frameIntervalMs = 16;

    struct Sources {
        std::shared_ptr<veltrum::Clock> clock = veltrum::Clock::system();
        std::shared_ptr<veltrum::TimerSource> timers = veltrum::TimerSource::system();
        // Null: the program's own listener.
        SystemSleep* sleep = nullptr;
    };

    explicit TaskMarqueeView(QWidget* parent = nullptr);
    explicit TaskMarqueeView(Sources sources, QWidget* parent = nullptr);
    ~TaskMarqueeView() override;

    // The owner's every update. Rebuilds (back to rest, a full step) only when the titles, the colour as
    // resolved for this widget's appearance or `reduceMotion` change; a change of `paused` alone pauses or
    // resumes. The title on show stays on show when it is still among the titles.
    void configure(const QList<MarqueeTask>& tasks, const ThemeColor& color, bool paused, bool reduceMotion);
    // Pauses or resumes without a rebuild, as configure() with only `paused` changed.
    void setPaused(bool paused);
    // Ends all activity for good: the owner is taking the widget down.
    void stop();

    // Playback, as the load probe and tests read it.
    const QList<MarqueeTask>& tasks() const { return m_tasks; }
    int index() const { return m_index; }
    // Seconds left in the current step; 0 when there is nothing to play.
    double remaining() const { return m_remaining; }
    // Monotonic seconds at which the current playing stretch began.
    double started() const { return m_started; }
    bool isPlaying() const { return m_isPlaying; }
    // Steps completed (title changes), not passes through the list.
    int completedCycles() const { return m_completedCycles; }
    bool paused() const { return m_paused; }
    bool reduceMotion() const { return m_reduceMotion; }
    bool isSleeping() const { return m_sleeping; }
    const ThemeColor& sourceColor() const { return m_sourceColor; }
    QColor color() const { return m_color; }
    // Whether everything that lets the marquee play holds now.
    bool mayPlay() const;

    // What is drawn at this moment: how far the track has moved up, in pixels, and the two lines'
    // rectangles in the widget's coordinates at that offset (the widget clips them to its bounds).
    double trackOffset() const;
    QRectF lineRect() const;
    QRectF nextLineRect() const;
    bool isNextLineShown() const { return m_nextShown; }
    // The two lines' texts as painted (line feeds as spaces, not yet cut to the width).
    QString lineText() const { return m_lineText; }
    QString nextLineText() const { return m_nextLineText; }

    // The title shown at `position`: the task's title, "All clear for today" without one, "Untitled" for an
    // empty title (blanks are a title).
    static QString displayTitle(const QList<MarqueeTask>& tasks, int position);
    // How far the track has moved `seconds` into a step of a line `height` high.
    static double offsetAt(double seconds, double height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void refreshPlayback();
    void resume();
    void pause();
    void advance();
    void scheduleFrame();
    void stopTimers();
    void followWindow();
    void followAppearance();
    double nowSeconds() const;
    // Seconds into the step the track is at this moment.
    double trackTime() const;

    Sources m_sources;
    QFont m_font;

    QList<MarqueeTask> m_tasks;
    int m_index = 0;
    ThemeColor m_sourceColor;
    QColor m_color;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_paused = false;
    bool m_reduceMotion = false;
    bool m_sleeping = false;
    QSize m_measuredSize{0, 0};

    // The step: time left, when playing began, and how far into the step the track was when last paused.
    double m_remaining = 0;
    double m_started = 0;
    double m_frozenTime = 0;
    bool m_isPlaying = false;
    int m_completedCycles = 0;
    bool m_stopped = false;

    veltrum::TimerSource::TimerId m_advanceTimer = 0;
    veltrum::TimerSource::TimerId m_frameTimer = 0;

    QString m_lineText;
    QString m_nextLineText;
    QStaticText m_line;
    QStaticText m_nextLine;
    bool m_nextShown = false;
    double m_paintedOffset = 0;

    QPointer<QWindow> m_window;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace pelmora
