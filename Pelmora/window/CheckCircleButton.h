#pragma once

#include "ui/StyledButton.h"

namespace pelmora {

// The task row's complete button: a check mark in a ring, filled with the accent once the task is done.
// Its accessibility value says whether the task is completed.
class CheckCircleButton : public StyledButton {
    Q_OBJECT
public:
    explicit CheckCircleButton(QWidget* parent = nullptr);

    void setDone(bool done);
    bool isDone() const { return m_done; }
    // "Completed" or "Not completed".
    QString accessibleValue() const;

    QSize labelSizeHint(const ButtonLook& look) const override;
    void paintLabel(QPainter& painter, const QRectF& area, const ButtonLook& look) const override;

    static constexpr int circleSize = 20;
    static constexpr qreal ringWidth = 1.5;
    static constexpr int checkSize = 11;

private:
    bool m_done = false;
};

} // namespace pelmora
