#include "window/OfflineDataNotice.h"

#include "platform/Dialogs.h"
#include "platform/L10n.h"

namespace pelmora::OfflineDataNotice {

QCoro::Task<bool> present()
{
    co_return co_await present(Dialogs::standard());
}

QCoro::Task<bool> present(Dialogs& dialogs)
{
    Alert alert;
    alert.style = AlertStyle::informational;
    alert.message = L10n::tr(QStringLiteral("Your data stays on this device"));
    alert.informativeText = L10n::tr(QStringLiteral(
        "All app features work offline. All data is stored only on this device. Please handle it with care."));
    alert.buttons = {L10n::tr(buttonTitle)};
    alert.returnButton = 0;
    // Closing the alert any other way is no acknowledgement.
    alert.escapeButton = std::nullopt;
    // It may come while a quick-add panel has the keyboard and the main window is in the background.
    alert.staysOnTop = true;
    const int chosen = co_await dialogs.alert(std::move(alert));
    co_return chosen == 0;
}

} // namespace pelmora::OfflineDataNotice
