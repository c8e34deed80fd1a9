#pragma once

#include <QAbstractButton>

namespace pelmora {

// The narrow tab with a left chevron that the main window lays over the drawer's leading edge, 12 pixels
// to its left, while details show; a click closes the drawer. 24 × 44.
class DrawerCollapseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit DrawerCollapseButton(QWidget* parent = nullptr);

    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override { return QSize(buttonWidth, buttonHeight); }

    static constexpr int buttonWidth = 24;
    static constexpr int buttonHeight = 44;
    static constexpr int overlap = 12;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool m_hovering = false;
};

} // namespace pelmora
