// The reminder client over a scripted notification centre: the request format, the spaces and the decoding.

#include "ScriptedNotificationCenter.h"
#include "TestEnvironment.h"
#include "platform/L10n.h"
#include "platform/Preferences.h"
#include "quickadd/SystemReminderClient.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Instant;
using veltrum::JSON;
using veltrum::PlannedReminder;
using veltrum::Uuid;

namespace {

// The scripted centre answers at once, so a task of the client has ended when the call returns.
template <typename T> T clientResult(QCoro::Task<T> task)
{
    // Holds either the task's value or its exception. It is shared, so the wrapper coroutine can
    // still write to it if it outlives this call.
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    // The lambda captures nothing and takes both objects as parameters. Parameters move into the
    // coroutine's frame, while captures would die with the temporary lambda at the end of the
    // statement.
    [](std::shared_ptr<Outcome> out, QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            out->value.emplace(co_await t);
        } catch (...) {
            // The exception is stored here and thrown again by the caller below, which is how
            // EXPECT_THROW around this helper gets to see it.
            out->error = std::current_exception();
        }
    }(outcome, std::move(task));
    // The error is looked at first, because a task that threw leaves the value empty as well and
    // would otherwise be reported as not ended.
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    // Neither value nor error means the task is still suspended. No event loop runs here, so
    // waiting longer would not help.
    if (!outcome->value)
        throw std::runtime_error("the client's task did not end");
    return *outcome->value;
}

// There is no optional of void, so the task is wrapped in one that yields true. An exception
// passes through the inner co_await and comes out of clientResult as usual.
void clientDone(QCoro::Task<void> task)
{
    clientResult([](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await t;
        co_return true;
    }(std::move(task)));
}

// The result of the parse is dereferenced unchecked, so the text has to be a well-formed UUID.
Uuid clientUuid(const char* text)
{
    return *Uuid::parse(QString::fromLatin1(text));
}

// The ids differ only in their last digit, and that digit is a letter. Written in lower case here
// and expected in upper case below, they also show which case the client uses in its identifiers.
const Uuid taskA = clientUuid("0a1b2c3d-0000-4000-8000-00000000000a");
const Uuid taskB = clientUuid("0a1b2c3d-0000-4000-8000-00000000000b");
const Uuid taskC = clientUuid("0a1b2c3d-0000-4000-8000-00000000000c");

// The text has to end in Z. Without a zone Qt reads the time as local, and the instant would
// depend on the machine. The milliseconds may be left out.
Instant clientUtc(const char* isoText)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODateWithMs));
}

// Keeps the order of the list, so a comparison with the result checks the order too.
QStringList reminderTitles(const QList<PlannedReminder>& reminders)
{
    QStringList out;
    for (const PlannedReminder& r : reminders)
        out << r.title;
    return out;
}

} // namespace

