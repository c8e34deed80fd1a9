/*
 * Forwards each window action to the QWidget call of the same name, through one stateless object
 * created at first use and then shared.
 */
#include "shell/WindowActions.h"

#include <QWidget>

namespace pelmora {

namespace {

class LiveWindowActions final : public WindowActions {
public:
    void showMaximized(QWidget* window) override { window->showMaximized(); }
    void showNormal(QWidget* window) override { window->showNormal(); }
    void showMinimized(QWidget* window) override { window->showMinimized(); }
};

} // namespace

WindowActions& WindowActions::standard()
{
    static LiveWindowActions live;
    return live;
}

} // namespace pelmora
