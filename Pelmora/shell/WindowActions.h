#pragma once

class QWidget;

namespace pelmora {

// What the program does to a whole window on the user's behalf. Tests record the calls instead of
// needing a window manager.
class WindowActions {
public:
    virtual ~WindowActions() = default;
    virtual void showMaximized(QWidget* window) = 0;
    virtual void showNormal(QWidget* window) = 0;
    virtual void showMinimized(QWidget* window) = 0;

    // Acts on the live window.
    static WindowActions& standard();
};

} // namespace pelmora
