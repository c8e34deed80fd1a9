/*
 * These tests play two computers that share one account, using a real store, a real sync runner
 * and a model of the service in place of the network. A device turns an edited task file into
 * stamped edits and writes them to its own store; a sync then exchanges that store with the shared
 * service. The devices never touch each other's data, so a change crosses over only when one has
 * synced and the other syncs after it. The order of the sync calls therefore decides which device
 * meets a conflict, and the tests end with extra syncs so that both sides settle before they are
 * compared.
 */
#include "../sync/SyncTestPrint.h"
#include "ScriptedRequester.h"
#include "SyncServiceModel.h"
#include "TestEnvironment.h"
#include "model/TodoTask.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSpace.h"
#include "syncstore/AccountSpaceStore.h"
#include "syncstore/SyncRunner.h"

#include <gtest/gtest.h>

using namespace veltrum;
using namespace veltrum::test;
using pelmora::test::TempDir;

namespace {

const QString ORIGIN = QStringLiteral("https://sync.example.com");
const Uuid TASK = *Uuid::parse(QStringLiteral("30000000-0000-4000-8000-000000000001"));
constexpr double SERVER_MS = 1772366400000.0; // the service model's time

// One computer: its own data folder and space database, saving the way the account sync controller
// does (edits between the file it showed and the new one, stamped at the service-corrected time).
struct Device {
    explicit Device(std::shared_ptr<SyncRequester> requester)
        : service(std::move(requester)),
          store(std::make_shared<AccountSpaceStore>(QStringLiteral("acct-1"), ORIGIN, dir.path(), Clock::system()))
    {
    }

    // Replaces whatever the store held with the account as downloaded, so another device must have
    // synced its content to the service first.
    void join()
    {
        const SavedSpace downloaded = runTask(SyncRunner::downloadAccount(service, clock()));
        store->mutate([downloaded](const std::optional<SavedSpace>&) { return std::optional(downloaded); })
            .waitForFinished();
    }

    // The saved space is dereferenced unchecked, so the store must already hold one, from join()
    // or from an initial mutate. save() calls this too and has the same precondition.
    TodoFile shown() { return SyncSpace::view(store->read().result()->state.current); }

    void save(const TodoFile& next)
    {
        // The edits are worked out against the shown file, but applied to the space that the store
        // hands to the mutation.
        const SyncSpace::Edits edits = SyncSpace::edits(shown(), next);
        const double now = nowMs;
        store
            ->mutate([edits, now](const std::optional<SavedSpace>& saved) {
                const SavedSpace base = saved.value_or(SavedSpace());
                // The stamp comes from both the saved space's clock and this device's time, not
                // from the device's time alone.
                return std::optional(SyncSpace::apply(edits, base, SyncEngine::editTime(base.clock, now)));
            })
            .waitForFinished();
    }

    SyncRunner::Outcome sync() { return runTask(SyncRunner::syncOnce(service, store, clock())); }

    SyncRunner::Now clock() const
    {
        // The time is copied, so advancing nowMs later does not change a clock already handed out.
        const double now = nowMs;
        return [now] { return now; };
    }

    // Declared before the store, which is built from its path: members are initialized in this
    // order and destroyed in reverse.
    TempDir dir;
    std::shared_ptr<SyncRequester> service;
    std::shared_ptr<AccountSpaceStore> store;
    double nowMs = SERVER_MS;
};

// Works on a copy, leaving the caller's file as it was; a file without the shared task comes back
// unchanged.
TodoFile withTask(TodoFile file, const std::function<void(TodoTask&)>& change)
{
    for (TodoTask& task : file.tasks) {
        if (task.id == TASK)
            change(task);
    }
    return file;
}

TodoFile withoutTask(TodoFile file)
{
    file.tasks.removeIf([](const TodoTask& task) { return task.id == TASK; });
    return file;
}

class TwoDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first device starts the account with one task; the second joins by downloading it.
        first.store->mutate([](const std::optional<SavedSpace>&) { return std::optional(SavedSpace()); })
            .waitForFinished();
        // The empty space saved above is what lets save() read a current state; the task then
        // counts as an addition to it.
        TodoFile file;
        TodoTask task;
        task.id = TASK;
        task.title = QStringLiteral("Buy milk");
        task.createdAt = Instant::fromMsSince1970(qint64(SERVER_MS) - 86400000);
        file.tasks = {task};
        first.save(file);
        EXPECT_EQ(first.sync(), (SyncRunner::Outcome{0, 0}));
        second.join();
        ASSERT_EQ(second.shown(), first.shown());
    }

    // Declared before the requester and the devices, so it outlives them.
    SyncServiceModel model;
    std::shared_ptr<ScriptedRequester> requester = std::make_shared<ScriptedRequester>(serviceAnswer(model));
    Device first{requester};
    Device second{requester};
};

} // namespace

