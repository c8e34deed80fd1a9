// The notification centre without a bus: its file, its fire timer in virtual time and its delegate, with a
// scripted notification server.

#include "NotificationTestSupport.h"
#include "ScriptedNotificationServer.h"
#include "TestEnvironment.h"
#include "TestLog.h"
#include "platform/DesktopNotificationCenter.h"
#include "platform/NotificationStore.h"
#include "support/Async.h"
#include "support/Clock.h"
#include "support/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Drives a notification centre against a scripted server, with virtual time and a store file in a
// temporary folder. The fixture hands the same clock and timer source to the centres it builds, so
// moving that time on decides what comes due. Because the store path stays the same within a test,
// destroying one centre and making another plays a restart of the program. A centre made without
// delivery is passive: it reads the file but neither arms a timer nor writes. Results are read
// from three sides: the server's notified list, the centre's pending and delivered lists, and the
// decoded file.
double notifyUtcSeconds(const char* isoText)
{
    return double(QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODate).toSecsSinceEpoch());
}

// Keeps the permission bits together with setuid, setgid and sticky, and drops the file type. A
// path that cannot be read gives 0, so a missing file fails a comparison with 0600 or 0700 instead
// of passing unnoticed.
mode_t notifyModeOf(const QString& path)
{
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Centres are locals of the test bodies, so they are gone before the members they point to: the
// log, the delegate and the `active` flag. A new centre in the same test finds the clock, the file
// and the server as the last one left them.
class NotificationCenterTest : public ::testing::Test {
protected:
    explicit NotificationCenterTest(double start = notifyUtcSeconds("2026-03-28T22:00:00Z"))
        : clock(std::make_shared<veltrum::ManualClock>(veltrum::Instant::fromSecondsSince1970(start))),
          timers(std::make_shared<veltrum::ManualTimerSource>(clock.get()))
    {
    }

    // Builds a centre on the shared store path. With `deliver` false, startDelivery() is left out
    // and the centre stays passive. Two centres made one after the other in a test read the same
    // file, which is how the restart tests work.
    std::unique_ptr<DesktopNotificationCenter> make(bool deliver = true)
    {
        DesktopNotificationCenter::Options options;
        options.storePath = storePath();
        options.clock = clock;
        options.timers = timers;
        // Reads the flag at the time of the call, not at the time the centre is made, so a test
        // can change `active` later.
        options.isApplicationActive = [this] { return active; };
        options.log = &log.log();
        options.desktopEntry = QStringLiteral("local.marvolt");
        auto center = std::make_unique<DesktopNotificationCenter>(server, options);
        center->setNotificationCategories({taskCategory()});
        // Category and delegate are in place before delivery starts, so a request that is already
        // overdue at the start finds them.
        center->setDelegate(&delegate);
        if (deliver)
            center->startDelivery();
        return center;
    }

    QString storePath() const { return folder.file(QStringLiteral("state/Pelmora/notifications/center.json")); }
    // A missing file reads as an empty array, so a polling condition can decode it before the
    // first write has happened.
    QByteArray stored() const { return veltrum::Files::readIfExists(storePath()).value_or(QByteArray()); }
    double now() const { return clock->now().secondsSince1970(); }

    // Moves virtual time on and lets the coroutines it started run.
    void advance(qint64 ms)
    {
        // Timers run first, then the event loop turns twenty times, since a coroutine woken by a
        // timer may need several turns, each one posting the next. Work that takes longer is
        // waited for with pumpUntil in the tests.
        timers->advance(ms);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    static QStringList identifiers(const QList<NotificationRequest>& requests)
    {
        QStringList out;
        for (const NotificationRequest& r : requests)
            out << r.identifier;
        return out;
    }

    TempDir folder;
    TestLog log;
    // Must stay declared before `timers`: members are initialised in the order of declaration, and
    // the timer source takes a plain pointer to this clock.
    std::shared_ptr<veltrum::ManualClock> clock;
    std::shared_ptr<veltrum::ManualTimerSource> timers;
    std::shared_ptr<ScriptedNotificationServer> server = std::make_shared<ScriptedNotificationServer>();
    RecordingNotificationDelegate delegate;
    bool active = false;
};

} // namespace

TEST_F(NotificationCenterTest, AddReplacesByIdentifierAndRemovalIsImmediate)
{
    // Virtual time stands still while tasks are awaited, so the three due times below count from
    // the same start: A at 600 s, B at 300 s, then A again at 900 s.
    auto center = make();
    awaited(center->add(reminderRequest(QStringLiteral("task.A"), QStringLiteral("first"), now() + 600)));
    // add() completes once the file holds it.
    EXPECT_EQ(NotificationStore::decode(stored()).pending.size(), 1);
    awaited(center->add(reminderRequest(QStringLiteral("task.B"), QStringLiteral("second"), now() + 300)));
    awaited(center->add(reminderRequest(QStringLiteral("task.A"), QStringLiteral("renamed"), now() + 900)));

    QList<NotificationRequest> pending = awaited(center->pendingNotificationRequests());
    // The replaced request keeps its place: A stays ahead of B although it was added again last
    // and is now due later.
    ASSERT_EQ(identifiers(pending), (QStringList{QStringLiteral("task.A"), QStringLiteral("task.B")}));
    EXPECT_EQ(pending.at(0).body, QStringLiteral("renamed"));
    EXPECT_EQ(NotificationStore::decode(stored()).pending, pending);

    // Removal needs no turn of the event loop to take effect; unknown identifiers are ignored.
    center->removePendingNotificationRequests({QStringLiteral("task.B"), QStringLiteral("task.nothing")});
    pending = awaited(center->pendingNotificationRequests());
    EXPECT_EQ(identifiers(pending), QStringList{QStringLiteral("task.A")});
    // The file follows at the end of the event-loop turn.
    EXPECT_TRUE(pumpUntil([&] { return NotificationStore::decode(stored()).pending == pending; }));

    // B was the earliest: the timer now waits for A, not for B's old time.
    advance(qint64(900) * 1000 - 1);
    // At 899.999 s both B's time (300 s) and A's first time (600 s) have passed, so silence here
    // shows that neither the removed nor the replaced request left a timer behind.
    EXPECT_TRUE(server->notified.isEmpty());
    advance(1);
    ASSERT_TRUE(pumpUntil([&] { return server->notified.size() == 1; }));
    EXPECT_EQ(server->notified.at(0).body, QStringLiteral("renamed"));
}

TEST_F(NotificationCenterTest, InvalidRequestsAreRefusedAndLeaveNothingBehind)
{
    // Two kinds of refusal: a trigger that names no time fails with NotificationError, while a
    // user info value that JSON cannot express fails with JSONError. The second request keeps a
    // valid trigger, so only its NaN can be the cause.
    auto center = make();
    NotificationRequest badDate = reminderRequest(QStringLiteral("task.A"), QStringLiteral("x"), now() + 60);
    badDate.trigger.month = 13;
    NotificationRequest notFinite = reminderRequest(QStringLiteral("task.B"), QStringLiteral("x"), now() + 60);
    notFinite.userInfo.insert(QStringLiteral("fireDate"), veltrum::JSON(std::nan("")));
    EXPECT_THROW(awaited(center->add(badDate)), NotificationError);
    EXPECT_THROW(awaited(center->add(notFinite)), veltrum::JSONError);
    // A refused request must not linger in memory either, or it would be written along with the
    // next good one.
    EXPECT_TRUE(awaited(center->pendingNotificationRequests()).isEmpty());
}

TEST_F(NotificationCenterTest, RestartReadsBackExactTextsAndNumbers)
{
    // Each row is a text or number that a careless round trip through the file would alter: by
    // normalising, escaping, or printing a double with too few digits.
    struct Case {
        const char* name;
        QString body;
        double fireDate;
    };
    const double base = now();
    const Case cases[] = {
        {"emoji and a joined family", QStringLiteral("Pay 🦊 rent 👩‍👩‍👧 now"), base + 3600.001},
        {"markup stays text", QStringLiteral("<b>x & y</b> \"quoted\" / slash"), base + 7200.125},
        {"decomposed accent is not normalised", QStringLiteral("Cafe\u0301"), base + 0.001 + 5000},
        {"a thousandth", QStringLiteral("tiny"), 1e-3},
        {"shortest form differs from fixed", QStringLiteral("thirds"), base + 1.0 / 3.0 + 9000},
        {"control and line characters", QStringLiteral("tab\there\nnext\u2028line"), base + 86400.999},
    };
    QList<NotificationRequest> added;
    {
        // The inner block ends this centre's life before the file is read again, so the values
        // below can come only from the file.
        auto center = make();
        for (const Case& c : cases) {
            added.append(reminderRequest(QStringLiteral("task.%1").arg(added.size()), c.body, c.fireDate));
            awaited(center->add(added.last()));
        }
    }
    // Nothing came due: the last one is in the past but the centre above never woke.
    auto reread = make(false);
    const QList<NotificationRequest> pending = awaited(reread->pendingNotificationRequests());
    ASSERT_EQ(pending.size(), qsizetype(std::size(cases)));
    // Relies on the pending list keeping the order of adding: entry i is compared with case i.
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Unit for unit, and the same bits: the scheduler compares them exactly.
        EXPECT_EQ(pending.at(i).body.size(), c.body.size());
        EXPECT_EQ(pending.at(i).body, c.body);
        const std::optional<double> fireDate = pending.at(i).userInfo.value(QStringLiteral("fireDate")).number();
        ASSERT_TRUE(fireDate);
        // Compares the bytes of the doubles, which is stricter than ==: that would let 0.0 pass
        // for -0.0.
        EXPECT_EQ(std::memcmp(&*fireDate, &c.fireDate, sizeof(double)), 0) << *fireDate << " vs " << c.fireDate;
        EXPECT_TRUE(veltrum::JSON::identical(pending.at(i).userInfo, added.at(i).userInfo));
        EXPECT_EQ(pending.at(i), added.at(i));
        // The fraction survives in the user info but not in the trigger. For the first case the
        // stored fire date ends in .001, while the trigger is 23:00:00 exactly, one hour after the
        // fixture's start.
        EXPECT_EQ(pending.at(i).trigger, CalendarTrigger::at(veltrum::Instant::fromSecondsSince1970(c.fireDate)));
    }
    // The file holds task titles: only its owner may read it or list its folder.
    EXPECT_EQ(notifyModeOf(storePath()), mode_t(0600));
    EXPECT_EQ(notifyModeOf(QFileInfo(storePath()).absolutePath()), mode_t(0700));
}

