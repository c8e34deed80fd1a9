#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>

namespace pelmora {

// Lays its children out left to right and starts a new row when the next one no longer fits: the chips of
// a task, the values of a tag. Rows are top-aligned and filled from the leading edge; the layout always
// takes the whole width it is given, and its height follows from that width (height-for-width). Nothing is
// cached: every measuring and placing pass arranges all children afresh. Hidden children take no place.
class TagFlow : public QLayout {
    Q_OBJECT
public:
    // What the arrange step needs of one child: its size when asked with no width (its ideal size), and
    // its size when offered a width.
    using Measure = std::function<QSizeF(std::optional<qreal> proposedWidth)>;

    struct Arrangement {
        QSizeF size;
        QList<QRectF> frames; // one per child, in order
    };

    // The pure arrange step. A width of 0 or less counts as 1; an infinite width puts every child in one
    // row and is reported as it is. A child is measured at its ideal size and then offered the smaller of
    // its ideal width and the whole width, so a child wider than the row shortens and stands alone.
    static Arrangement arrange(qreal width, qreal spacing, const QList<Measure>& children);

    // The width taken when none is offered.
    static constexpr int openWidth = 280;

    explicit TagFlow(QWidget* parent = nullptr, int spacing = 6);
    ~TagFlow() override;

    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The visible items and the arrangement of them within a content width (margins excluded).
    Arrangement arrangeItems(int contentWidth, QList<QLayoutItem*>* placed = nullptr) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
};

} // namespace pelmora
