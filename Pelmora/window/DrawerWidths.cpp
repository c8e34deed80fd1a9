/*
 * Passes widths both ways between the app state and the window. A change of data or selection asks
 * the expansion for the drawer's content width or for 0, and each widthsChanged pair that comes
 * back is set on the drawer and, rounded to whole pixels, on the main window.
 */
#include "window/DrawerWidths.h"

#include "state/AppState.h"
#include "ui/Motion.h"
#include "window/DetailsDrawer.h"
#include "window/DrawerWindowExpansion.h"
#include "window/MainWindow.h"

#include <QPointer>
#include <cmath>

namespace pelmora {

DrawerWindowExpansion* followDrawerWidths(AppState& state, MainWindow& main, DetailsDrawer* drawer, QWidget& window,
                                          Preferences* preferences)
{
    auto* expansion = new DrawerWindowExpansion(&window, preferences, &main);
    QObject::connect(expansion, &DrawerWindowExpansion::widthsChanged, &main,
                     [main = &main, drawer = QPointer<DetailsDrawer>(drawer)](double drawerWidth, double mainWidth) {
                         // The drawer may be null or destroyed before the expansion; the main
                         // window still gets its widths then.
                         if (drawer)
                             drawer->setPresentedWidth(drawerWidth);
                         main->setPresentedWidths(int(std::lround(drawerWidth)), int(std::lround(mainWidth)));
                     });
    const auto request = [expansion, target = &state] {
        expansion->setRequest(target->showsDetails() ? DetailsDrawer::contentWidth : 0,
                              Motion::shared().reduceMotion());
    };
    QObject::connect(&state, &AppState::changed, expansion, [request](AppState::Aspects aspects) {
        if (aspects & (AppState::Aspects(AppState::Aspect::data) | AppState::Aspect::selection))
            request();
    });
    // The signal reports later changes only, so the present state is asked for once here.
    request();
    return expansion;
}

} // namespace pelmora
