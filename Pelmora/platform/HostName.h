#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

namespace pelmora::HostName {

// The computer's name as the desktop shows it: the "pretty" name of systemd's hostname service, else the
// host name; nothing when neither is set. Asked of the system once per process, on first use (main thread).
std::optional<QString> computerName();

// One lookup on `systemBus`, uncached: the PrettyHostname property of org.freedesktop.hostname1 when the
// service answers with a non-empty one within `timeoutMs`, else QSysInfo::machineHostName() when that is
// not empty, else nothing.
std::optional<QString> lookUp(const QDBusConnection& systemBus, int timeoutMs);

} // namespace pelmora::HostName