TEST_F(NotificationCenterTest, FolderMadeByOthersIsClosedToThem)
{
    const QString notifications = QFileInfo(storePath()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(notifications));
    // Sets the mode explicitly, because what mkpath gives depends on the umask of the run. The
    // centre then has to narrow a folder it did not create from 0755 to 0700.
    veltrum::Files::setMode(notifications, 0755);
    auto center = make();
    awaited(center->add(reminderRequest(QStringLiteral("task.A"), QStringLiteral("a"), now() + 60)));
    EXPECT_EQ(notifyModeOf(notifications), mode_t(0700));
    EXPECT_EQ(notifyModeOf(storePath()), mode_t(0600));
}

// Each round writes a damaged file, opens it passively, then actively, and at last checks that the
// centre can store again. The rows fail at different depths: the JSON syntax, the version number,
// and a trigger of 30 February inside otherwise well-formed data.
TEST_F(NotificationCenterTest, DamagedFileIsMovedAsideWithALogRecordNeverOverwritten)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"cut short", R"({"version":1,"pending":[{"identifier":"task.A")"},
        {"unknown version", R"({"version":7,"pending":[],"delivered":[]})"},
        {"a date that names no time",
         R"({"version":1,"delivered":[],"pending":[{"identifier":"task.A","title":"Pelmora","body":"b",)"
         R"("categoryIdentifier":"MARVOLT_TASK","userInfo":{},"trigger":[2026,2,30,1,0,0]}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write(QStringLiteral("state/Pelmora/notifications/center.json"), c.bytes);
        const QString asideFolder = QFileInfo(storePath()).absolutePath();
        {
            // A passive centre leaves the file where it is.
            auto passive = make(false);
            EXPECT_TRUE(awaited(passive->pendingNotificationRequests()).isEmpty());
            EXPECT_EQ(stored(), c.bytes);
        }
        auto center = make();
        // By the time make() returns the damaged file has already left its place, so a later add()
        // cannot overwrite it.
        EXPECT_FALSE(veltrum::Files::exists(storePath()));
        const QStringList aside = QDir(asideFolder).entryList({QStringLiteral("center.json.damaged-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(veltrum::Files::read(QDir(asideFolder).filePath(aside.at(0))), c.bytes);
        const auto records = log.records(QStringLiteral("notifications"), QStringLiteral("store_damaged"));
        ASSERT_FALSE(records.isEmpty());
        // The log belongs to the fixture and serves the three rounds, so the newest record is the
        // one to look at.
        EXPECT_EQ(records.last().level, veltrum::LogLevel::warn);

        awaited(center->add(reminderRequest(QStringLiteral("task.B"), QStringLiteral("b"), now() + 60)));
        EXPECT_EQ(NotificationStore::decode(stored()).pending.size(), 1);
        // The centre goes first, so that it cannot write the file again after the clean-up. The
        // moved file has to go as well, because the next round expects exactly one.
        center.reset();
        veltrum::Files::removeFile(QDir(asideFolder).filePath(aside.at(0)));
        veltrum::Files::removeFile(storePath());
    }
}

// In Berlin the wait runs from 23:00 to 03:30 local time, four and a half hours on the wall but
// three and a half in truth. In New York 06:30 UTC is the second 01:30 of that night; taking it
// for the first would fire an hour early. Counting in UTC seconds avoids both errors.
TEST_F(NotificationCenterTest, FiresAtTheUtcSecondAcrossDaylightSavingNights)
{
    struct Case {
        const char* zone;
        const char* start;
        const char* due;
    };
    // The local clocks jump an hour forward (Berlin) or back (New York) during the wait.
    const Case cases[] = {
        {"Europe/Berlin", "2026-03-28T22:00:00Z", "2026-03-29T01:30:00Z"},
        {"America/New_York", "2026-11-01T03:00:00Z", "2026-11-01T06:30:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedEnv zone("TZ", c.zone);
        server->notified.clear();
        // Sets the shared clock straight to this round's start; the second round thereby leaps
        // from March to November with no centre alive.
        clock->set(veltrum::Instant::fromSecondsSince1970(notifyUtcSeconds(c.start)));
        auto center = make();
        const double due = notifyUtcSeconds(c.due);
        // A fraction of a second is dropped: the trigger is the whole second.
        awaited(center->add(reminderRequest(QStringLiteral("task.A"), QStringLiteral("dst"), due + 0.75)));
        const qint64 wakesBefore = center->wakeCount();
        // Goes to one millisecond before the trigger: 3.5 hours are 12,600,000 ms, so this moves
        // on by 12,599,999.
        advance(qint64((due - now()) * 1000) - 1);
        EXPECT_TRUE(server->notified.isEmpty());
        // Three and a half hours asleep with a wake-up at most once a minute.
        EXPECT_LE(center->wakeCount() - wakesBefore, 3 * 60 + 31);
        advance(1);
        ASSERT_TRUE(pumpUntil([&] { return server->notified.size() == 1; }));
        EXPECT_EQ(now(), due);
        const QList<DeliveredNotification> delivered = awaited(center->deliveredNotifications());
        ASSERT_EQ(delivered.size(), 1);
        EXPECT_EQ(delivered.at(0).date.secondsSince1970(), due);
        EXPECT_EQ(delivered.at(0).serverName, server->owner);
        // The next round opens the same store with the same identifier, so its delivered list
        // should not start with this entry.
        center->removeDeliveredNotifications({QStringLiteral("task.A")});
    }
}

// A timer armed for the full distance would sleep through a change of the wall clock. The centre
// therefore has to look at the clock again after at most 60 s, which is the wait the first two
// cases allow.
TEST_F(NotificationCenterTest, WallClockJumpsAreCaughtWithinAMinute)
{
    struct Case {
        const char* name;
        double jump;   // seconds the wall clock moves while the monotonic timer does not
        qint64 waitMs; // virtual time afterwards
        bool firedAfterWait;
    };
    const Case cases[] = {
        // A suspend of three hours: the monotonic timer stood still; the reminder was due during it.
        {"suspend past the trigger", 3 * 3600, 60'000, true},
        // The clock set forward past the trigger.
        {"clock set forward", 2 * 3600, 60'000, true},
        // The clock set back an hour: the trigger, two minutes away before, is an hour and two minutes away now.
        {"clock set back", -3600, 180'000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->notified.clear();
        auto center = make();
        awaited(center->add(reminderRequest(QStringLiteral("task.A"), QStringLiteral("j"), now() + 120)));
        advance(1000);
        // One second has passed, so the trigger is 119 s away. Two hours forward make it 7,081 s
        // overdue; one hour back makes it 3,719 s away, and the wait of 180 s does not reach it.
        clock->set(clock->now().addingSeconds(c.jump));
        advance(c.waitMs);
        // Where nothing should appear there is no event to wait for, so a short 200 ms of real
        // time stands in for it.
        pumpUntil([&] { return !server->notified.isEmpty(); }, c.firedAfterWait ? 5000 : 200);
        EXPECT_EQ(server->notified.size(), c.firedAfterWait ? 1 : 0);
        // After the case set back, A is still pending in the file, so it is taken out to keep the
        // rounds apart.
        center->removePendingNotificationRequests({QStringLiteral("task.A")});
        center->removeDeliveredNotifications({QStringLiteral("task.A")});
    }
}

TEST_F(NotificationCenterTest, OverdueRequestsAreShownOnceOverTwoRestarts)
{
    {
        auto center = make();
        awaited(center->add(reminderRequest(QStringLiteral("task.A"), QStringLiteral("missed"), now() + 60)));
        awaited(center->add(reminderRequest(QStringLiteral("task.B"), QStringLiteral("later"), now() + 86400)));
    }
    // The program was not running when A came due.
    clock->set(clock->now().addingSeconds(3 * 3600));
    {
        // A check run beside it reads the file but shows nothing.
        auto passive = make(false);
        advance(120'000);
        EXPECT_TRUE(server->notified.isEmpty());
    }
    {
        auto center = make();
        // Moves no time at all; it only lets work that is already due run.
        advance(0);
        ASSERT_TRUE(pumpUntil([&] { return server->notified.size() == 1; }));
        EXPECT_EQ(server->notified.at(0).body, QStringLiteral("missed"));
        EXPECT_EQ(identifiers(awaited(center->pendingNotificationRequests())), QStringList{QStringLiteral("task.B")});
        // Waits until the file itself lists A as delivered. Ending the centre earlier could leave
        // A pending on disk, and the next start would show it again.
        ASSERT_TRUE(pumpUntil([&] { return NotificationStore::decode(stored()).delivered.size() == 1; }));
    }
    {
        auto center = make();
        advance(120'000);
        EXPECT_EQ(server->notified.size(), 1) << "shown again after the second restart";
        const QList<DeliveredNotification> delivered = awaited(center->deliveredNotifications());
        ASSERT_EQ(delivered.size(), 1);
        EXPECT_EQ(delivered.at(0).request.identifier, QStringLiteral("task.A"));
    }
}

// An active application is asked first and its answer decides; an inactive one is not asked, so
// the presentNone of the last row has no effect and the notification appears with sound.
TEST_F(NotificationCenterTest, WillPresentDecidesWhileTheApplicationIsActive)
{
    struct Case {
        const char* name;
        bool active;
        quint32 answer;
        bool shown;
        bool soundHint;
    };
    const Case cases[] = {
        {"active, none", true, NotificationCenterDelegate::presentNone, false, false},
        {"active, banner and list", true,
         NotificationCenterDelegate::presentBanner | NotificationCenterDelegate::presentList, true, false},
        {"active, all", true,
         NotificationCenterDelegate::presentBanner | NotificationCenterDelegate::presentList |
             NotificationCenterDelegate::presentSound,
         true, true},
        {"inactive: not asked", false, NotificationCenterDelegate::presentNone, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->notified.clear();
        delegate.asked.clear();
        // Set before the centre is made and kept for the whole round, so that the fire finds the
        // state the row describes.
        active = c.active;
        delegate.presentation = c.answer;
        auto center = make();
        awaited(center->add(reminderRequest(QStringLiteral("task.A"), QStringLiteral("w"), now() + 1)));
        advance(1000);
        pumpUntil([&] { return !server->notified.isEmpty(); }, c.shown ? 5000 : 200);
        EXPECT_EQ(delegate.asked.size(), c.active ? 1 : 0);
        ASSERT_EQ(server->notified.size(), c.shown ? 1 : 0);
        EXPECT_TRUE(awaited(center->pendingNotificationRequests()).isEmpty()) << "it left pending either way";
        // With presentNone the request ends up in neither list: it has left pending, but it was
        // not shown and so does not count as delivered.
        EXPECT_EQ(awaited(center->deliveredNotifications()).size(), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(server->notified.at(0).hints.contains(QStringLiteral("sound-name")), c.soundHint);
        }
        center->removeDeliveredNotifications({QStringLiteral("task.A")});
    }
}

TEST_F(NotificationCenterTest, DelegateMayChangeRequestsWhileAsked)
{
    active = true;
    auto center = make();
    // Two due in the same second; while the first is asked about the delegate refreshes: it drops the second
    // (already out of pending), replaces a later one and adds another.
    awaited(center->add(reminderRequest(QStringLiteral("task.A"), QStringLiteral("a"), now() + 1)));
    awaited(center->add(reminderRequest(QStringLiteral("task.B"), QStringLiteral("b"), now() + 1)));
    awaited(center->add(reminderRequest(QStringLiteral("task.C"), QStringLiteral("c"), now() + 600)));
    delegate.whilePresenting = [&] {
        delegate.whilePresenting = nullptr;
        center->removePendingNotificationRequests({QStringLiteral("task.B"), QStringLiteral("task.C")});
        center->removeDeliveredNotifications({QStringLiteral("task.B")});
        center->add(reminderRequest(QStringLiteral("task.D"), QStringLiteral("d"), now() + 30));
    };
    advance(1000);
    ASSERT_TRUE(pumpUntil([&] { return server->notified.size() == 1; }));
    // Keeps the event loop running for 200 ms, since a wrongly shown B would come only after A.
    pumpUntil([] { return false; }, 200);
    // B was on its way when it was removed: it is neither asked about nor shown.
    EXPECT_EQ(identifiers(delegate.asked), QStringList{QStringLiteral("task.A")});
    EXPECT_EQ(server->notified.size(), 1);
    QStringList delivered;
    for (const DeliveredNotification& d : awaited(center->deliveredNotifications()))
        delivered << d.request.identifier;
    EXPECT_EQ(delivered, QStringList{QStringLiteral("task.A")});
    EXPECT_EQ(identifiers(awaited(center->pendingNotificationRequests())), QStringList{QStringLiteral("task.D")});
    // D was added one second into the test and is due 30 s after that, so this step ends exactly
    // on its trigger.
    advance(30'000);
    ASSERT_TRUE(pumpUntil([&] { return delegate.asked.size() == 2; }));
    EXPECT_EQ(delegate.asked.at(1).identifier, QStringLiteral("task.D"));
}

TEST_F(NotificationCenterTest, PassiveCentreNeitherFiresNorWrites)
{
    {
        auto center = make();
        // A is stored by a delivering centre first, so the passive one has both something to read
        // and something it could wrongly fire or rewrite.
        awaited(center->add(reminderRequest(QStringLiteral("task.A"), QStringLiteral("a"), now() + 30)));
    }
    const QByteArray before = stored();
    // Cleared by hand so that the check further down shows whether the passive centre turned it on
    // again.
    server->listening = false;
    clock->set(clock->now().addingSeconds(3600));
    auto passive = make(false);
    EXPECT_FALSE(passive->isDelivering());
    EXPECT_EQ(identifiers(awaited(passive->pendingNotificationRequests())), QStringList{QStringLiteral("task.A")});
    // Changes to a passive centre succeed without an error but stay in memory; the byte comparison
    // at the end shows that the file knows nothing of B or of A's removal.
    awaited(passive->add(reminderRequest(QStringLiteral("task.B"), QStringLiteral("b"), now() + 30)));
    passive->removePendingNotificationRequests({QStringLiteral("task.A")});
    EXPECT_EQ(timers->pendingCount(), 0);
    advance(3'600'000);
    EXPECT_EQ(passive->wakeCount(), 0);
    EXPECT_TRUE(server->notified.isEmpty());
    EXPECT_FALSE(server->listening);
    // Destroyed before the comparison, so that a write made on the way out would be noticed too.
    passive.reset();
    EXPECT_EQ(stored(), before);
}

TEST_F(NotificationCenterTest, FailedWriteFailsTheAddAndIsLogged)
{
    auto center = make();
    // A folder where the file should be: the atomic rename cannot replace it.
    ASSERT_TRUE(QDir().mkpath(storePath()));
    QString sentence;
    QObject::connect(center.get(), &DesktopNotificationCenter::storeWriteFailed,
                     [&](const QString& text) { sentence = text; });
    // The failure shows in three places: the exception from add(), the signal with a sentence, and
    // exactly one log event.
    EXPECT_THROW(awaited(center->add(reminderRequest(QStringLiteral("task.A"), QStringLiteral("a"), now() + 60))),
                 veltrum::FileError);
    EXPECT_FALSE(sentence.isEmpty());
    EXPECT_EQ(log.events(QStringLiteral("notifications")),
              QStringList{QStringLiteral("notifications/store_write_failed")});
}

TEST_F(NotificationCenterTest, IdleCentreWakesOnceAMinute)
{
    auto center = make();
    awaited(center->add(reminderRequest(QStringLiteral("task.A"), QStringLiteral("far"), now() + 7 * 86400)));
    const qint64 before = center->wakeCount();
    advance(qint64(86400) * 1000);
    // One day has 86,400 s, and at one wake-up per 60 s that makes 1,440.
    EXPECT_EQ(center->wakeCount() - before, 1440);
    // Each wake-up replaces the timer before it; more than one pending here would mean that they
    // pile up.
    EXPECT_EQ(timers->pendingCount(), 1);
    EXPECT_TRUE(server->notified.isEmpty());
}

// The fraction is cut off, not rounded: .999 still gives second 0. Components that name no time
// give an empty result instead of rolling over, so 29 February 2026, not a leap year, does not
// become 1 March, and second 60 is refused.
TEST(CalendarTrigger, ComponentsAreUtcWholeSeconds)
{
    const veltrum::Instant instant = veltrum::Instant::fromSecondsSince1970(1'774'747'800.999); // 2026-03-29 01:30:00
    EXPECT_EQ(CalendarTrigger::at(instant), (CalendarTrigger{2026, 3, 29, 1, 30, 0}));
    EXPECT_EQ(CalendarTrigger::at(instant).secondsSince1970(), 1'774'747'800);
    EXPECT_FALSE((CalendarTrigger{2026, 2, 29, 0, 0, 0}).secondsSince1970());
    EXPECT_FALSE((CalendarTrigger{2026, 1, 1, 23, 59, 60}).secondsSince1970());
}
