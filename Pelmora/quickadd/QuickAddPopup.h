#pragma once

#include <QFrame>
#include <QRect>
#include <functional>

namespace pelmora {

// The popup that holds the quick-add form under the tray icon. Like any Qt popup it closes when the user
// clicks elsewhere; the owner learns of every closing and whether it was its own.
class QuickAddPopup : public QFrame {
public:
    QuickAddPopup();

    // The form shown now; the one before is deleted.
    void setForm(QWidget* form);
    QWidget* form() const { return m_form; }

    // Shows the popup under `anchor` (screen coordinates), or, for an empty anchor, at the top right of the
    // screen's free area.
    void popup(const QRect& anchor);
    // Hides the popup as its owner's own decision.
    void dismiss();

    // Where a popup of `size` goes for `anchor` on a screen whose free area is `available`.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& available);

    // Any closing; `dismissed` is true for dismiss(), false when the popup closed itself (a click outside).
    std::function<void(bool dismissed)> closed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* m_form = nullptr;
    QRect m_anchor;
    bool m_dismissing = false;
};

} // namespace pelmora
