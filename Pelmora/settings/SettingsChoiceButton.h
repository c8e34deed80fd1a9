#pragma once

#include <QAbstractButton>

namespace pelmora {

// A choice among several in the settings window, drawn by the window itself: a row of the page list (symbol
// and title side by side) or an appearance option (symbol over title). Exactly the chosen one is selected;
// it says so to assistive technology as a selected element. The whole rounded rectangle takes the click.
class SettingsChoiceButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Shape { pageRow, appearanceOption };

    // Page row: 12 px beside the label, at least 42 px high, the symbol 16 px in a 20 px column, 10 px
    // before the 13 px title; radius 8.
    static constexpr int rowPadding = 12;
    static constexpr int rowMinimumHeight = 42;
    static constexpr int rowSymbolPixelSize = 16;
    static constexpr int rowSymbolWidth = 20;
    static constexpr int rowSpacing = 10;
    static constexpr int rowTitlePixelSize = 13;
    static constexpr int rowMinimumTitlePixelSize = 11;
    static constexpr qreal rowCornerRadius = 8;
    // Appearance option: 78 px high, the 21 px symbol 10 px over the 12 px title; radius 9.
    static constexpr int optionHeight = 78;
    static constexpr int optionSymbolPixelSize = 21;
    static constexpr int optionSpacing = 10;
    static constexpr int optionTitlePixelSize = 12;
    static constexpr qreal optionCornerRadius = 9;
    static constexpr qreal focusCornerRadius = 8;

    SettingsChoiceButton(Shape shape, const QString& symbol, QWidget* parent = nullptr);

    Shape shape() const { return m_shape; }
    QString symbol() const { return m_symbol; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // The title's font: semibold on the selected page row, medium otherwise.
    QFont titleFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape m_shape;
    QString m_symbol;
    bool m_selected = false;
};

} // namespace pelmora