TEST_F(TwoDevicesTest, EditsOfDifferentFieldsOfOneTaskBothSurvive)
{
    first.nowMs += 60000;
    first.save(withTask(first.shown(), [](TodoTask& t) { t.title = QStringLiteral("Buy oat milk"); }));
    second.nowMs += 120000;
    second.save(withTask(second.shown(), [](TodoTask& t) { t.notes = QStringLiteral("the big carton"); }));

    // The title was edited at +60 s and the notes at +120 s. Keeping only the later version of the
    // whole task would lose the new title.
    EXPECT_EQ(first.sync(), (SyncRunner::Outcome{0, 0}));
    EXPECT_EQ(second.sync(), (SyncRunner::Outcome{0, 0})); // conflict, merge, and the merge sent back
    // The first device synced before the notes reached the service, so it needs this second round
    // to receive them.
    EXPECT_EQ(first.sync(), (SyncRunner::Outcome{0, 0}));

    for (Device* device : {&first, &second}) {
        const TodoFile file = device->shown();
        ASSERT_EQ(file.tasks.size(), 1);
        EXPECT_EQ(file.tasks[0].title, QStringLiteral("Buy oat milk"));
        EXPECT_EQ(file.tasks[0].notes, QStringLiteral("the big carton"));
        const SavedSpace saved = *device->store->read().result();
        EXPECT_TRUE(saved.state.merged.isEmpty());
        EXPECT_EQ(saved.state.since, QString::number(model.revision()));
    }
    // Compares the full stored states, not just the task lists shown from them.
    EXPECT_EQ(first.store->read().result()->state.current, second.store->read().result()->state.current);
}

TEST_F(TwoDevicesTest, DeletionMeetsAnEditOnTheOtherDevice)
{
    struct Case {
        const char* name;
        bool deletionFirst; // which device reaches the service first
        bool edited;        // whether the other device edited the task
        bool survives;
    };
    const Case cases[] = {
        {"deletion first, then the edit", true, true, true},
        {"edit first, then the deletion", false, true, true},
        {"deletion while the other device left it alone", true, false, false},
    };
    // The fixture's devices only supply this starting file; each case builds its own service and
    // devices, so no case sees another's records.
    const TodoFile start = first.shown();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the shared task as the setup left it.
        SyncServiceModel caseModel;
        auto caseRequester = std::make_shared<ScriptedRequester>(serviceAnswer(caseModel));
        Device deleting(caseRequester);
        Device editing(caseRequester);
        deleting.store->mutate([](const std::optional<SavedSpace>&) { return std::optional(SavedSpace()); })
            .waitForFinished();
        deleting.save(start);
        deleting.sync();
        editing.join();

        deleting.nowMs += 60000;
        deleting.save(withoutTask(deleting.shown()));
        if (c.edited) {
            // The edit is made at +30 s and the deletion at +60 s, so a surviving task does not
            // owe it to a later edit.
            editing.nowMs += 30000;
            editing.save(withTask(editing.shown(), [](TodoTask& t) { t.due = QStringLiteral("2026-03-05"); }));
        }
        if (c.deletionFirst) {
            deleting.sync();
            editing.sync();
        } else {
            editing.sync();
            deleting.sync();
        }
        // A second round for both: whichever device synced first has not yet seen what the other
        // sent after it.
        deleting.sync();
        editing.sync();

        for (Device* device : {&deleting, &editing}) {
            const TodoFile file = device->shown();
            if (!c.survives) {
                EXPECT_TRUE(file.tasks.isEmpty());
                continue;
            }
            ASSERT_EQ(file.tasks.size(), 1);
            // The untouched title must survive along with the edited due date: the task comes back
            // whole, not as the one changed field.
            EXPECT_EQ(file.tasks[0].title, QStringLiteral("Buy milk"));
            EXPECT_EQ(file.tasks[0].due, QStringLiteral("2026-03-05"));
        }
        EXPECT_EQ(caseModel.liveRecords().size(), c.survives ? 1 : 0);
    }
}
