#pragma once

#include <QAbstractButton>

namespace pelmora {

// A custom-painted button that can be the chosen one of a group (a list row, a colour swatch): accessibility
// clients read it as a button with the selected state while it is chosen. Its hover state follows the
// pointer. Subclasses paint.
class SelectableButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)
public:
    explicit SelectableButton(QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setHovering(bool hovering);

    bool m_selected = false;
    bool m_hovering = false;
};

} // namespace pelmora
