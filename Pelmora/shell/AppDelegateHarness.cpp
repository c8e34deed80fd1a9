#include "shell/AppDelegate.h"

#include "shell/IntegrationReport.h"
#include "shell/QuitCoordinator.h"
#include "state/AppState.h"
#include "state/ShortcutAction.h"

namespace pelmora {

QCoro::Task<void> AppDelegate::reportReady(QPointer<AppDelegate> self)
{
    const QPointer<AppState> state(&self->state());
    co_await state->load(false);
    // Work the load set off (the first redraw of the lists) comes first.
    co_await veltrum::yieldOnce();
    if (!self || !state)
        co_return;
    if (state->loadError()) {
        // A harness must never mistake a fixture it could not read for an empty one.
        const QString sentence = self->loadFailure().value_or(*state->loadError());
        self->writeOut("Pelmora load failed: " + sentence.toUtf8() + '\n');
        co_return;
    }
    self->writeOut("Pelmora ready: " + QByteArray::number(state->file().tasks.size()) + " tasks\n");
}

QCoro::Task<void> AppDelegate::reportIntegrations(QPointer<AppDelegate> self)
{
    const ShellNeighbours& neighbours = self->m_setup.neighbours;
    if (!neighbours.makeNotificationCenter || !neighbours.makeHotKey) {
        // Made-up values would pass a harness that should fail; say plainly that there is nothing to check.
        self->writeErr("Pelmora: integration check unavailable in this build\n");
        co_await self->quitCoordinator().endNow(2);
        co_return;
    }
    std::optional<ShortcutBinding> quickAdd;
    const ShortcutBindings& bindings = self->state().shortcutBindings();
    if (const auto found = bindings.constFind(ShortcutActions::rawValue(ShortcutAction::quickAdd));
        found != bindings.constEnd())
        quickAdd = *found;
    const IntegrationReport report =
        co_await IntegrationReport::gather(self->m_setup.bundle.identifier().value_or(QString()),
                                           neighbours.makeNotificationCenter(), neighbours.makeHotKey(), quickAdd);
    if (!self)
        co_return;
    if (const std::optional<QByteArray> line = report.line())
        self->writeOut(*line);
    co_await self->quitCoordinator().quit();
}

} // namespace pelmora
