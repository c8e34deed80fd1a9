#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace pelmora {

// The note's placement rules are worked out with the origin at the lower left and y growing upwards, the
// way its corners and edges are described (its "lower-left corner", "keeps its top edge"). This converts
// between that system and Qt's global coordinates (origin at the top left, y downwards); `flipHeight` is the
// Qt y that becomes 0, the bottom of the primary screen. A rectangle keeps its size; only y changes.
class BottomUpSpace {
public:
    explicit BottomUpSpace(double flipHeight) : m_flipHeight(flipHeight) {}
    // The primary screen's bottom edge; 0 without a screen.
    static BottomUpSpace ofPrimaryScreen();

    double flipHeight() const { return m_flipHeight; }
    QRectF fromQt(const QRectF& rect) const;
    QRectF toQt(const QRectF& rect) const;
    QPointF fromQt(const QPointF& point) const;
    QPointF toQt(const QPointF& point) const;

private:
    double m_flipHeight;
};

// Every rule below takes and answers bottom-up rectangles and points.
namespace SimpleWindowGeometry {

inline constexpr double panelWidth = 288;
inline constexpr double initialPanelHeight = 201;
inline constexpr double minimumPanelHeight = 44;
// The height limit when the panel has no screen.
inline constexpr double heightWithoutScreen = 600;
// How far inside the visible frame the load probe puts the panel.
inline constexpr double probeInset = 24;

// Where a new panel goes: on the main window's lower-left corner, or without a main window centred
// horizontally with its bottom at the frame's middle; then clamped into the visible frame, the right and top
// edges last so that a frame narrower or lower than the panel keeps it flush with them.
QPointF firstOrigin(const std::optional<QRectF>& mainWindowFrame, const QRectF& visibleFrame);

// The panel height for a reported content height: at least 44, at most the screen's visible height (600
// without a screen); the screen wins over the floor.
double panelHeight(double reported, std::optional<double> visibleHeight);

// The panel's frame at a new height, its top edge kept; never below the bottom of the visible frame, where
// its top moves up instead. The width is always the panel's own.
QRectF resizedFrame(const QRectF& current, double height, const std::optional<QRectF>& visibleFrame);

// The load probe's origin: the inset frame's top-right corner, else its bottom-left corner, the first
// whose panel rectangle does not hold the pointer; none when both do (the panel stays where it is).
std::optional<QPointF> probeOrigin(const QRectF& visibleFrame, const QSizeF& panelSize, const QPointF& pointer);

} // namespace SimpleWindowGeometry

} // namespace pelmora
