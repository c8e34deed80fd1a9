#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace pelmora {

// One part of a quick-add line that the parser recognised: a capsule in the selection colour with a
// leading symbol (or a coloured dot) and one line of text in the accent ink, shortened at the end when it
// is given less width than it asks for. It shows; it takes no input.
class QuickChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int fontPixelSize = 11;
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 5;
    static constexpr int iconSpacing = 4;
    static constexpr int dotSize = 7;

    // A chip led by a symbol of the icon set.
    QuickChip(const QString& text, const QString& symbol, QWidget* parent = nullptr);
    // A chip led by a filled dot in a colour.
    QuickChip(const QString& text, const QColor& dot, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    const QString& symbol() const { return m_symbol; }
    const std::optional<QColor>& dotColor() const { return m_dot; }
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int iconSide() const;
    int textRoom() const;

    QString m_text;
    QString m_symbol;
    std::optional<QColor> m_dot;
};

} // namespace pelmora
