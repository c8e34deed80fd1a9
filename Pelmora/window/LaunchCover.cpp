/*
 * Paints a cover whose look is worked out afresh at each paint. The presentation's signals only
 * ask for a repaint; paintEvent then reads the backdrop opacity and takes the mark's place from
 * logoRect, which blends the cover's centre with the anchor's rectangle.
 */
#include "window/LaunchCover.h"

#include "ui/Theme.h"
#include "ui/BrandLogo.h"
#include "window/LaunchPresentation.h"

#include <QKeyEvent>
#include <QPainter>

namespace pelmora {

LaunchCover::LaunchCover(LaunchPresentation* presentation, Anchor anchor, QWidget* parent)
    : QWidget(parent), m_presentation(presentation), m_anchor(std::move(anchor))
{
    setObjectName(QStringLiteral("launchCover"));
    // Keeps mouse events that the cover leaves unhandled from passing to its parent.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    connect(presentation, &LaunchPresentation::frame, this, qOverload<>(&QWidget::update));
    connect(presentation, &LaunchPresentation::phaseChanged, this, qOverload<>(&QWidget::update));
}

std::optional<QRectF> LaunchCover::anchorInCover() const
{
    if (!m_anchor)
        return std::nullopt;
    const std::optional<QRectF> inWindow = m_anchor();
    if (!inWindow)
        return std::nullopt;
    // For a cover at y 40 in its window this is y -40, so an anchor at y 100 lands at y 60.
    const QPointF origin = mapFrom(window(), QPoint(0, 0));
    return inWindow->translated(origin);
}

std::optional<QRectF> LaunchCover::logoRect() const
{
    const std::optional<QRectF> target = anchorInCover();
    if (!target || m_presentation == nullptr)
        return std::nullopt;
    const qreal t = m_presentation->glideFraction();
    const QPointF from = QRectF(rect()).center();
    const QPointF centre = from + (target->center() - from) * t;
    // The square's side follows the target's width alone: halfway to a width of 32 it is 112 - 40
    // = 72.
    const qreal side = logoSize + (target->width() - logoSize) * t;
    return QRectF(centre - QPointF(side / 2, side / 2), QSizeF(side, side));
}

void LaunchCover::paintEvent(QPaintEvent*)
{
    if (m_presentation == nullptr)
        return;
    QPainter painter(this);
    painter.setOpacity(m_presentation->backdropOpacity());
    painter.fillRect(rect(), Theme::window().resolve(this));
    // Only the backdrop fades; the mark stays fully opaque.
    painter.setOpacity(1);
    if (const std::optional<QRectF> logo = logoRect())
        BrandLogo(BrandLogo::sharedImage(), logo->width()).paint(painter, logo->center());
}

bool LaunchCover::focusNextPrevChild(bool)
{
    // Tab stays here: the content under the cover is not to be reached.
    return true;
}

void LaunchCover::keyPressEvent(QKeyEvent* event)
{
    // Keys pressed while covered go nowhere.
    event->accept();
}

} // namespace pelmora
