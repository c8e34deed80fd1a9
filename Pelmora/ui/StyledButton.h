#pragma once

#include "ui/ThemeColor.h"
#include "ui/ButtonStyle.h"

#include <QAbstractButton>
#include <memory>
#include <optional>

namespace pelmora {

// A button drawn by a ButtonStyle instead of the widget style. Its label is its text, or a symbol of the
// icon set (or both, the symbol first); subclasses with richer labels override paintLabel(). The whole
// rectangle is the hit area. Hover is tracked per button from enter and leave events; pressed is isDown().
class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit StyledButton(std::shared_ptr<const ButtonStyle> style, QWidget* parent = nullptr);
    StyledButton(std::shared_ptr<const ButtonStyle> style, const QString& text, QWidget* parent = nullptr);

    const ButtonStyle& buttonStyle() const { return *m_style; }
    void setButtonStyle(std::shared_ptr<const ButtonStyle> style);

    // The look the style gives the button now.
    ButtonLook look() const { return m_style->look(*this); }
    bool isHovering() const { return m_hovering; }

    // A symbol of the icon set shown as (part of) the label; empty for none.
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol, int pixelSize);
    int symbolPixelSize() const { return m_symbolPixelSize; }

    // A colour of the label's own that wins over the style's label colour; none restores the style's.
    void setLabelColor(std::optional<ThemeColor> color);
    // The colour the label is drawn in with this look.
    QColor labelColor(const ButtonLook& look) const;

    // The label's natural size in the look's font.
    virtual QSize labelSizeHint(const ButtonLook& look) const;
    // Draws the label inside `area` (the button less the style's margins).
    virtual void paintLabel(QPainter& painter, const QRectF& area, const ButtonLook& look) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    std::shared_ptr<const ButtonStyle> m_style;
    bool m_hovering = false;
    QString m_symbol;
    int m_symbolPixelSize = 0;
    std::optional<ThemeColor> m_labelColor;
};

} // namespace pelmora
