#pragma once

#include "ui/KeyboardFocusVisibility.h"

#include <QFocusFrame>
#include <QPointer>

namespace pelmora {

// The theme's focus ring on one control, in place of the style's own focus frame: a rounded rectangle
// 2 px inside the control's bounds, stroked 2 px wide along its inside edge in `Theme::accentInk`. It is
// shown while the control has focus, is enabled, and the keyboard-focus scope it sits in is visible;
// outside every scope, never. It lies over the control without taking mouse events, and as a focus frame
// it stays out of the accessibility tree.
class ThemeButtonFocus : public QFocusFrame {
    Q_OBJECT
public:
    ThemeButtonFocus(QWidget* control, qreal cornerRadius);

    QWidget* control() const { return m_control; }
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    // Whether the ring is drawn now.
    bool isShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<QWidget> m_control;
    qreal m_cornerRadius;
    KeyboardFocusScopeWatch m_scope;
    bool m_shouldShow = false;
};

// Gives a control the theme's focus ring (a second call only changes the radius).
ThemeButtonFocus* themeButtonFocus(QWidget* control, qreal cornerRadius);

} // namespace pelmora
