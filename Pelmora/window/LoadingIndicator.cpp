/*
 * A looping animation supplies an angle that runs from 0 to 360 once a second; each value is
 * stored and asks for a repaint, which draws a quarter arc turned by that angle over a full ring.
 * The show and hide events start and stop the animation, so a hidden indicator asks for no
 * repaints.
 */
#include "window/LoadingIndicator.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace pelmora {

LoadingIndicator::LoadingIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loadingIndicator"));
    setFixedSize(diameter, diameter);
    // A steady turn, not a transition: it runs while shown, whatever the motion settings.
    m_turn = new QVariantAnimation(this);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
}

bool LoadingIndicator::isSpinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void LoadingIndicator::showEvent(QShowEvent* event)
{
    m_turn->start();
    QWidget::showEvent(event);
}

void LoadingIndicator::hideEvent(QHideEvent* event)
{
    m_turn->stop();
    QWidget::hideEvent(event);
}

void LoadingIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = 3;
    // The stroke is centred on the outline, so an unreduced circle would be clipped at the edge; 3
    // off each side of 28 leaves a circle 22 wide.
    const QRectF circle = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(Theme::track().resolve(this), pen));
    painter.drawEllipse(circle);
    QPen arc(Theme::muted().resolve(this), pen);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts angles anticlockwise in sixteenths of a degree.
    painter.drawArc(circle, int(-m_angle * 16), 90 * 16);
}

} // namespace pelmora
