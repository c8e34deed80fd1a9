#pragma once

#include "ui/ThemeColor.h"

#include <QWidget>

namespace pelmora {

// A decorative symbol of the icon set in a theme colour, redrawn in the colour of the current appearance.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(QString symbol, int pixelSize, ThemeColor color, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    const ThemeColor& color() const { return m_color; }

    QSize sizeHint() const override { return QSize(m_pixelSize, m_pixelSize); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_pixelSize;
    ThemeColor m_color;
};

} // namespace pelmora
