#pragma once

#include <QDBusConnection>

namespace pelmora {

class DesktopSettings;

namespace UiKit {

// Sets the application up to draw with the kit: the theme's style and palette, and the desktop's colour
// scheme and animation setting followed through the settings portal on `bus`. Call once, after the
// QApplication exists; answers the desktop settings object (owned by the application).
DesktopSettings* install(QDBusConnection bus = QDBusConnection::sessionBus());

} // namespace UiKit

} // namespace pelmora
