#pragma once

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QSize>

class QPainter;

namespace pelmora {

class StyledButton;

// What a button style chose to draw for one button in its current state. Painting goes through it, and
// tests read it instead of comparing pixels of text.
struct ButtonLook {
    // The rounded shape behind the label; a transparent colour draws nothing.
    QColor fill;
    // The opacity the fill is drawn at (on top of the colour's own alpha).
    qreal fillOpacity = 1.0;
    // Drawn over the label in the same shape; a transparent colour draws nothing.
    QColor highlight;
    // A 1 px line inside the shape's edge; an invalid colour draws none.
    QColor border;
    // The label's colour, unless the button gives its label a colour of its own.
    QColor label;
    // The label's font (the button's own font with the style's weight and size).
    QFont font;
    qreal cornerRadius = 0;
    // The whole surface's opacity.
    qreal opacity = 1.0;

    bool showsFill() const { return fill.isValid() && fill.alpha() > 0 && fillOpacity > 0; }
    bool showsHighlight() const { return highlight.isValid() && highlight.alpha() > 0; }
};

// A look for StyledButton: a small painting class without widgets of its own, so that any view can give
// its buttons the application's looks. A style keeps no per-button state; the button tracks hover and
// pressed and hands them over when asked.
class ButtonStyle {
public:
    virtual ~ButtonStyle() = default;

    // The look for the button's current state (hovered, down, enabled).
    virtual ButtonLook look(const StyledButton& button) const = 0;
    // Space between the button's edges and its label.
    virtual QMarginsF labelMargins() const { return {}; }
    // The button's natural size for its label; the caller may frame it otherwise.
    virtual QSize sizeHint(const StyledButton& button) const;

    // Draws fill, label, highlight and border in that order, at the look's opacity.
    void paint(QPainter& painter, const StyledButton& button) const;
};

} // namespace pelmora
