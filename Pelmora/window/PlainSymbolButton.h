#pragma once

#include "ui/ThemeColor.h"

#include <QAbstractButton>

namespace pelmora {

// A symbol with no chrome of its own, in a fixed square that is clickable as a whole; dimmed while pressed.
// Takes keyboard focus with the theme's ring.
class PlainSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal pressedOpacity = 0.6;

    PlainSymbolButton(QString symbol, int frameSide, int symbolSize, ThemeColor color, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    const ThemeColor& color() const { return m_color; }

    QSize sizeHint() const override { return QSize(m_frameSide, m_frameSide); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_frameSide;
    int m_symbolSize;
    ThemeColor m_color;
};

} // namespace pelmora
