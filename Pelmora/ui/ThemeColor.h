#pragma once

#include "ui/Appearance.h"

#include <QColor>
#include <QString>

class QWidget;

namespace pelmora {

// One colour of the palette: a light and a dark value, resolved when drawn, so that a switch of appearance
// needs no rebuilding of views. A fixed colour has the same value in both.
class ThemeColor {
public:
    ThemeColor() = default;
    ThemeColor(QString name, QColor light, QColor dark)
        : m_name(std::move(name)), m_light(std::move(light)), m_dark(std::move(dark))
    {
    }

    // "local.pelmora.<name>" for a named adaptive colour; empty for a fixed one.
    const QString& name() const { return m_name; }
    const QColor& light() const { return m_light; }
    const QColor& dark() const { return m_dark; }

    const QColor& resolve(ColorScheme scheme) const { return scheme == ColorScheme::dark ? m_dark : m_light; }
    // The value for the appearance the widget's window is drawn in.
    const QColor& resolve(const QWidget* widget) const { return resolve(Appearance::shared().schemeFor(widget)); }

    bool operator==(const ThemeColor&) const = default;

private:
    QString m_name;
    QColor m_light;
    QColor m_dark;
};

} // namespace pelmora
