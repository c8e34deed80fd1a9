#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

namespace pelmora {

class Preferences;

// What the drawer's window widening needs of the top-level window. Widths and positions are logical
// pixels of the window frame (decorations included), the way the window manager sees the window.
class WindowPort {
public:
    virtual ~WindowPort() = default;
    virtual bool hasWindow() const = 0;
    virtual bool hasScreen() const = 0;
    virtual QRectF frame() const = 0;
    // The width of the window's content for a frame of this width.
    virtual double clientWidth(double frameWidth) const = 0;
    virtual double minimumWidth() const = 0;
    virtual double maximumWidth() const = 0;
    // The screen's area outside panels and docks.
    virtual QRectF visibleArea() const = 0;
    virtual bool isFullScreen() const = 0;
    // Maximised.
    virtual bool isZoomed() const = 0;
    // True while the user drags an edge, where the platform tells.
    virtual bool inLiveResize() const = 0;
    virtual double devicePixelRatio() const = 0;
    virtual void setFrame(const QRectF& frame) = 0;
};

// Grows the window to the right while the details drawer opens and gives back what it borrowed when the
// drawer closes, never more: every widening is kept as a band (from one drawer width to a larger one), and
// closing returns only the bands above the new width. Moves both widths together over 0.22 s on a
// smoothstep curve, or in one step under reduced motion. Remembers the window's width across launches.
//
// Pure logic over a WindowPort; the time source and the timer belong to the caller (DrawerWindowExpansion),
// which calls tick() while timerRunning() holds.
class DrawerExpansionPlanner {
public:
    struct Band {
        double lower = 0;
        double upper = 0;
        friend bool operator==(const Band&, const Band&) = default;
    };
    struct Layout {
        double drawerWidth = 0;
        QList<Band> borrowedBands;
    };
    struct Motion {
        double fromWindowWidth = 0;
        double toWindowWidth = 0;
        double fromDrawerWidth = 0;
        double toDrawerWidth = 0;
    };

    static constexpr double duration = 0.22;
    static constexpr double defaultBaseWidth = 1180;
    // A width change of this much or less that we did not cause is not the user's resize.
    static constexpr double userResizeThreshold = 0.5;

    // `preferences` absent (a fixture run, the check mode) switches restoring and remembering off.
    // `now` answers monotonic seconds.
    DrawerExpansionPlanner(WindowPort& port, Preferences* preferences, std::function<double()> now);

    // Receives (drawer width to draw, width left for the sidebar and the list). The second is a whole
    // number of logical pixels: widget geometry is integral, and the drawer column takes the rest of the
    // client width, so the columns always meet without a gap.
    std::function<void(double drawerWidth, double mainWidth)> present;
    // Starts or stops the caller's 60 Hz timer.
    std::function<void(bool running)> timerChanged;

    // Answers whether an update must be scheduled (a width or the motion setting changed).
    bool setRequest(double width, bool reduceMotion);
    // The view entered a window (again): it is tracked from now and restored at the next update.
    void attachWindow();
    // Leaving the window or tearing down: no timer, no motion.
    void stop();

    void applyWidth();
    void advance(double progress);
    // The window's size changed; tells our own changes from the user's.
    void windowResized();
    // One timer step.
    void tick();

    const Layout& layout() const { return m_layout; }
    double requestedWidth() const { return m_requestedWidth; }
    double presentedWidth() const { return m_presentedWidth; }
    bool isAnimating() const { return m_motion.has_value(); }
    bool timerRunning() const { return m_timerRunning; }
    bool isRestored() const { return m_restored; }
    // The content width of the window as last known (frame minus decorations).
    std::optional<double> trackedWindowWidth() const { return m_trackedWindowWidth; }

    // Larger of the minimum size and nothing else: the port already answers frame widths.
    double minimumWidth() const { return m_port.minimumWidth(); }
    static double baseWidth(const std::optional<double>& stored);
    // Whole logical pixels, halves away from zero.
    static double mainWidthFor(double clientWidth, double drawerWidth);

private:
    void restoreMainWidthIfNeeded();
    void rememberMainWidth();
    void report(const QRectF& frame);
    void setFrame(const QRectF& frame);
    bool isOwnWidth(double width);
    void setTimer(bool running);

    WindowPort& m_port;
    Preferences* m_preferences = nullptr;
    std::function<double()> m_now;
    bool m_restored = false;
    Layout m_layout;
    double m_requestedWidth = 0;
    double m_presentedWidth = 0;
    bool m_reduceMotion = false;
    double contentWidth() const;
    std::optional<double> m_trackedWindowWidth;
    bool m_applyingFrame = false;
    bool m_timerRunning = false;
    std::optional<Motion> m_motion;
    double m_startedAt = 0;
    // Content widths the window had or we asked it for, which the window manager may still announce (it
    // answers later, and a late answer must not pass for the user's resize), with when we asked. Oldest
    // first, bounded.
    struct AskedWidth {
        double contentWidth = 0;
        double at = 0;
    };
    QList<AskedWidth> m_askedWidths;
};

} // namespace pelmora
