/*
 * Gives a planner what it needs to animate a top-level window's width: measurements, a clock, a
 * timer and a way to resize. A new request or a show event queues one applyWidth, timer steps go
 * to tick, and the window's resize events go to windowResized. What the planner presents is stored
 * and sent on as widthsChanged. The port speaks in frame widths, while Qt's resize and size limits
 * use client widths, so the methods add or subtract the decoration.
 */
#include "window/DrawerWindowExpansion.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>

namespace pelmora {

namespace {

constexpr int timerIntervalMs = 16;

} // namespace

DrawerWindowExpansion::DrawerWindowExpansion(QWidget* window, Preferences* preferences, QObject* parent)
    : QObject(parent), m_window(window), m_planner(*this, preferences, [this] { return seconds(); })
{
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(timerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &DrawerWindowExpansion::tickNow);
    m_planner.timerChanged = [this](bool running) {
        if (running)
            m_timer.start();
        else
            m_timer.stop();
    };
    // The pair is stored before the signal, so a slot that reads presentedWidth() or mainWidth()
    // finds the values it was passed.
    m_planner.present = [this](double drawer, double main) {
        m_presentedWidth = drawer;
        m_mainWidth = main;
        emit widthsChanged(drawer, main);
    };
    if (m_window)
        m_window->installEventFilter(this);
    // Comes after both callbacks are set, so that nothing the planner reports from here on is
    // lost.
    m_planner.attachWindow();
    scheduleUpdate();
}

DrawerWindowExpansion::~DrawerWindowExpansion()
{
    // The callbacks go first, so that stop() cannot emit widthsChanged from an object that is
    // being destroyed. m_timer is declared after m_planner and so is destroyed before it; a
    // callback left in place could reach a dead timer.
    m_planner.timerChanged = nullptr;
    m_planner.present = nullptr;
    m_planner.stop();
    if (m_window)
        m_window->removeEventFilter(this);
}

void DrawerWindowExpansion::setTimeSource(std::function<double()> now)
{
    m_now = std::move(now);
}

double DrawerWindowExpansion::seconds() const
{
    // Without a set time source this is the time since construction: 1,500,000,000 ns gives 1.5.
    return m_now ? m_now() : double(m_clock.nsecsElapsed()) / 1e9;
}

void DrawerWindowExpansion::tickNow()
{
    m_planner.tick();
}

void DrawerWindowExpansion::setRequest(double width, bool reduceMotion)
{
    if (m_planner.setRequest(width, reduceMotion))
        scheduleUpdate();
}

void DrawerWindowExpansion::scheduleUpdate()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Queued with this object as context, so Qt drops the call if the object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the width is applied, so a request made during applyWidth queues a
            // new update instead of being swallowed.
            m_scheduled = false;
            m_planner.applyWidth();
        },
        Qt::QueuedConnection);
}

bool DrawerWindowExpansion::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Resize:
            m_planner.windowResized();
            break;
        case QEvent::Show:
            // The first update may have come before the window had a screen.
            scheduleUpdate();
            break;
        default:
            break;
        }
    }
    // The window still gets its events; the filter only watches them.
    return QObject::eventFilter(watched, event);
}

bool DrawerWindowExpansion::hasWindow() const
{
    return m_window && m_window->isWindow();
}

bool DrawerWindowExpansion::hasScreen() const
{
    return hasWindow() && m_window->isVisible() && m_window->screen();
}

bool DrawerWindowExpansion::positionsKnown() const
{
    // Wayland keeps window positions from clients.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

double DrawerWindowExpansion::decorationWidth() const
{
    // The window must still exist here and in the other geometry methods, which hasWindow() tells.
    // A frame of 1010 around a client width of 1000 gives 10.
    return m_window->frameGeometry().width() - m_window->width();
}

QRectF DrawerWindowExpansion::frame() const
{
    QRectF frame = m_window->frameGeometry();
    // Without known positions the room to the right is the available width minus the frame width: the
    // window counts as standing at the left edge of the available area.
    if (!positionsKnown())
        frame.moveLeft(visibleArea().left());
    return frame;
}

double DrawerWindowExpansion::clientWidth(double frameWidth) const
{
    return frameWidth - decorationWidth();
}

double DrawerWindowExpansion::minimumWidth() const
{
    // The larger of the window's own minimum and what its layout needs.
    const int layoutMinimum = m_window->layout() ? m_window->layout()->minimumSize().width() : 0;
    // With a window minimum of 600, a layout minimum of 640 and a decoration of 10, the result is
    // 650.
    return std::max(m_window->minimumWidth(), layoutMinimum) + decorationWidth();
}

double DrawerWindowExpansion::maximumWidth() const
{
    return double(m_window->maximumWidth()) + decorationWidth();
}

QRectF DrawerWindowExpansion::visibleArea() const
{
    QScreen* screen = m_window->screen();
    return screen ? QRectF(screen->availableGeometry()) : QRectF();
}

bool DrawerWindowExpansion::isFullScreen() const
{
    return m_window->isFullScreen();
}

bool DrawerWindowExpansion::isZoomed() const
{
    return m_window->isMaximized();
}

bool DrawerWindowExpansion::inLiveResize() const
{
    // X11 does not say when the user drags an edge: a resize during our own 0.22 s motion counts as ours.
    return false;
}

double DrawerWindowExpansion::devicePixelRatio() const
{
    return m_window->devicePixelRatioF();
}

void DrawerWindowExpansion::setFrame(const QRectF& frame)
{
    const QRect current = m_window->frameGeometry();
    const int width = int(std::lround(frame.width() - decorationWidth()));
    const int x = int(std::lround(frame.left()));
    // Without known positions the left edge from frame() is an assumed one, so it must not be
    // turned into a move. Only the left edge and the width are taken from the given frame; top and
    // height stay as they are.
    if (positionsKnown() && x != current.left())
        m_window->move(x, current.top());
    if (width != m_window->width())
        m_window->resize(width, m_window->height());
}

} // namespace pelmora
