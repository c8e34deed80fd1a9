#pragma once

#include "ui/ThemeColor.h"

#include <QWidget>

namespace pelmora {

// A symbol of the icon set in one theme colour, drawn anew in the window's current appearance (a pixmap
// made once would keep the colour of the appearance it was made in). Hidden from accessibility: the text
// beside it says what it means.
class SettingsSymbol : public QWidget {
    Q_OBJECT
public:
    SettingsSymbol(const QString& symbol, int pixelSize, ThemeColor color, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {m_pixelSize, m_pixelSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_pixelSize;
    ThemeColor m_color;
};

} // namespace pelmora
