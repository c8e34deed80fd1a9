/*
 * Turns hexadecimal colour texts into light and dark pairs, caches the theme's pairs in
 * function-local statics and hands them to Qt as palettes. palette() resolves the pairs for one
 * scheme; install() gives the result to the application and then reacts to Appearance::changed.
 * setColor() serves single widgets through a child object that listens to the same signal, so both
 * routes take the scheme from the shared Appearance. install() needs an existing QApplication,
 * because qApp is the context of its connection.
 */
#include "ui/Theme.h"

#include "ui/ThemeStyle.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <limits>

namespace pelmora {

namespace {

// An unsigned hexadecimal number as the platform's integer parser reads one: an optional sign, then at
// least one digit; "-" only for a value of zero; nothing past the type's range.
std::optional<quint64> parseUnsignedHex(QStringView text, quint64 max)
{
    bool negative = false;
    // Only one sign is taken off; a second one reaches the digit loop and is rejected there.
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - '0';
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - 'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - 'A' + 10;
        else
            return std::nullopt;
        // Checked before multiplying, so the sum can't wrap. With max 0xFFFFFFFF and digit F the
        // limit is 0xFFFFFFF: that value still fits and becomes 0xFFFFFFFF, anything larger is
        // refused.
        if (value > (max - quint64(digit)) / 16)
            return std::nullopt;
        value = value * 16 + quint64(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

QColor rgbOf(quint64 value)
{
    // Bits above the lowest 24 are dropped and the result is opaque: 0xF2B705 gives 242, 183, 5,
    // and so does 0x12F2B705.
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

// Adaptive colours read everything after the first character, whatever it is.
QColor adaptiveHex(const QString& text)
{
    if (text.isEmpty())
        return QColor::fromRgb(hexFallback);
    // The first character is dropped unseen, so a text without "#" loses a digit: "15171C" is read
    // as 5171C, which is 0x05171C.
    const auto value = parseUnsignedHex(QStringView(text).mid(1), std::numeric_limits<quint64>::max());
    return value ? rgbOf(*value) : QColor::fromRgb(hexFallback);
}

ThemeColor fixed(QRgb rgb)
{
    // fromRgb ignores the alpha byte, so constants written as 0xRRGGBB still come out opaque.
    const QColor color = QColor::fromRgb(rgb);
    return ThemeColor({}, color, color);
}

QColor accentAt(qreal opacity)
{
    QColor color = QColor::fromRgb(0xF2B705);
    color.setAlphaF(float(opacity));
    return color;
}

// The object name by which setColor() finds the binding of a widget again; the constructor of the
// binding must set this same name.
const char* const bindingName = "pelmoraThemeColors";

} // namespace

QColor colorFromHex(const QString& text)
{
    QStringView rest(text);
    if (rest.startsWith(u'#'))
        rest = rest.mid(1);
    // Six UTF-16 units: any text that counts six characters some other way holds a non-digit anyway.
    if (rest.size() != 6)
        return QColor::fromRgb(hexFallback);
    // Six digits can't exceed the limit, so only the characters decide. "+12345" passes as
    // 0x012345, while "##12345" fails on the "#" that is left.
    const auto value = parseUnsignedHex(rest, std::numeric_limits<quint32>::max());
    return value ? rgbOf(*value) : QColor::fromRgb(hexFallback);
}

ThemeColor Theme::adaptive(const QString& name, const QString& light, const QString& dark)
{
    // The name takes part in ThemeColor's equality, so two colours with equal values but different
    // names compare unequal.
    return ThemeColor(QStringLiteral("local.pelmora.") + name, adaptiveHex(light), adaptiveHex(dark));
}

// Each colour is built once, on first use; function-local statics make that thread-safe.
const ThemeColor& Theme::accent()
{
    static const ThemeColor color = fixed(0xF2B705);
    return color;
}

const ThemeColor& Theme::onAccent()
{
    static const ThemeColor color = fixed(0x15171C);
    return color;
}

const ThemeColor& Theme::accentInk()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("accentInk"), QStringLiteral("#856503"), QStringLiteral("#F6CF65"));
    return color;
}

const ThemeColor& Theme::sidebar()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("sidebar"), QStringLiteral("#FDF3D7"), QStringLiteral("#2B2618"));
    return color;
}

