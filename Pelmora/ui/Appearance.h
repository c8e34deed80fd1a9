#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <optional>

class QWidget;

namespace pelmora {

class DesktopSettings;

// The two appearances every colour of the theme knows.
enum class ColorScheme { light, dark };

// Which appearance each window is drawn in: the application's override (light or dark) when set, else the
// desktop's colour scheme; a single window may be forced apart (the diagnostic snapshots draw the main
// window in both appearances). Main thread only.
class Appearance : public QObject {
    Q_OBJECT
public:
    static Appearance& shared();

    std::optional<ColorScheme> applicationOverride() const { return m_applicationOverride; }
    void setApplicationOverride(std::optional<ColorScheme> scheme);

    // The desktop's preference; light until the desktop says otherwise.
    ColorScheme systemScheme() const { return m_systemScheme; }
    void setSystemScheme(ColorScheme scheme);

    // What windows without an override of their own are drawn in.
    ColorScheme effective() const { return m_applicationOverride.value_or(m_systemScheme); }

    // None follows the application again.
    void setWindowOverride(QWidget* window, std::optional<ColorScheme> scheme);
    std::optional<ColorScheme> windowOverride(const QWidget* window) const;

    // The appearance a widget is drawn in: the override of its window, or of the window that window
    // belongs to (a popup of an overridden window), else the application's.
    ColorScheme schemeFor(const QWidget* widget) const;

    // Keeps the system scheme in step with the desktop's setting.
    void follow(DesktopSettings* desktop);

signals:
    // `window` is the one window whose override changed, or null when every window may be affected.
    void changed(QWidget* window);

private:
    explicit Appearance(QObject* parent = nullptr);
    void emitApplicationChange(ColorScheme before);

    std::optional<ColorScheme> m_applicationOverride;
    ColorScheme m_systemScheme = ColorScheme::light;
    QHash<const QWidget*, ColorScheme> m_windowOverrides;
    QPointer<DesktopSettings> m_desktop;
};

} // namespace pelmora