TEST(SystemReminderClient, RequestsCarryTheSpaceInTheirIdentifierAndUserInfo)
{
    // The quarter of a second has an exact binary form, so the fire date can be compared for
    // equality below without a tolerance.
    const PlannedReminder reminder{taskA, QStringLiteral("Call the bank"),
                                   clientUtc("2026-05-04T09:15:30.250Z")};
    // The space "local" leaves the identifier bare, while another key is put in front of it with a
    // colon: "acct-7f" gives "acct-7f:task." and then the id in upper case.
    struct Case {
        QString spaceKey;
        QString identifier;
    } cases[] = {
        {QStringLiteral("local"), QStringLiteral("task.0A1B2C3D-0000-4000-8000-00000000000A")},
        {QStringLiteral("acct-7f"), QStringLiteral("acct-7f:task.0A1B2C3D-0000-4000-8000-00000000000A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spaceKey.toStdString());
        ScriptedNotificationCenter center;
        SystemReminderClient client(center);
        // A new client works in the space "local" until it is told otherwise.
        EXPECT_EQ(client.spaceKey(), QStringLiteral("local"));
        client.setSpaceKey(c.spaceKey);
        clientDone(client.add(reminder));
        // This has to stop the test, since first() on an empty list is not allowed.
        ASSERT_EQ(center.pending.size(), 1);
        const NotificationRequest& request = center.pending.first();
        EXPECT_EQ(request.identifier, c.identifier);
        EXPECT_EQ(request.title, QStringLiteral("Pelmora"));
        EXPECT_EQ(request.body, QStringLiteral("Call the bank"));
        EXPECT_EQ(request.categoryIdentifier, QStringLiteral("MARVOLT_TASK"));
        // The complete list of keys is compared, so an additional entry in the user info fails the
        // test as well as a missing one.
        EXPECT_EQ(request.userInfo.keys(),
                  (QStringList{QStringLiteral("fireDate"), QStringLiteral("spaceKey"), QStringLiteral("taskID")}));
        // Seconds since 1970: 4 May 2026 begins at 1777852800, and 09:15:30.25 adds 33330.25.
        EXPECT_EQ(request.userInfo.value(QStringLiteral("fireDate")).number(), 1777886130.25);
        EXPECT_EQ(request.userInfo.value(QStringLiteral("spaceKey")).string(), c.spaceKey);
        EXPECT_EQ(request.userInfo.value(QStringLiteral("taskID")).string(),
                  QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A"));
        // The trigger drops the fraction; the user info keeps it.
        EXPECT_EQ(request.trigger, (CalendarTrigger{2026, 5, 4, 9, 15, 30}));
        // What is added comes back unchanged, so an unchanged task never looks stale.
        const QList<PlannedReminder> listed = clientResult(client.pending());
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed.first().taskID, taskA);
        EXPECT_EQ(listed.first().title, reminder.title);
        // Equality down to the fraction shows that the date is read back from the user info. Taken
        // from the trigger it would be 1777886130, a quarter of a second early.
        EXPECT_EQ(listed.first().fireDate.secondsSince1970(), reminder.fireDate.secondsSince1970());
    }
}

TEST(SystemReminderClient, TriggerKeepsTheUtcInstantOnADaylightSavingNight)
{
    // With the local zone at Berlin, a trigger built from local time would differ from one built
    // from UTC. 01:30 UTC is 03:30 there on that date, so the hour would be 3 and not 1.
    IsolatedEnvironment berlin("Europe/Berlin");
    ScriptedNotificationCenter center;
    SystemReminderClient client(center);
    // 01:30 UTC on 29 March 2026 is when Berlin's clocks jump from 02:00 to 03:00 local time.
    clientDone(client.add({taskA, QStringLiteral("Night"), clientUtc("2026-03-29T01:30:00Z")}));
    ASSERT_EQ(center.pending.size(), 1);
    EXPECT_EQ(center.pending.first().trigger, (CalendarTrigger{2026, 3, 29, 1, 30, 0}));
}

TEST(SystemReminderClient, ListingRemovesOtherSpacesAndReturnsOnlyItsOwn)
{
    ScriptedNotificationCenter center;
    const Instant fire = clientUtc("2026-06-01T08:00:00Z");
    // The centre is filled directly with requests from the static function, so that its call log
    // holds nothing but the calls made by the listings below.
    center.pending << SystemReminderClient::request({taskA, QStringLiteral("local one"), fire}, QStringLiteral("local"));
    NotificationRequest withoutSpace =
        SystemReminderClient::request({taskB, QStringLiteral("no space"), fire}, QStringLiteral("local"));
    // Removing the key leaves a reminder that names no space. The listing for "acct" treats it as
    // foreign and removes it with the local one.
    withoutSpace.userInfo.remove(QStringLiteral("spaceKey"));
    center.pending << withoutSpace;
    center.pending << SystemReminderClient::request({taskC, QStringLiteral("account"), fire}, QStringLiteral("acct"));
    // Of the account's space but not a reminder: neither listed nor removed.
    NotificationRequest otherCategory =
        SystemReminderClient::request({taskA, QStringLiteral("foreign kind"), fire}, QStringLiteral("acct"));
    // The identifier keeps the prefix of the account's space, and the user info still names that
    // space and a task. The category is what sets this request apart from a reminder.
    otherCategory.identifier = QStringLiteral("acct:other");
    otherCategory.categoryIdentifier = QStringLiteral("OTHER");
    center.pending << otherCategory;
    // The indexes follow the order of insertion above: 0 is the local reminder, 2 the account's.
    // The delivered list therefore holds one foreign and one own entry.
    center.delivered << DeliveredNotification{center.pending.at(0), fire, 1, QStringLiteral(":1.5")}
                     << DeliveredNotification{center.pending.at(2), fire, 2, QStringLiteral(":1.5")};

    SystemReminderClient client(center);
    client.setSpaceKey(QStringLiteral("acct"));
    // Listing has a side effect: the client fetches, asks for the removal of foreign reminders and
    // returns its own. The pending and the delivered lists are each cleaned by their own call.
    EXPECT_EQ(reminderTitles(clientResult(client.pending())), QStringList{QStringLiteral("account")});
    EXPECT_EQ(reminderTitles(clientResult(client.delivered())), QStringList{QStringLiteral("account")});
    // The log fixes the order, fetch before removal, and shows that both foreign pending reminders
    // go in a single request.
    EXPECT_EQ(center.calls, (QStringList{QStringLiteral("pending"),
                                         QStringLiteral("removePending task.0A1B2C3D-0000-4000-8000-00000000000A,"
                                                        "task.0A1B2C3D-0000-4000-8000-00000000000B"),
                                         QStringLiteral("delivered"),
                                         QStringLiteral("removeDelivered task.0A1B2C3D-0000-4000-8000-00000000000A")}));
    // Four requests less the two foreign ones leave the account's reminder and the one of the
    // other category.
    EXPECT_EQ(center.pending.size(), 2);

    // With nothing foreign the removal is still asked for, with an empty list.
    center.calls.clear();
    clientResult(client.pending());
    // The space at the end belongs to the expected text: the log entry is the call's name, a space
    // and then the joined identifiers, here none.
    EXPECT_EQ(center.calls, (QStringList{QStringLiteral("pending"), QStringLiteral("removePending ")}));
}

TEST(SystemReminderClient, DecodingRefusesWhatIsNotAWellFormedReminder)
{
    // This instant is 1780300800 seconds since 1970, the same digits the case "fireDate text"
    // carries. That case is refused for its type and not for its value.
    const Instant fire = clientUtc("2026-06-01T08:00:00Z");
    // Made for the space "acct", so the identifier starts with "acct:". Cases that need a plain
    // identifier have to replace it.
    const NotificationRequest base = SystemReminderClient::request({taskA, QStringLiteral("Body"), fire},
                                                                   QStringLiteral("acct"));
    // Each case edits one well-formed request and states whether it still decodes. The task's id
    // comes from taskID, or failing that from an identifier of the plain form "task." and a UUID.
    // A prefixed identifier is not used as a substitute, so without taskID it is refused.
    struct Case {
        const char* name;
        std::function<void(NotificationRequest&)> change;
        bool decodes;
    } cases[] = {
        {"as made", [](NotificationRequest&) {}, true},
        {"lower-case id without taskID",
         [](NotificationRequest& r) {
             r.userInfo.remove(QStringLiteral("taskID"));
             // The UUID in the identifier is accepted in lower case too, although the client
             // writes it in upper case.
             r.identifier = QStringLiteral("task.") + taskA.lower();
         },
         true},
        {"taskID not a uuid, id plain",
         [](NotificationRequest& r) {
             // An unreadable taskID counts like a missing one: decoding goes on to the identifier
             // instead of giving up.
             r.userInfo[QStringLiteral("taskID")] = JSON(QStringLiteral("nonsense"));
             r.identifier = QStringLiteral("task.") + taskA.upper();
         },
         true},
        {"prefixed id without taskID", [](NotificationRequest& r) { r.userInfo.remove(QStringLiteral("taskID")); },
         false},
        {"other category", [](NotificationRequest& r) { r.categoryIdentifier = QStringLiteral("OTHER"); }, false},
        {"fireDate missing", [](NotificationRequest& r) { r.userInfo.remove(QStringLiteral("fireDate")); }, false},
        {"fireDate text",
         [](NotificationRequest& r) { r.userInfo[QStringLiteral("fireDate")] = JSON(QStringLiteral("1780300800")); },
         false},
        {"fireDate infinite",
         [](NotificationRequest& r) {
             r.userInfo[QStringLiteral("fireDate")] = JSON(std::numeric_limits<double>::infinity());
         },
         false},
        {"fireDate NaN",
         [](NotificationRequest& r) {
             // NaN needs a case of its own, because it compares unequal to everything, and a check
             // written only against infinity would let it through.
             r.userInfo[QStringLiteral("fireDate")] = JSON(std::numeric_limits<double>::quiet_NaN());
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one change from carrying over into the next.
        NotificationRequest request = base;
        c.change(request);
        const std::optional<PlannedReminder> decoded = SystemReminderClient::decode(request);
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (decoded) {
            // The expected id is the same in the fallback cases, since their identifiers also name
            // taskA.
            EXPECT_EQ(decoded->taskID, taskA);
            EXPECT_EQ(decoded->title, QStringLiteral("Body"));
            EXPECT_EQ(decoded->fireDate.secondsSince1970(), fire.secondsSince1970());
        }
    }
}

TEST(SystemReminderClient, RemovalsNameTheSpacesIdentifiersAndSkipEmptyLists)
{
    ScriptedNotificationCenter center;
    SystemReminderClient client(center);
    client.removePending({});
    client.removeDelivered({});
    // An empty list never reaches the centre here, unlike in a listing, which passes its empty
    // removal on.
    EXPECT_TRUE(center.calls.isEmpty());
    client.removePending({taskA});
    // Identifiers are built from the space in force at the time of the call, so the same taskA is
    // named without a prefix before this line and with "acct:" after it.
    client.setSpaceKey(QStringLiteral("acct"));
    client.removeDelivered({taskA, taskB});
    EXPECT_EQ(center.calls, (QStringList{QStringLiteral("removePending task.0A1B2C3D-0000-4000-8000-00000000000A"),
                                         QStringLiteral("removeDelivered acct:task.0A1B2C3D-0000-4000-8000-00000000000A,"
                                                        "acct:task.0A1B2C3D-0000-4000-8000-00000000000B")}));
}

TEST(SystemReminderClient, PermissionMapsTheStatusAndPassesFailuresOn)
{
    // The three statuses that permit notifications in some form become "allowed". The value 9
    // matches none of the statuses listed above it, and such a status has to come out as denied.
    const std::pair<NotificationAuthorization, ReminderAuthorization> table[] = {
        {NotificationAuthorization::notDetermined, ReminderAuthorization::notDetermined},
        {NotificationAuthorization::denied, ReminderAuthorization::denied},
        {NotificationAuthorization::authorized, ReminderAuthorization::allowed},
        {NotificationAuthorization::provisional, ReminderAuthorization::allowed},
        {NotificationAuthorization::ephemeral, ReminderAuthorization::allowed},
        {NotificationAuthorization(9), ReminderAuthorization::denied},
    };
    ScriptedNotificationCenter center;
    SystemReminderClient client(center);
    for (const auto& [status, expected] : table) {
        center.authorization = status;
        EXPECT_EQ(clientResult(client.authorization()), expected) << int(status);
    }
    // A refusal by the user is an ordinary answer, false, whereas a failed request below is thrown
    // as an exception.
    center.grants = false;
    EXPECT_FALSE(clientResult(client.requestPermission()));
    center.requestFailure = QStringLiteral("no server");
    EXPECT_THROW(clientResult(client.requestPermission()), NotificationError);
    // Failures are keyed by the full identifier. The client is still in the space "local", so the
    // key has no prefix, and the id must be in upper case to match.
    center.addFailures.insert(QStringLiteral("task.") + taskA.upper(), QStringLiteral("full"));
    EXPECT_THROW(clientDone(client.add({taskA, QStringLiteral("x"), clientUtc("2026-06-01T08:00:00Z")})),
                 NotificationError);
}

TEST(SystemReminderClient, ActionTitlesFollowTheLanguageAtEachRegistration)
{
    TempDir home;
    TempDir resources;
    // The bytes C3 A1 are "á" in UTF-8. The letter after them is no hexadecimal digit, so the
    // escape ends where it should.
    resources.write(QStringLiteral("es.lproj/Localizable.strings"),
                    "\"Done\" = \"Hecho\";\n\"Later (1 hour)\" = \"M\xC3\xA1s tarde (1 hora)\";\n");
    ScopedEnv env;
    env.set("PELMORA_RESOURCES", resources.path().toUtf8());
    Preferences preferences(home.file(QStringLiteral("preferences.json")));
    // The standard preferences now point at a local object, so the pointer has to be cleared
    // before the test returns.
    Preferences::setStandard(&preferences);
    // Tables cached by an earlier test would hide the resource directory just set.
    L10n::resetCache();

    ScriptedNotificationCenter center;
    SystemReminderClient client(center);
    client.registerActions();
    const NotificationActionCategory english{
        QStringLiteral("MARVOLT_TASK"),
        {{QStringLiteral("MARVOLT_DONE"), QStringLiteral("Done")},
         {QStringLiteral("MARVOLT_LATER"), QStringLiteral("Later (1 hour)")}}};
    EXPECT_EQ(center.categories, QList<NotificationActionCategory>{english});

    preferences.setString(QStringLiteral("appLanguage"), QStringLiteral("es"));
    // Changing the language alone leaves the registered titles as they are. They change at the
    // next registerActions, which replaces the category and does not add a second one.
    EXPECT_EQ(center.categories, QList<NotificationActionCategory>{english});
    client.registerActions();
    const NotificationActionCategory spanish{
        QStringLiteral("MARVOLT_TASK"),
        {{QStringLiteral("MARVOLT_DONE"), QStringLiteral("Hecho")},
         {QStringLiteral("MARVOLT_LATER"), QString::fromUtf8("M\xC3\xA1s tarde (1 hora)")}}};
    EXPECT_EQ(center.categories, QList<NotificationActionCategory>{spanish});

    // The checks above are EXPECTs, which do not return on failure, so this cleanup is reached
    // even when one of them fails. Dropping the cache keeps the Spanish titles out of later tests.
    Preferences::setStandard(nullptr);
    L10n::resetCache();
}
