#include "ui/ThemeButtonFocus.h"

#include "ui/KeyboardFocusVisibility.h"
#include "ui/Theme.h"
#include "ui/ThemeStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

ThemeButtonFocus::ThemeButtonFocus(QWidget* control, qreal cornerRadius)
    : QFocusFrame(control), m_control(control), m_cornerRadius(cornerRadius), m_scope(this, [this] { refresh(); })
{
    // A plain overlay child of the control, not the frame's own tracking (setWidget), which would place it
    // outside the control by the style's margins.
    setObjectName(QStringLiteral("themeFocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    ThemeStyle::setDrawsOwnFocus(control, true);
    control->installEventFilter(this);
    setGeometry(control->rect());
    hide();
    m_scope.follow(m_control);
    refresh();
}

bool ThemeButtonFocus::isShown() const
{
    return m_shouldShow;
}

void ThemeButtonFocus::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void ThemeButtonFocus::refresh()
{
    m_shouldShow = m_control != nullptr && m_control->hasFocus() && m_control->isEnabled() && m_scope.isVisible();
    if (m_shouldShow) {
        setGeometry(m_control->rect());
        raise();
    }
    setVisible(m_shouldShow);
}

bool ThemeButtonFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_control)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        setGeometry(m_control->rect());
        break;
    case QEvent::ParentChange:
    case QEvent::Show:
        // The control may have moved into (or out of) a scope since the ring was made.
        m_scope.follow(m_control);
        refresh();
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
        refresh();
        break;
    case QEvent::ChildAdded:
        // Children added later would cover the ring.
        if (m_shouldShow)
            raise();
        break;
    default:
        break;
    }
    return false;
}

void ThemeButtonFocus::paintEvent(QPaintEvent*)
{
    if (!m_shouldShow)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke lies wholly inside the shape: fill the band between the shape and the shape inset by the
    // line width.
    const QRectF outer = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QRectF inner = outer.adjusted(2, 2, -2, -2);
    if (outer.isEmpty())
        return;
    QPainterPath band;
    band.addRoundedRect(outer, m_cornerRadius, m_cornerRadius);
    if (!inner.isEmpty()) {
        const qreal innerRadius = qMax<qreal>(m_cornerRadius - 2, 0);
        band.addRoundedRect(inner, innerRadius, innerRadius);
    }
    band.setFillRule(Qt::OddEvenFill);
    painter.fillPath(band, Theme::accentInk().resolve(this));
}

ThemeButtonFocus* themeButtonFocus(QWidget* control, qreal cornerRadius)
{
    if (control == nullptr)
        return nullptr;
    if (auto* existing = control->findChild<ThemeButtonFocus*>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->setCornerRadius(cornerRadius);
        return existing;
    }
    return new ThemeButtonFocus(control, cornerRadius);
}

} // namespace pelmora
