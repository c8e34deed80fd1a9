/*
 * Sets up the theme first, then hands one new desktop settings object to both appearance and
 * motion before that object is started.
 */
#include "ui/UiKit.h"

#include "ui/Appearance.h"
#include "ui/DesktopSettings.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

#include <QApplication>

namespace pelmora::UiKit {

DesktopSettings* install(QDBusConnection bus)
{
    Theme::install();
    auto* desktop = new DesktopSettings(std::move(bus), qApp);
    Appearance::shared().follow(desktop);
    Motion::shared().follow(desktop);
    desktop->start();
    return desktop;
}

} // namespace pelmora::UiKit
