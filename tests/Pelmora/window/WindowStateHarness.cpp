#include "WindowStateHarness.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace pelmora::test {

void pumpEvents()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

WindowStateHarness::WindowStateHarness()
{
    build();
}

AppState& WindowStateHarness::load(const veltrum::TodoFile& file)
{
    placeImport(file);
    TestAppState::load();
    state->refreshToday();
    pumpEvents();
    return *state;
}

} // namespace pelmora::test
