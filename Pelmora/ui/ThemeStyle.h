#pragma once

#include <QProxyStyle>

namespace pelmora {

// The application's style: Fusion, which draws with the palette and so follows every switch of appearance,
// minus the focus frame of controls that draw the theme's own focus ring. Scroll bars are drawn as a slim
// rounded handle in the palette's muted ink over the content's own background, without arrow buttons.
class ThemeStyle : public QProxyStyle {
    Q_OBJECT
public:
    ThemeStyle();

    // Marks a control whose focus the theme draws; the style then paints it as if it had no focus.
    static void setDrawsOwnFocus(QWidget* control, bool ownFocus);
    static bool drawsOwnFocus(const QWidget* control);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

} // namespace pelmora
