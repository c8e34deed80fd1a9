#include "WindowTestSupport.h"

#include "storage/Store.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimeZone>
#include <QTimer>

namespace pelmora::test {

void pumpAll()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

veltrum::Instant utcInstant(int year, int month, int day, int hour, int minute)
{
    return veltrum::Instant::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()));
}

veltrum::Project makeProject(const QString& name, qint64 order, const QString& color)
{
    return veltrum::Project{veltrum::Uuid::generate(), name, color, order};
}

veltrum::TodoTask makeTask(const QString& title, std::optional<veltrum::Uuid> projectId, std::optional<QString> due,
                           bool done)
{
    veltrum::TodoTask task;
    task.id = veltrum::Uuid::generate();
    task.title = title;
    task.projectId = projectId;
    task.due = due;
    task.done = done;
    task.createdAt = utcInstant(2025, 3, 1);
    if (done)
        task.doneAt = utcInstant(2025, 3, 4);
    return task;
}

WindowHarness::WindowHarness(Options options)
    : options(options), clock(std::make_shared<veltrum::ManualClock>(options.now)),
      timers(std::make_shared<veltrum::ManualTimerSource>(clock.get())),
      preferences(std::make_unique<Preferences>(folder.file(QStringLiteral("config/preferences.json")),
                                                PreferencesOptions{&log.log(), clock}))
{
    // Translations read the language from the standard preferences.
    Preferences::setStandard(preferences.get());
    if (options.fakeStore)
        fakeStore = std::make_shared<FakeTaskStore>(folder.file(QStringLiteral("data")));
    if (options.withReminders)
        reminders = std::make_shared<FakeReminderScheduler>();
}

WindowHarness::~WindowHarness()
{
    state.reset();
    pumpAll();
    Preferences::setStandard(nullptr);
}

void WindowHarness::seed(const veltrum::TodoFile& file)
{
    std::unique_ptr<veltrum::Store> store =
        veltrum::Store::forRoot(folder.file(QStringLiteral("data")), clock, &log.log());
    store->load().waitForFinished();
    store->save(file, 1).waitForFinished();
}

AppState& WindowHarness::build()
{
    state.reset();
    AppStateSetup setup;
    if (fakeStore)
        setup.store = fakeStore;
    else
        setup.store = TaskStore::over(veltrum::Store::forRoot(folder.file(QStringLiteral("data")), clock, &log.log()));
    setup.saveDelay = std::chrono::milliseconds(500);
    setup.reminders = reminders;
    setup.preferences = preferences.get();
    setup.clock = clock;
    setup.timers = timers;
    setup.calendar = veltrum::Calendar::utc();
    setup.log = &log.log();
    state = std::make_unique<AppState>(std::move(setup));
    return *state;
}

AppState& WindowHarness::load()
{
    if (!state)
        build();
    AppState* loading = state.get();
    // Nobody awaits the load; the state keeps it.
    loading->load();
    pumpUntil([loading] { return !loading->isLoading(); });
    pumpAll();
    return *state;
}

AppState& WindowHarness::load(const veltrum::TodoFile& file)
{
    if (fakeStore) {
        fakeStore->setLoadAnswer(file);
        AppState& loaded = load();
        fakeStore->setLoadAnswer(std::nullopt);
        return loaded;
    }
    seed(file);
    return load();
}

} // namespace pelmora::test
