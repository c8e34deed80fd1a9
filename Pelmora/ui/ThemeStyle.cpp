/*
 * Wraps the Fusion style and changes two things: focus marks and scroll bars. A control flagged
 * through a dynamic property is painted with its focus state cleared for the length of each
 * forwarded draw call. Scroll bars bypass Fusion's painting, and their geometry comes from
 * subControlRect(), which Qt also asks when it works out what part the mouse is over, so the drawn
 * handle and the one that can be grabbed stay together.
 */
#include "ui/ThemeStyle.h"

#include <algorithm>

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyleOptionSlider>
#include <QWidget>

namespace pelmora {

namespace {

const char* const ownFocusProperty = "pelmoraDrawsOwnFocus";

// Clears the focus state of an option for one draw call. The option belongs to the caller's paint code and
// may be of any derived type, so it is changed in place and restored rather than copied.
class WithoutFocus {
public:
    WithoutFocus(const QStyleOption* option, const QWidget* widget)
    {
        // The option is remembered only if the flag was set, because the destructor sets it
        // without asking. This also makes nesting work: when Fusion calls back into this style
        // with the same option, the inner guard finds the flag cleared and leaves the restoring to
        // the outer one.
        if (option != nullptr && ThemeStyle::drawsOwnFocus(widget) && option->state.testFlag(QStyle::State_HasFocus)) {
            m_option = const_cast<QStyleOption*>(option);
            m_option->state &= ~QStyle::State_HasFocus;
        }
    }
    ~WithoutFocus()
    {
        if (m_option != nullptr)
            m_option->state |= QStyle::State_HasFocus;
    }
    // A copy's destructor would bring the flag back while the original still has to hide it.
    WithoutFocus(const WithoutFocus&) = delete;
    WithoutFocus& operator=(const WithoutFocus&) = delete;

private:
    QStyleOption* m_option = nullptr;
};

// Taken off both sides across the bar, in pixels: a bar 14 wide gets a handle 8 wide.
constexpr int scrollHandleInset = 3;
constexpr int scrollHandleMinimum = 24;

void drawScrollBar(const QStyle* style, const QStyleOptionSlider* bar, QPainter* painter, const QWidget* widget)
{
    if (bar->minimum == bar->maximum)
        return;
    QRect handle = style->subControlRect(QStyle::CC_ScrollBar, bar, QStyle::SC_ScrollBarSlider, widget);
    if (bar->orientation == Qt::Vertical)
        handle.adjust(scrollHandleInset, 1, -scrollHandleInset, -1);
    else
        handle.adjust(1, scrollHandleInset, -1, -scrollHandleInset);
    // A bar no wider than the two insets, 6 pixels, leaves nothing to draw.
    if (handle.isEmpty())
        return;
    // Both conditions are needed: with the mouse over the groove the handle stays faint.
    const bool active = bar->activeSubControls.testFlag(QStyle::SC_ScrollBarSlider) &&
                        bar->state.testAnyFlags(QStyle::State_MouseOver | QStyle::State_Sunken);
    QColor color = bar->palette.color(QPalette::PlaceholderText);
    color.setAlphaF(active ? 0.8f : 0.45f);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    // Half the shorter side makes the ends semicircles.
    const qreal radius = std::min(handle.width(), handle.height()) / 2.0;
    painter->drawRoundedRect(QRectF(handle), radius, radius);
    painter->restore();
}

} // namespace

// The proxy takes ownership of the Fusion style it is given.
ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void ThemeStyle::setDrawsOwnFocus(QWidget* control, bool ownFocus)
{
    // An invalid QVariant removes the dynamic property, and drawsOwnFocus() then reads it as
    // false.
    if (control != nullptr)
        control->setProperty(ownFocusProperty, ownFocus ? QVariant(true) : QVariant());
}

bool ThemeStyle::drawsOwnFocus(const QWidget* control)
{
    return control != nullptr && control->property(ownFocusProperty).toBool();
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (element == PE_FrameFocusRect && drawsOwnFocus(widget))
        return;
    WithoutFocus guard(option, widget);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    WithoutFocus guard(option, widget);
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        // An option of another type gives null here and falls through to Fusion's drawing.
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            drawScrollBar(this, bar, painter, widget);
            return;
        }
    }
    WithoutFocus guard(option, widget);
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect ThemeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                 const QWidget* widget) const
{
    const auto* bar = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider*>(option) : nullptr;
    if (bar == nullptr)
        return QProxyStyle::subControlRect(control, option, subControl, widget);

    // The whole bar is the groove: no arrow buttons, the handle travels its full length.
    const QRect groove = bar->rect;
    const bool vertical = bar->orientation == Qt::Vertical;
    const int length = vertical ? groove.height() : groove.width();
    // Widened before subtracting, since the distance between two int limits may not fit an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int handleLength = length;
    if (range > 0) {
        const qint64 total = range + std::max(bar->pageStep, 1);
        // The handle's share of the bar is the page's share of the content. Length 200, range 300
        // and page 100 give 200 * 100 / 400 = 50. With a range of 9900 the result would be 2, so
        // the minimum of 24 applies. On a bar shorter than 24 the lower bound shrinks to its
        // length, as clamp needs a low end not above the high one.
        handleLength = int(std::clamp<qint64>(qint64(length) * std::max(bar->pageStep, 1) / total,
                                              std::min(scrollHandleMinimum, length), length));
    }
    // The handle travels only the length it doesn't cover: in the first example 150 pixels, so
    // position 150 of 300 starts it at 75.
    const int start = QStyle::sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                      length - handleLength, bar->upsideDown);
    // The end is exclusive, so neighbouring parts share no pixel: 0 to 75, 75 to 125 and 125 to
    // 200 in that example.
    const auto span = [&](int from, int to) {
        return vertical ? QRect(groove.left(), groove.top() + from, groove.width(), to - from)
                        : QRect(groove.left() + from, groove.top(), to - from, groove.height());
    };
    switch (subControl) {
    case SC_ScrollBarGroove:
        return groove;
    case SC_ScrollBarSlider:
        return span(start, start + handleLength);
    case SC_ScrollBarSubPage:
        return span(0, start);
    case SC_ScrollBarAddPage:
        return span(start + handleLength, length);
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
    case SC_ScrollBarFirst:
    case SC_ScrollBarLast:
        return {};
    default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
}

int ThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // Must stay the same minimum that subControlRect() applies.
    if (metric == PM_ScrollBarSliderMin)
        return scrollHandleMinimum;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace pelmora
