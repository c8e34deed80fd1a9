#pragma once

#include "ui/ThemeColor.h"

#include <QFont>
#include <QLabel>

namespace pelmora {

// Plain text of the settings pages that wraps onto as many lines as it needs, with extra space between the
// lines, and is never cut: it asks its layout for the height its lines take at the width it is given. A
// label underneath, so that accessibility reads the whole text and L10n::setStaticText can set it.
class SettingsText : public QLabel {
    Q_OBJECT
public:
    SettingsText(QFont font, ThemeColor color, qreal lineSpacing, QWidget* parent = nullptr);

    const ThemeColor& color() const { return m_color; }
    void setColor(const ThemeColor& color);
    qreal lineSpacing() const { return m_lineSpacing; }
    // How many lines the text takes at a width.
    int lineCountAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor m_color;
    qreal m_lineSpacing;
};

} // namespace pelmora
