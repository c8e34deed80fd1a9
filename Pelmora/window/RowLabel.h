#pragma once

#include "ui/ThemeColor.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <optional>

namespace pelmora {

// One small fact of a task row: an optional leading symbol or coloured dot, then one line of plain text,
// shortened at the end when the row gives it less than its natural width. Text is never read as markup.
// Cheap to re-bind: setters that change nothing do nothing, so recycled rows repaint only what changed.
class RowLabel : public QWidget {
    Q_OBJECT
public:
    explicit RowLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setLabelFont(const QFont& font);
    const QFont& labelFont() const { return m_font; }
    void setInk(const ThemeColor& ink);
    const ThemeColor& ink() const { return m_ink; }
    // A symbol of the icon set before the text; empty for none.
    void setSymbol(const QString& symbol, int pixelSize);
    const QString& symbol() const { return m_symbol; }
    // A filled circle before the text (the project's colour); none for no dot.
    void setDot(std::optional<QColor> color, int diameter = 6);
    const std::optional<QColor>& dot() const { return m_dot; }
    void setStruckThrough(bool struck);
    bool isStruckThrough() const { return m_struck; }
    // Whether the label may be drawn narrower than its natural width (shortened text).
    void setElides(bool elides);

    // The text as drawn at the current width.
    QString shownText() const;
    // Distance from the top to the text's baseline.
    int baseline() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int leadSpacing = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int leadWidth() const;
    void remeasure();

    QString m_text;
    QFont m_font;
    ThemeColor m_ink;
    QString m_symbol;
    int m_symbolSize = 0;
    std::optional<QColor> m_dot;
    int m_dotDiameter = 6;
    bool m_struck = false;
    bool m_elides = true;
    int m_textWidth = 0;
    int m_height = 0;
    int m_ascent = 0;
};

} // namespace pelmora
