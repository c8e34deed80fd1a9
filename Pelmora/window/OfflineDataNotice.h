#pragma once

#include <QCoroTask>
#include <QString>

namespace pelmora {

class Dialogs;

// The one-time notice that the data stays on this computer. The application installs present() as the
// state's offline-data hook; the state awaits it after a task was added.
namespace OfflineDataNotice {

inline const QString buttonTitle = QStringLiteral("I understand");

// Shows the notice on top of every window through the dialogs seam (never a nested event loop) and answers
// true only when it was closed with its button.
QCoro::Task<bool> present();
QCoro::Task<bool> present(Dialogs& dialogs);

} // namespace OfflineDataNotice
} // namespace pelmora
