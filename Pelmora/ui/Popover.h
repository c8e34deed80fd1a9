#pragma once

#include <QFrame>
#include <QPointer>

namespace pelmora {

class KeyboardFocusVisibility;

// A popover: a popup window on the theme's panel colour with a distinct edge, shown under the control it
// belongs to and kept inside the screen's free area, also when its content grows while it is open. It
// asks for the window type of a drop-down menu, which compositors give a shadow. Being a window of its own, it has its
// own keyboard-focus scope (rings after Tab, none after a click), and it takes the application's language for dates and
// numbers inside. A click outside or Escape closes it, as for any Qt popup.
class Popover : public QFrame {
    Q_OBJECT
public:
    // Between the anchor and the popover.
    static constexpr int anchorGap = 6;

    // `anchor` is the control it opens from; its window's appearance is the popover's.
    explicit Popover(QWidget* anchor);

    QWidget* anchor() const { return m_anchor; }
    KeyboardFocusVisibility* focusVisibility() const { return m_focusVisibility; }

    // Shows the popover under its anchor (above it where the screen has no room below).
    void popup();

    // The edge around the panel: the theme's border taken a quarter of the way towards the ink, so that
    // the popover stands apart from a surface of its own colour in either appearance.
    static QColor edgeColor(const QWidget* widget);

    // Where a popover of `size` goes for an anchor at `anchor` (both in screen coordinates) on a screen
    // whose free area is `available`: centred under the anchor, else over it, moved sideways and, if it must,
    // up or down to stay inside.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& available, int gap = anchorGap);

signals:
    // The popover closed, whatever closed it.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QPointer<QWidget> m_anchor;
    KeyboardFocusVisibility* m_focusVisibility = nullptr;
};

} // namespace pelmora
