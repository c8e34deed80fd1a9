#pragma once

#include "EventPump.h"
#include "TestAppState.h"
#include "model/TodoFile.h"

#include <QCoreApplication>
#include <functional>
#include <memory>

class QWidget;

namespace pelmora::test {

// Lets queued work run, deferred deletes included: resumed coroutines, the state's coalesced change signal.
void pumpAll();

veltrum::Instant utcInstant(int year, int month, int day, int hour = 0, int minute = 0);

// Small fixtures.
veltrum::Project makeProject(const QString& name, qint64 order, const QString& color = QStringLiteral("#7048C9"));
veltrum::TodoTask makeTask(const QString& title, std::optional<veltrum::Uuid> projectId = std::nullopt,
                           std::optional<QString> due = std::nullopt, bool done = false);

// An AppState for widget tests: a real store on a temporary data folder (or the fake store, for failures),
// its own preferences file, virtual time in UTC, and the reminder scheduler fake when asked for.
using WindowHarness = TestAppState;

} // namespace pelmora::test
