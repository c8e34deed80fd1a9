#pragma once

#include "window/SelectableButton.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <optional>

namespace pelmora {

// One row of the sidebar: an icon, a title, a count and, while something is dragged over it, a drop label.
// Exactly 36 px high; the whole row is the hit area. Selected rows fill with the accent, targeted ones with
// the selection colour and a 2 px outline (a selected row keeps its accent fill under the outline), hovered
// ones with the hover colour.
class NavRow : public SelectableButton {
    Q_OBJECT
public:
    static constexpr int rowHeight = 36;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal horizontalInset = 10;
    static constexpr qreal spacing = 10;
    static constexpr qreal iconColumn = 18;
    static constexpr qreal dotDiameter = 10;
    static constexpr qreal inlineCountSpacing = 2;
    static constexpr qreal inlineCountOpacity = 0.7;

    // Where the parts of the label go at the row's current width.
    struct Layout {
        QRectF icon;
        QRectF title;
        // The title as drawn: shortened with an ellipsis when the row is too narrow.
        QString shownTitle;
        // The inline count "(n)", or the trailing count or drop label; empty rects when absent.
        QRectF inlineCount;
        QString inlineCountText;
        QRectF trailing;
        QString trailingText;
    };

    explicit NavRow(QWidget* parent = nullptr);

    // Shown as given: callers translate fixed titles; project names are shown as stored.
    QString title() const { return text(); }
    void setTitle(const QString& title);
    int count() const { return m_count; }
    void setCount(int count);
    // Draws the count in parentheses right after the title instead of at the trailing edge.
    bool inlineCount() const { return m_inlineCount; }
    void setInlineCount(bool inlineCount);

    // A symbol of the icon set drawn in the label's colour...
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    // ...or a dot of a colour of its own (a project's colour); none draws the symbol.
    std::optional<QColor> dotColor() const { return m_dotColor; }
    void setDotColor(std::optional<QColor> color);

    // The look of a drop target, driven by whoever handles drags over the row. At rest the label is the
    // translation of "Move here".
    bool isDropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool targeted);
    QString dropLabel() const { return m_dropLabel; }
    void setDropLabel(const QString& label);
    static QString restingDropLabel();

    Layout labelLayout() const;
    QFont titleFont() const;
    QColor labelColor() const;
    // The fill behind the label now (transparent when none) and whether the outline is drawn.
    QColor background() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont inlineCountFont() const;
    QFont trailingFont() const;

    int m_count = 0;
    bool m_inlineCount = false;
    QString m_symbol;
    std::optional<QColor> m_dotColor;
    bool m_dropTargeted = false;
    QString m_dropLabel;
};

} // namespace pelmora
