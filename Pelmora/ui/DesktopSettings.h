#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>

class QDBusMessage;

namespace pelmora {

// The two desktop settings the interface follows, read through the XDG Settings portal and kept up to
// date through its SettingChanged signal: the colour scheme ("org.freedesktop.appearance" "color-scheme",
// 1 = prefer dark) and whether animations are wanted ("org.gnome.desktop.interface" "enable-animations").
// Without a portal, or without an answer in time, the interface is light and animated.
class DesktopSettings : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 1000;

    explicit DesktopSettings(QDBusConnection bus, QObject* parent = nullptr);

    // Subscribes to changes and asks for the current values; answers arrive later, never inside this call.
    // A portal that is missing or slow to start must not hold up the first window, hence the short time-out.
    void start(int timeoutMs = defaultTimeoutMs);

    bool prefersDark() const { return m_prefersDark; }
    bool animationsEnabled() const { return m_animationsEnabled; }
    // Both first reads were answered, failed or timed out.
    bool isSettled() const { return m_pendingReads == 0 && m_started; }
    // Whether changes are followed (the bus accepted the subscription).
    bool isSubscribed() const { return m_subscribed; }

signals:
    void colorSchemeChanged(bool prefersDark);
    void animationsEnabledChanged(bool enabled);
    void settled();

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    enum class Setting { colorScheme, animations };
    struct SettingKey {
        QString group;
        QString key;
    };
    static SettingKey keyOf(Setting setting);

    void read(Setting setting, const QString& method, int timeoutMs);
    void apply(Setting setting, const QVariant& value);
    void finishRead();

    QDBusConnection m_bus;
    bool m_started = false;
    bool m_subscribed = false;
    int m_pendingReads = 0;
    bool m_prefersDark = false;
    bool m_animationsEnabled = true;
    // Settings whose change signal arrived while the first read was on its way: that read is stale.
    QSet<int> m_changedDuringRead;
};

} // namespace pelmora
