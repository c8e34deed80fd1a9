#pragma once

#include "platform/Dialogs.h"

namespace pelmora {

// The real dialogs: Qt's own widget dialogs (never the desktop's native ones, so every desktop and a
// bare X server behave alike), parented to the active window, shown with open() and awaited. A dialog
// whose parent window closes or goes away answers as if cancelled.
class WidgetDialogs final : public Dialogs {
public:
    QCoro::Task<std::optional<QString>> savePanel(QString title, QString proposedName,
                                                  FileType type = FileType::json()) override;
    QCoro::Task<std::optional<QString>> openPanel(QString title) override;
    QCoro::Task<int> alert(Alert alert) override;
    QCoro::Task<int> showDialog(QDialog* dialog) override;

    // The object names of the alert's buttons are "alertButton0", "alertButton1", ...
    static QString buttonName(int index);
};

} // namespace pelmora
