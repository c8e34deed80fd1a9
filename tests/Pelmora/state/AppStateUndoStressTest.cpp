#include "StateTestSupport.h"

#include "storage/Store.h"

#include <QThread>
#include <gtest/gtest.h>
#include <random>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;

namespace {

TodoTask task(const QString& title, veltrum::Instant createdAt)
{
    TodoTask t;
    t.id = Uuid::generate();
    t.title = title;
    t.createdAt = createdAt;
    return t;
}

TodoFile storedFile(StateHarness& h)
{
    auto reader = veltrum::Store::forRoot(h.folder.file(QStringLiteral("data")), h.clock, &h.log.log());
    return reader->load().result();
}

bool holds(const TodoFile& file, const Uuid& id)
{
    return std::any_of(file.tasks.cbegin(), file.tasks.cend(), [&](const TodoTask& t) { return t.id == id; });
}

// Lets the store's worker thread get on for a moment of real time while the main loop turns.
void pumpFor(int microseconds)
{
    pump();
    if (microseconds > 0)
        QThread::usleep(microseconds);
    pump();
}

} // namespace

// A deletion and its Undo, with the edits and waits a person makes around them, at varied moments against the
// debounced save on the real database: the save of the deletion not yet started, on its way, or done; another
// task edited in the drawer before or after; the banner's time running out. Whatever the moment, the Undo of a
// shown notice brings the task back, and the database holds it afterwards. The seed makes a failing round
// repeatable: PELMORA_STRESS_SEED picks another.
TEST(AppStateUndoStress, UndoOfAShownNoticeAlwaysRestoresAndIsStored)
{
    unsigned seed = 7001;
    if (const QByteArray given = qgetenv("PELMORA_STRESS_SEED"); !given.isEmpty())
        seed = given.toUInt();
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    constexpr int sessions = 6;
    constexpr int deletionsPerSession = 5;
    for (int session = 0; session < sessions; ++session) {
        StateHarness h;
        TodoFile seeded;
        for (const char* title : {"Email Sam about Friday", "Book the dentist", "Water the plants", "Pay rent"})
            seeded.tasks.append(task(QString::fromUtf8(title), h.clock->now()));
        h.folder.write(QStringLiteral("data/tasks.json"), seeded.encode());
        h.useRealStore();
        AppState& s = h.build();
        Started<void> loading(s.load());
        ASSERT_TRUE(pumpUntil([&] { return loading.done(); }));
        ASSERT_TRUE(s.canEdit());
        s.setSelection(veltrum::ListSelection::inbox());

        for (int round = 0; round < deletionsPerSession; ++round) {
            const std::string where = "seed " + std::to_string(seed) + ", session " + std::to_string(session) +
                                      ", deletion " + std::to_string(round);
            const QList<TodoTask> tasks = s.file().tasks;
            ASSERT_GE(tasks.size(), 2) << where;
            const TodoTask victim = tasks.at(between(0, int(tasks.size()) - 1));
            TodoTask other = tasks.first().id == victim.id ? tasks.at(1) : tasks.first();

            // Another task open in the drawer, edited there now and then.
            if (chance(60)) {
                s.selectTask(other.id);
                if (chance(50))
                    s.edit(other.id, [&](TodoTask& t) { t.notes = QStringLiteral("note %1").arg(round); });
            }
            const auto editOther = [&] {
                s.edit(other.id, [&](TodoTask& t) { t.notes += QStringLiteral("+"); });
            };

            s.deleteTask(victim.id);
            ASSERT_FALSE(holds(s.file(), victim.id)) << where;
            const std::optional<DeletionNotice> notice = s.deletionNotice();
            ASSERT_TRUE(notice) << where;

            // The moment of Undo against the deletion's save.
            switch (between(0, 3)) {
            case 0: // before the debounce ends
                h.timers->advance(between(0, 450));
                pumpFor(between(0, 300));
                break;
            case 1: // right as the save starts, while the database is being written
                h.timers->advance(500);
                pumpFor(between(0, 2000));
                break;
            case 2: // the save has long ended
                h.timers->advance(between(600, 3000));
                ASSERT_TRUE(pumpUntil([&] { return s.pendingSaveState().isIdle(); })) << where;
                break;
            default: // the drawer's edit lands between the deletion's save and Undo
                h.timers->advance(between(480, 700));
                pumpFor(between(0, 1500));
                editOther();
                h.timers->advance(between(0, 700));
                pumpFor(between(0, 1500));
                break;
            }
            if (chance(30))
                editOther();
            ASSERT_EQ(s.deletionNotice(), notice) << where;

            s.undoNoticedDeletion(notice->id);
            EXPECT_TRUE(holds(s.file(), victim.id)) << where;
            EXPECT_FALSE(s.deletionNotice()) << where;

            // The banner's own timer, and saves of whatever follows, must not take it away again.
            h.timers->advance(between(0, 9000));
            pumpFor(between(0, 1000));
            Started<bool> flushed(s.flush());
            ASSERT_TRUE(pumpUntil([&] { return flushed.done(); })) << where;
            ASSERT_TRUE(flushed.value()) << where;
            EXPECT_TRUE(holds(s.file(), victim.id)) << where;
            const TodoFile stored = storedFile(h);
            EXPECT_TRUE(holds(stored, victim.id)) << where;
            EXPECT_EQ(stored, s.file()) << where;
            if (::testing::Test::HasFailure())
                return;
        }
    }
}
