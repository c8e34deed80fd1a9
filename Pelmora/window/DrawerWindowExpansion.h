#pragma once

#include "window/DrawerExpansionPlanner.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

class QWidget;

namespace pelmora {

class Preferences;

// Widens the main window while the details drawer opens and narrows it again when the drawer closes,
// over the top-level window of Qt: it watches the window's resizes, runs the 60 Hz animation timer and
// reports the two widths the main window lays its columns out with (widthsChanged).
//
// The window manager answers a resize later and may adjust it; the planner tells its late answers from the
// user's own resizes. Growing and shrinking use resize() only, so the left edge stays; the window moves
// only when a restored width would leave the screen on the right.
//
// `preferences` is null in a run with a fixture task file and in the check mode: the width is then neither
// restored nor remembered.
class DrawerWindowExpansion : public QObject, private WindowPort {
    Q_OBJECT
public:
    DrawerWindowExpansion(QWidget* window, Preferences* preferences, QObject* parent = nullptr);
    ~DrawerWindowExpansion() override;

    // The drawer width asked for (320 while details show, else 0). Several calls in one event-loop turn
    // lead to one update.
    void setRequest(double width, bool reduceMotion);

    double presentedWidth() const { return m_presentedWidth; }
    // Absent until the first report.
    std::optional<double> mainWidth() const { return m_mainWidth; }
    const DrawerExpansionPlanner& planner() const { return m_planner; }
    bool isTimerActive() const { return m_timer.isActive(); }

    // Tests: a clock of their own (monotonic seconds).
    void setTimeSource(std::function<double()> now);
    // Tests: runs one timer step now.
    void tickNow();

signals:
    void widthsChanged(double drawerWidth, double mainWidth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleUpdate();
    double seconds() const;

    // WindowPort
    bool hasWindow() const override;
    bool hasScreen() const override;
    QRectF frame() const override;
    double clientWidth(double frameWidth) const override;
    double minimumWidth() const override;
    double maximumWidth() const override;
    QRectF visibleArea() const override;
    bool isFullScreen() const override;
    bool isZoomed() const override;
    bool inLiveResize() const override;
    double devicePixelRatio() const override;
    void setFrame(const QRectF& frame) override;
    double decorationWidth() const;
    bool positionsKnown() const;

    QPointer<QWidget> m_window;
    QElapsedTimer m_clock;
    std::function<double()> m_now;
    DrawerExpansionPlanner m_planner;
    QTimer m_timer;
    bool m_scheduled = false;
    double m_presentedWidth = 0;
    std::optional<double> m_mainWidth;
};

} // namespace pelmora
