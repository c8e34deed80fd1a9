#pragma once

#include "model/Priority.h"

#include <QAbstractButton>
#include <QWidget>

namespace pelmora {

// One segment of the priority control: its label on the accent fill when selected, plain otherwise.
class PrioritySegment : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int height = 28;
    static constexpr int sideInset = 10;
    static constexpr qreal cornerRadius = 6;

    PrioritySegment(veltrum::Priority priority, QWidget* parent = nullptr);

    veltrum::Priority priority() const { return m_priority; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The fill and label colours of the current look.
    QColor fillColor() const;
    QColor labelColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    veltrum::Priority m_priority;
    bool m_selected = false;
};

// Low, Medium and High side by side on a track; one accessibility group labelled "Priority". Reports the
// segment clicked; the owner stores it and shows the stored priority back.
class PriorityControl : public QWidget {
    Q_OBJECT
public:
    explicit PriorityControl(QWidget* parent = nullptr);

    void setPriority(veltrum::Priority priority);
    PrioritySegment* segment(veltrum::Priority priority) const;

signals:
    void chosen(veltrum::Priority priority);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<PrioritySegment*> m_segments;
};

} // namespace pelmora
