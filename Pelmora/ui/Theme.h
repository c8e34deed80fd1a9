#pragma once

#include "ui/ThemeColor.h"

#include <QPalette>

class QWidget;

namespace pelmora {

// The application's palette: a warm yellow accent on cream surfaces (light) or dark brown surfaces (dark).
// Custom widgets resolve these colours while painting (`Theme::ink().resolve(this)`); stock widgets follow
// the application palette, which install() rebuilds on every change of appearance. No colour goes into a
// style sheet: a style sheet would not follow a switch.
class Theme {
public:
    static const ThemeColor& accent();
    static const ThemeColor& onAccent();
    static const ThemeColor& accentInk();
    static const ThemeColor& sidebar();
    static const ThemeColor& panel();
    static const ThemeColor& window();
    static const ThemeColor& border();
    static const ThemeColor& track();
    static const ThemeColor& selection();
    static const ThemeColor& hover();
    static const ThemeColor& field();
    static const ThemeColor& ink();
    static const ThemeColor& ink2();
    static const ThemeColor& muted();
    static const ThemeColor& ring();
    static const ThemeColor& high();

    // A named adaptive colour from two "#RRGGBB" texts; a text that does not read as a hexadecimal number
    // after its first character gives the fallback grey.
    static ThemeColor adaptive(const QString& name, const QString& light, const QString& dark);

    // The palette stock widgets are given in each appearance.
    static QPalette palette(ColorScheme scheme);

    // Makes the application draw with the theme: a style without its own focus frames where the theme
    // draws rings, the palette of the current appearance, and a new palette (application-wide or for one
    // overridden window) whenever the appearance changes. Idempotent.
    static void install();

    // Gives a stock widget one colour role from the theme and keeps it in step with the appearance of
    // its window (for a label in a muted colour, say).
    static void setColor(QWidget* widget, QPalette::ColorRole role, const ThemeColor& color);
};

// The neutral grey that stands in for every colour text that cannot be read.
inline constexpr QRgb hexFallback = 0xFF6B7280;

// A colour text such as a project's colour: "#RRGGBB" or the six digits alone, upper or lower case.
// Anything else (a short form, a second "#", a wrong length, a sign other than "+" or a zero "-") gives
// the fallback grey.
QColor colorFromHex(const QString& text);

} // namespace pelmora
