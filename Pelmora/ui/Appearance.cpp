/*
 * Decides between the light and the dark scheme for a widget and announces changes. schemeFor()
 * takes the override of the widget's own window, then of the windows above it, and otherwise the
 * application's effective() scheme. The system's preference comes in through follow().
 * changed(nullptr) reports a change for the whole application, changed(window) one for a single
 * window.
 */
#include "ui/Appearance.h"

#include "ui/DesktopSettings.h"

#include <QWidget>

namespace pelmora {

Appearance& Appearance::shared()
{
    // Lives as long as the process: colours are resolved through it until the last window is gone.
    static Appearance* instance = new Appearance;
    return *instance;
}

Appearance::Appearance(QObject* parent) : QObject(parent)
{
}

void Appearance::setApplicationOverride(std::optional<ColorScheme> scheme)
{
    // Read before the assignment, because the signal is sent only if the effective scheme differs
    // afterwards.
    const ColorScheme before = effective();
    m_applicationOverride = scheme;
    emitApplicationChange(before);
}

void Appearance::setSystemScheme(ColorScheme scheme)
{
    const ColorScheme before = effective();
    m_systemScheme = scheme;
    emitApplicationChange(before);
}

void Appearance::emitApplicationChange(ColorScheme before)
{
    if (effective() != before)
        emit changed(nullptr);
}

void Appearance::setWindowOverride(QWidget* window, std::optional<ColorScheme> scheme)
{
    if (window == nullptr)
        return;
    if (windowOverride(window) == scheme)
        return;
    if (scheme) {
        // A window that has an override is connected already, so going from dark to light adds no
        // second connection.
        if (!m_windowOverrides.contains(window)) {
            // The key is only compared, never dereferenced, once the window is gone.
            connect(window, &QObject::destroyed, this,
                    [this, key = static_cast<const QWidget*>(window)] { m_windowOverrides.remove(key); });
        }
        m_windowOverrides.insert(window, *scheme);
    } else {
        m_windowOverrides.remove(window);
    }
    emit changed(window);
}

std::optional<ColorScheme> Appearance::windowOverride(const QWidget* window) const
{
    const auto found = m_windowOverrides.constFind(window);
    if (found == m_windowOverrides.constEnd())
        return std::nullopt;
    return *found;
}

ColorScheme Appearance::schemeFor(const QWidget* widget) const
{
    // Almost always there is no override at all: answer without walking the widget tree.
    if (m_windowOverrides.isEmpty() || widget == nullptr)
        return effective();
    // The nearest override wins. For a dialog without one, opened from a window set to dark, the
    // second round finds dark.
    for (const QWidget* window = widget->window(); window != nullptr;) {
        const auto found = m_windowOverrides.constFind(window);
        if (found != m_windowOverrides.constEnd())
            return *found;
        const QWidget* parent = window->parentWidget();
        window = parent != nullptr ? parent->window() : nullptr;
    }
    return effective();
}

void Appearance::follow(DesktopSettings* desktop)
{
    // Cuts off the former source, so that it can no longer change the scheme.
    if (m_desktop != nullptr)
        disconnect(m_desktop, nullptr, this, nullptr);
    m_desktop = desktop;
    if (desktop == nullptr)
        return;
    connect(desktop, &DesktopSettings::colorSchemeChanged, this,
            [this](bool prefersDark) { setSystemScheme(prefersDark ? ColorScheme::dark : ColorScheme::light); });
    // The signal reports later changes only, so the present value is fetched once here.
    setSystemScheme(desktop->prefersDark() ? ColorScheme::dark : ColorScheme::light);
}

} // namespace pelmora