const ThemeColor& Theme::panel()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("panel"), QStringLiteral("#FEF9E9"), QStringLiteral("#272319"));
    return color;
}

const ThemeColor& Theme::window()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("window"), QStringLiteral("#FEFCF5"), QStringLiteral("#211F19"));
    return color;
}

const ThemeColor& Theme::border()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("border"), QStringLiteral("#FAE29B"), QStringLiteral("#5F4F25"));
    return color;
}

const ThemeColor& Theme::track()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("track"), QStringLiteral("#FBEBB9"), QStringLiteral("#4A3E1F"));
    return color;
}

const ThemeColor& Theme::selection()
{
    // Translucent, so the surface beneath shows through and one value serves both schemes.
    static const ThemeColor color({}, accentAt(0.22), accentAt(0.22));
    return color;
}

const ThemeColor& Theme::hover()
{
    static const ThemeColor color({}, accentAt(0.12), accentAt(0.12));
    return color;
}

const ThemeColor& Theme::field()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("field"), QStringLiteral("#FFFFFF"), QStringLiteral("#302D24"));
    return color;
}

const ThemeColor& Theme::ink()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("ink"), QStringLiteral("#15171C"), QStringLiteral("#F7F2E6"));
    return color;
}

const ThemeColor& Theme::ink2()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("ink2"), QStringLiteral("#3A3F4A"), QStringLiteral("#DCD6C8"));
    return color;
}

const ThemeColor& Theme::muted()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("muted"), QStringLiteral("#5B6270"), QStringLiteral("#B5B0A3"));
    return color;
}

const ThemeColor& Theme::ring()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("ring"), QStringLiteral("#7A8290"), QStringLiteral("#999687"));
    return color;
}

const ThemeColor& Theme::high()
{
    static const ThemeColor color =
        adaptive(QStringLiteral("high"), QStringLiteral("#C2410C"), QStringLiteral("#F79B75"));
    return color;
}

QPalette Theme::palette(ColorScheme scheme)
{
    // Resolves for the scheme passed in, not the current one, so a window with an override can get
    // a palette that differs from the application's.
    const auto c = [scheme](const ThemeColor& color) { return color.resolve(scheme); };
    QPalette p;
    p.setColor(QPalette::Window, c(window()));
    p.setColor(QPalette::WindowText, c(ink()));
    p.setColor(QPalette::Base, c(field()));
    p.setColor(QPalette::AlternateBase, c(panel()));
    p.setColor(QPalette::ToolTipBase, c(panel()));
    p.setColor(QPalette::ToolTipText, c(ink()));
    p.setColor(QPalette::PlaceholderText, c(muted()));
    p.setColor(QPalette::Text, c(ink()));
    p.setColor(QPalette::Button, c(field()));
    p.setColor(QPalette::ButtonText, c(ink()));
    p.setColor(QPalette::BrightText, c(high()));
    p.setColor(QPalette::Light, c(field()));
    p.setColor(QPalette::Midlight, c(sidebar()));
    p.setColor(QPalette::Mid, c(border()));
    p.setColor(QPalette::Dark, c(track()));
    // In the dark scheme ring() is #999687, lighter than the window's #211F19, so black takes its
    // place as the shadow.
    p.setColor(QPalette::Shadow, scheme == ColorScheme::dark ? QColor(0, 0, 0) : c(ring()));
    p.setColor(QPalette::Highlight, c(accent()));
    p.setColor(QPalette::HighlightedText, c(onAccent()));
    p.setColor(QPalette::Link, c(accentInk()));
    p.setColor(QPalette::LinkVisited, c(accentInk()));
    // setColor without a group writes all three groups, so these Disabled entries must come after
    // the calls above or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c(ring()));
    p.setColor(QPalette::Disabled, QPalette::Highlight, c(track()));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, c(muted()));
    return p;
}

