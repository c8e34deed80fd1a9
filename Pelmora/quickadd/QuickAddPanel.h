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
