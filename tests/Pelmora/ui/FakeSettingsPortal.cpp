/*
 * Answers settings reads over D-Bus from an in-memory table and announces changes by signal.
 * ReadOne and Read both end in lookUp(), which counts the request and then stays silent, reports
 * an error or returns the value. Values can be set at any time, but only change() tells listeners
 * about them.
 */
#include "FakeSettingsPortal.h"

#include <QDBusError>
#include <QDBusMessage>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

FakeSettingsPortal::FakeSettingsPortal(QDBusConnection bus, Mode mode) : m_mode(mode), m_bus(std::move(bus))
{
    // The object is exported before the name is claimed, so whoever sees the name also finds the
    // object. The first step that fails stops the rest.
    m_registered =
        m_bus.isConnected() &&
        m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
        m_bus.registerService(service);
}

FakeSettingsPortal::~FakeSettingsPortal()
{
    m_bus.unregisterService(service);
    m_bus.unregisterObject(path);
}

void FakeSettingsPortal::setValue(const QString& group, const QString& key, const QVariant& value)
{
    m_values.insert({group, key}, value);
}

void FakeSettingsPortal::change(const QString& group, const QString& key, const QVariant& value)
{
    setValue(group, key, value);
    emit SettingChanged(group, key, QDBusVariant(value));
}

QDBusVariant FakeSettingsPortal::lookUp(const QString& group, const QString& key, bool wrapTwice)
{
    ++m_reads;
    if (m_mode == Mode::silent) {
        // Keep the caller waiting: the reply is never sent.
        setDelayedReply(true);
        return {};
    }
    const auto found = m_values.constFind({group, key});
    if (found == m_values.constEnd()) {
        // Sending an error reply also suppresses the normal one, so the empty value returned below
        // never reaches the caller.
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return {};
    }
    // Read() answers with a variant inside a variant, ReadOne() with a single one.
    if (wrapTwice)
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
    return QDBusVariant(*found);
}

QDBusVariant FakeSettingsPortal::ReadOne(const QString& group, const QString& key)
{
    if (m_mode == Mode::withoutReadOne) {
        sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
        return {};
    }
    return lookUp(group, key, false);
}

QDBusVariant FakeSettingsPortal::Read(const QString& group, const QString& key)
{
    return lookUp(group, key, true);
}