namespace {

// The theme colours given to one stock widget, re-applied whenever an appearance changes.
class ThemeColorBinding : public QObject {
public:
    // The widget is the parent and so deletes the binding with itself, which also ends the
    // connection below.
    explicit ThemeColorBinding(QWidget* widget) : QObject(widget), m_widget(widget)
    {
        setObjectName(QString::fromLatin1(bindingName));
        // The window named by the signal is ignored: apply() asks for the widget's scheme afresh,
        // so a change elsewhere just sets the same colours again.
        connect(&Appearance::shared(), &Appearance::changed, this, [this](QWidget*) { apply(); });
    }

    void set(QPalette::ColorRole role, const ThemeColor& color)
    {
        // One entry per role: a second colour for the same role replaces the first, other roles
        // stay.
        m_colors.insert(role, color);
        apply();
    }

    void apply()
    {
        if (m_widget == nullptr)
            return;
        const ColorScheme scheme = Appearance::shared().schemeFor(m_widget);
        // A fresh palette sets only these roles; the rest keeps following the window and the application.
        QPalette palette;
        for (auto it = m_colors.cbegin(); it != m_colors.cend(); ++it) {
            // Disabled widgets keep the palette's own disabled colour.
            palette.setColor(QPalette::Active, it.key(), it.value().resolve(scheme));
            palette.setColor(QPalette::Inactive, it.key(), it.value().resolve(scheme));
        }
        // Replaces the palette set on the widget before, so a role set there by other means is
        // lost; roles that must last go through set().
        m_widget->setPalette(palette);
    }

private:
    QPointer<QWidget> m_widget;
    QHash<QPalette::ColorRole, ThemeColor> m_colors;
};

void updateAllWindows()
{
    // Widgets that resolve theme colours while painting hold no copy to refresh; they need a
    // repaint to show the new scheme.
    for (QWidget* window : QApplication::topLevelWidgets())
        window->update();
}

} // namespace

void Theme::setColor(QWidget* widget, QPalette::ColorRole role, const ThemeColor& color)
{
    if (widget == nullptr)
        return;
    // The cast rests on the name alone, so no other direct child may carry it. Looking at direct
    // children only keeps a nested widget's binding from being taken for this one's.
    auto* binding = static_cast<ThemeColorBinding*>(
        widget->findChild<QObject*>(QString::fromLatin1(bindingName), Qt::FindDirectChildrenOnly));
    if (binding == nullptr)
        binding = new ThemeColorBinding(widget);
    binding->set(role, color);
}

void Theme::install()
{
    // Without this flag a second call would connect the handler again and do the work of every
    // change twice.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QApplication::setStyle(new ThemeStyle);
    // Sets the starting state; the handler below runs only for later changes.
    QApplication::setPalette(palette(Appearance::shared().effective()));
    QObject::connect(&Appearance::shared(), &Appearance::changed, qApp, [](QWidget* window) {
        Appearance& appearance = Appearance::shared();
        // A null window stands for a change of the whole application. Windows with an override
        // keep their colours then, since the roles set in their own palette win over the
        // application's.
        if (window == nullptr) {
            QApplication::setPalette(palette(appearance.effective()));
        } else if (const auto scheme = appearance.windowOverride(window)) {
            // The window's children inherit this palette, except for roles they set themselves.
            window->setPalette(palette(*scheme));
        } else {
            // An empty palette resolves nothing of its own: the window follows the application again.
            window->setPalette(QPalette());
        }
        updateAllWindows();
    });
}

} // namespace pelmora
