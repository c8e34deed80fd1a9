#pragma once

#include "EventPump.h"
#include "FakeReminderScheduler.h"
#include "FakeSpaceSync.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "model/TodoFile.h"
#include "platform/Preferences.h"
#include "quickadd/QuickAdd.h"
#include "state/AppState.h"
#include "support/Async.h"
#include "support/Clock.h"

#include <memory>

namespace pelmora::test {

// The real store over a data folder, whose saves can be made to fail on request (the way a full disk or a
// file changed behind the program's back would).
class FailingSaveStore final : public TaskStore {
public:
    explicit FailingSaveStore(std::shared_ptr<TaskStore> real) : m_real(std::move(real)) {}
    void setFailing(bool failing) { m_failing = failing; }
    int failedSaves() const { return m_failedSaves; }

    QString url() const override { return m_real->url(); }
    QString dataURL() const override { return m_real->dataURL(); }
    QString backupURL() const override { return m_real->backupURL(); }
    QFuture<veltrum::TodoFile> load() override { return m_real->load(); }
    QFuture<void> save(veltrum::TodoFile file, qint64 revision) override;
    QFuture<Recovery> prepareRecovery(QByteArray bytes) override { return m_real->prepareRecovery(bytes); }
    QFuture<veltrum::TodoFile> recover(Recovery recovery) override { return m_real->recover(recovery); }
    QFuture<void> databaseBackup(QString destination) override { return m_real->databaseBackup(destination); }
    QFuture<QString> originalDataURL() override { return m_real->originalDataURL(); }

private:
    std::shared_ptr<TaskStore> m_real;
    bool m_failing = false;
    int m_failedSaves = 0;
};

// A real AppState over the real store on a temporary data folder, in virtual time (Wednesday 5 March 2025,
// 10:00 UTC; the lists' calendar is UTC), with its own preferences, a fake reminder scheduler, an optional
// fake sync controller (to switch data spaces) and hooks that count what they are asked.
struct QuickAddHarness {
    struct Options {
        bool withReminders = true;
        bool withSync = false;
    };

    QuickAddHarness() : QuickAddHarness(Options()) {}
    explicit QuickAddHarness(Options options);
    ~QuickAddHarness();

    // The starter file (Work, Personal, Home) with `extra` appended: put in the data folder, not loaded.
    veltrum::TodoFile writeFile(const veltrum::TodoFile& file);
    // Loads what the data folder holds and waits for it.
    AppState& load();
    // A new form, shown; waits until its start task has taken the space key (when `waitForStart`).
    std::unique_ptr<QuickAdd> open(bool waitForStart = true);
    // Types into the form's field with real key events.
    static void type(QuickAdd& form, const QString& text);
    // Runs the event loop until the form is neither saving nor waiting on the store.
    bool settle(QuickAdd& form);
    // The tasks of the loaded data with this title.
    int tasksTitled(const QString& title) const;

    TempDir folder;
    TestLog log;
    std::shared_ptr<veltrum::ManualClock> clock;
    std::shared_ptr<veltrum::ManualTimerSource> timers;
    std::unique_ptr<Preferences> preferences;
    std::shared_ptr<FailingSaveStore> store;
    std::shared_ptr<FakeReminderScheduler> reminders;
    std::shared_ptr<FakeSpaceSync> sync;
    std::unique_ptr<AppState> state;

    int closes = 0;
    int notices = 0;
    QString lastNotice;
    bool noticeAnswer = false;
    int settingsOpened = 0;
    int mainWindowShown = 0;
};

} // namespace pelmora::test
