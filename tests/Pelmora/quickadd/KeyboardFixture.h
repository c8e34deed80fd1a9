/*
 * Builds an application state that keyboard tests can drive without the user's own data or the
 * real clock. The constructor fills a temporary folder with preferences and a task file, then
 * creates the state over that folder and, unless told otherwise, loads it and shows the Inbox. The
 * helpers turn a small number into a fixed task id and let queued events run, so a test can name a
 * task and read the state once it has settled.
 */
#pragma once

#include "EventPump.h"
#include "Started.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "model/TodoFile.h"
#include "platform/PreferenceKeys.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/TaskStore.h"
#include "storage/Store.h"
#include "support/Calendar.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

namespace pelmora::test {

// Pads n to twelve decimal digits: 1 gives 00000000-0000-4000-8000-000000000001. The parse result
// is used unchecked, so n must not be negative, as the sign would take a digit's place.
inline veltrum::Uuid keyboardTaskId(int n)
{
    return *veltrum::Uuid::parse(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline void settleEvents()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A real state over a real store on a temporary data folder, in virtual time (Wednesday 5 March 2025, 10:00
// UTC), whose preferences file holds `bindings` as the user (or a hand edit) left it, showing the Inbox of
// three tasks without a due day.
struct KeyboardState {
    explicit KeyboardState(const QByteArray& bindings, bool load = true)
        : clock(std::make_shared<veltrum::ManualClock>(
              veltrum::Instant::fromDateTime(QDateTime(QDate(2025, 3, 5), QTime(10, 0), QTimeZone::utc())))),
          timers(std::make_shared<veltrum::ManualTimerSource>(clock.get())),
          preferences(std::make_unique<Preferences>(folder.file(QStringLiteral("config/preferences.json")),
                                                    PreferencesOptions{&log.log(), clock}))
    {
        Preferences::setStandard(preferences.get());
        // A null array writes no bindings at all; "{}" is not null and writes an empty set.
        if (!bindings.isNull())
            preferences->write(PreferenceKeys::shortcutBindings, bindings);

        veltrum::TodoFile file;
        for (int i = 1; i <= 3; ++i) {
            veltrum::TodoTask task;
            task.id = keyboardTaskId(i);
            task.title = QStringLiteral("Task %1").arg(i);
            task.createdAt = clock->now();
            file.tasks.append(task);
        }
        folder.write(QStringLiteral("data/tasks.json"), file.encode());

        AppStateSetup setup;
        setup.store = TaskStore::over(veltrum::Store::forRoot(folder.file(QStringLiteral("data")), clock, &log.log()));
        setup.preferences = preferences.get();
        setup.clock = clock;
        setup.timers = timers;
        setup.calendar = veltrum::Calendar::utc();
        setup.log = &log.log();
        state = std::make_unique<AppState>(std::move(setup));
        if (load) {
            // A time-out records a failure but does not stop the constructor.
            Started<void> loading(state->load());
            if (!pumpUntil([&] { return loading.done(); }, 60'000))
                ADD_FAILURE() << "the data did not load";
            state->setSelection(veltrum::ListSelection::inbox());
            settleEvents();
        }
    }

    ~KeyboardState()
    {
        // The state goes first, while the preferences, clock and log it was given still exist, and
        // events left over from it run before the standard pointer is cleared.
        state.reset();
        settleEvents();
        Preferences::setStandard(nullptr);
    }

    int errorsLogged()
    {
        int errors = 0;
        for (const veltrum::LogRecord& record : log.records())
            errors += record.level == QLatin1String("error") ? 1 : 0;
        return errors;
    }

    // Members are initialized in this order: the preferences need the folder, log and clock, and
    // the timers need the clock.
    TempDir folder;
    TestLog log;
    std::shared_ptr<veltrum::ManualClock> clock;
    std::shared_ptr<veltrum::ManualTimerSource> timers;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<AppState> state;
};

} // namespace pelmora::test
