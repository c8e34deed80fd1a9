#include "ui/ThemeStyle.h"

#include <QStyleFactory>
#include <QStyleOption>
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
    WithoutFocus(const WithoutFocus&) = delete;
    WithoutFocus& operator=(const WithoutFocus&) = delete;

private:
    QStyleOption* m_option = nullptr;
};

} // namespace

ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void ThemeStyle::setDrawsOwnFocus(QWidget* control, bool ownFocus)
{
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
    WithoutFocus guard(option, widget);
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

} // namespace pelmora
