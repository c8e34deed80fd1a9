/*
 * Keeps two desktop values current from the settings portal over D-Bus. start() subscribes first
 * and then sends one asynchronous read per setting; replies and change signals both end in
 * apply(), which stores a value and emits only when it differs. A counter of unanswered reads
 * decides when settled is emitted, and a set of settings changed meanwhile stops an older reply
 * from overwriting a newer signal.
 */
#include "ui/DesktopSettings.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace pelmora {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The deprecated Read wraps the value in a second variant; some portals add more. Unwrap them all.
QVariant unwrapped(QVariant value)
{
    // The bound of eight ends the loop on very deep nesting; whatever is still wrapped then is
    // returned as it is.
    for (int depth = 0; depth < 8 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

DesktopSettings::SettingKey DesktopSettings::keyOf(Setting setting)
{
    if (setting == Setting::colorScheme)
        return {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")};
    return {QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")};
}

DesktopSettings::DesktopSettings(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
}

void DesktopSettings::start(int timeoutMs)
{
    if (m_started)
        return;
    m_started = true;
    if (!m_bus.isConnected()) {
        // Queued so that settled arrives after start() has returned even without a bus, and a
        // caller that connects right after start() still receives it.
        QMetaObject::invokeMethod(
            this, [this] { emit settled(); }, Qt::QueuedConnection);
        return;
    }
    // Naming the service makes the bus library accept the signal only from that name's current owner. The
    // slot takes the whole message: a slot with a variant parameter is refused unless that type happens
    // to be registered by name already.
    m_subscribed = m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                                 SLOT(onSettingChanged(QDBusMessage)));
    if (!m_subscribed)
        qWarning("DesktopSettings: cannot follow the settings portal: %s", qUtf8Printable(m_bus.lastError().message()));
    // Replies are handled from the event loop, so both reads are counted before either can finish
    // and the first reply alone cannot bring the count to 0.
    read(Setting::colorScheme, QStringLiteral("ReadOne"), timeoutMs);
    read(Setting::animations, QStringLiteral("ReadOne"), timeoutMs);
}

void DesktopSettings::read(Setting setting, const QString& method, int timeoutMs)
{
    const SettingKey key = keyOf(setting);
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
    call << key.group << key.key;
    ++m_pendingReads;
    // A new call is sent after any change seen so far, so an earlier mark no longer makes its
    // answer stale. This matters when Read follows a failed ReadOne.
    m_changedDuringRead.remove(int(setting));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, setting, method, timeoutMs](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                --m_pendingReads;
                // Any other error, a time-out included, leaves the value as it was but still
                // counts as an answer.
                if (reply.type() == QDBusMessage::ErrorMessage) {
                    // Portals before version 2 know only Read.
                    if (method == QLatin1String("ReadOne") && finished->error().type() == QDBusError::UnknownMethod) {
                        // The retry raises the count again and finishRead() is skipped, so settled
                        // waits for the second answer. A failing Read is not retried.
                        read(setting, QStringLiteral("Read"), timeoutMs);
                        return;
                    }
                } else if (!m_changedDuringRead.contains(int(setting)) && !reply.arguments().isEmpty()) {
                    apply(setting, reply.arguments().constFirst());
                }
                finishRead();
            });
}

void DesktopSettings::finishRead()
{
    if (m_pendingReads == 0)
        emit settled();
}

void DesktopSettings::onSettingChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // The signal carries group, key and value; a message of another length is ignored.
    if (arguments.size() != 3)
        return;
    const QString group = arguments.at(0).toString();
    const QString key = arguments.at(1).toString();
    const QVariant value = arguments.at(2);
    for (Setting setting : {Setting::colorScheme, Setting::animations}) {
        const SettingKey wanted = keyOf(setting);
        if (group == wanted.group && key == wanted.key) {
            if (m_pendingReads > 0)
                m_changedDuringRead.insert(int(setting));
            apply(setting, value);
        }
    }
}

void DesktopSettings::apply(Setting setting, const QVariant& raw)
{
    const QVariant value = unwrapped(raw);
    if (setting == Setting::colorScheme) {
        // 0 = no preference, 1 = prefer dark, 2 = prefer light; anything unreadable counts as light.
        bool ok = false;
        const uint scheme = value.toUInt(&ok);
        const bool dark = ok && scheme == 1;
        // As the initial value is light, a first answer of 0 or 2 emits nothing.
        if (dark != m_prefersDark) {
            m_prefersDark = dark;
            emit colorSchemeChanged(dark);
        }
        return;
    }
    // Unlike the colour scheme, a value of the wrong type is ignored here and the last known one
    // stays.
    if (value.metaType() != QMetaType::fromType<bool>())
        return;
    const bool enabled = value.toBool();
    if (enabled != m_animationsEnabled) {
        m_animationsEnabled = enabled;
        emit animationsEnabledChanged(enabled);
    }
}

} // namespace pelmora
