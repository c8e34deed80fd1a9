#pragma once

#include <QWidget>
#include <functional>

namespace pelmora {

// The floating window that holds the quick-add form when there is no tray icon to open it from: a tool
// window with a title and a close button, kept above other windows and as large as the form in it. Its
// close button and a loss of activation are handed to the owner, which decides what hiding means.
class QuickAddPanel : public QWidget {
public:
    QuickAddPanel();

    // The form shown now; the one before is deleted.
    void setForm(QWidget* form);
    QWidget* form() const { return m_form; }

    // Before showing the hidden panel again: Qt keeps a hidden window as its focus window until a moment after
    // the window manager has moved the focus on, and then ignores the panel's next activation as "no
    // change", leaving it inactive in Qt's eyes. A new native window starts clean.
    void dropStaleFocus();

    // The close button (or the window manager's close): the panel stays, the owner hides it.
    std::function<void()> closeRequested;
    // The panel was active and no longer is.
    std::function<void()> deactivated;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* m_form = nullptr;
};

} // namespace pelmora
