/*
 * Decodes JSON replies into account, guest, device and claim records, and checks what is accepted,
 * what is refused and when two records are equal. The table-driven tests take one valid reply,
 * change a fresh copy of it in a small lambda and hand it to expectChangesDecodeOrFail, which
 * expects either a clean decode or a JSONError whose path leads to the bad value. Unknown keys are
 * ignored, optional keys may be left out but not carry a wrong type, and values are not converted
 * between JSON types. The last test works on records in memory, where absent differs from false
 * and canonically equivalent text is equal.
 */
#include "account/AccountDevice.h"
#include "account/AccountProfile.h"
#include "account/GuestClaimReceipt.h"
#include "account/GuestProfile.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;
using veltrum::JSON;
using veltrum::JSONError;

namespace {

JSON recordJson(const char* text)
{
    return JSON::parse(QByteArray(text));
}

// A valid reply and changes to it; each change either decodes or fails naming one key path.
struct ReplyChange {
    const char* name;
    // Edits the reply in place. It gets a copy, so a case may remove or overwrite whatever it
    // likes.
    std::function<void(JSON::Object&)> change;
    // Keys are joined by dots from the root of the reply, as in capabilities.export.
    const char* failingPath; // nullptr: decodes
};

// Makes a key missing, which is a different case from setKey with JSON(), where the key is there
// and holds null.
void removeKey(JSON::Object& o, const char* key)
{
    o.remove(QString::fromUtf8(key));
}

// Replaces the value of a key that exists and adds the key if it does not, so it serves both for
// wrong types and for unknown extra keys.
void setKey(JSON::Object& o, const char* key, JSON value)
{
    o.insert(QString::fromUtf8(key), std::move(value));
}

// Returns a reference into o, so a change made through it changes the reply itself. The key must
// already hold an object: the result of object() is dereferenced without a check.
JSON::Object& nestedObject(JSON::Object& o, const char* key)
{
    return *o[QString::fromUtf8(key)].object();
}

// Record is any type with a static fromJSON that takes a JSON value. It has to be named at the
// call, since no argument reveals it.
template <typename Record> void expectChangesDecodeOrFail(const JSON& valid, const QList<ReplyChange>& changes)
{
    for (const ReplyChange& c : changes) {
        SCOPED_TRACE(c.name);
        // Copied anew for each case, so that changes do not add up from one row to the next.
        JSON::Object object = *valid.object();
        c.change(object);
        if (!c.failingPath) {
            EXPECT_NO_THROW(Record::fromJSON(JSON(object)));
            continue;
        }
        try {
            Record::fromJSON(JSON(object));
            // Reached when fromJSON did not throw. Without it, a bad reply that decodes would pass
            // unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const JSONError& error) {
            // The path is compared as a whole, so an error blamed on the parent object fails too.
            // Exceptions of another type are not caught here and fail the test.
            EXPECT_EQ(error.path(), QString::fromUtf8(c.failingPath));
        }
    }
}

// Has all the optional keys as well, so a case can take away or spoil any of them. Two
// capabilities are false and three true, which shows up a mix-up between the two groups.
const char* const kProfileReply = R"({
    "id": "acc-1", "email": "ana@example.com", "created_at": "2024-01-02T03:04:05Z", "has_password": true,
    "session_id": "s-1", "session_verified_at": "2024-02-01T00:00:00Z", "terms_update_required": false,
    "required_terms_version": "2024-01",
    "capabilities": {"sync": true, "export": false, "sync_account_binding": true, "profile_read": true,
                     "profile_write": false}
})";

} // namespace

// Times are expected back character for character, with no parsing into a date and no change of
// zone.
TEST(AccountProfileDecoding, ReadsEveryFieldAndKeepsTimesAsText)
{
    const AccountProfile p = AccountProfile::fromJSON(recordJson(kProfileReply));
    EXPECT_EQ(p.id, QStringLiteral("acc-1"));
    EXPECT_EQ(p.email, QStringLiteral("ana@example.com"));
    EXPECT_EQ(p.createdAt, QStringLiteral("2024-01-02T03:04:05Z"));
    EXPECT_TRUE(p.hasPassword);
    EXPECT_EQ(p.sessionId, QStringLiteral("s-1"));
    EXPECT_EQ(p.sessionVerifiedAt, QStringLiteral("2024-02-01T00:00:00Z"));
    // The field is optional, and an empty optional does not equal false, so this also proves that
    // the value was present.
    EXPECT_EQ(p.termsUpdateRequired, false);
    EXPECT_EQ(p.requiredTermsVersion, QStringLiteral("2024-01"));
    // The values stand in the order of the keys in kProfileReply: sync, export,
    // sync_account_binding, profile_read, profile_write.
    EXPECT_EQ(p.capabilities, (AccountProfile::Capabilities{true, false, true, true, false}));
}

// Among the capabilities sync must be there, and the others may be missing. A flag has to be a
// JSON Boolean: 1 and "true" are both refused, also where the key is optional.
TEST(AccountProfileDecoding, AcceptsAndRefusesReplies)
{
    expectChangesDecodeOrFail<AccountProfile>(
        recordJson(kProfileReply),
        {
            {"optional keys missing",
             [](JSON::Object& o) {
                 removeKey(o, "session_verified_at");
                 removeKey(o, "terms_update_required");
                 removeKey(o, "required_terms_version");
             },
             nullptr},
            {"optional keys null",
             [](JSON::Object& o) {
                 // Null in an optional field counts as missing, whereas null in has_password or
                 // capabilities is refused.
                 setKey(o, "session_verified_at", JSON());
                 setKey(o, "terms_update_required", JSON());
             },
             nullptr},
            {"extra keys, also inside capabilities",
             [](JSON::Object& o) {
                 setKey(o, "plan", JSON(QStringLiteral("pro")));
                 setKey(nestedObject(o, "capabilities"), "teams", JSON(true));
             },
             nullptr},
            {"only sync among the capabilities",
             [](JSON::Object& o) { setKey(o, "capabilities", recordJson(R"({"sync": false})")); }, nullptr},
            {"capabilities missing", [](JSON::Object& o) { removeKey(o, "capabilities"); }, "capabilities"},
            {"capabilities null", [](JSON::Object& o) { setKey(o, "capabilities", JSON()); }, "capabilities"},
            {"capabilities a list", [](JSON::Object& o) { setKey(o, "capabilities", JSON(JSON::Array{})); },
             "capabilities"},
            {"sync missing", [](JSON::Object& o) { removeKey(nestedObject(o, "capabilities"), "sync"); },
             "capabilities.sync"},
            {"an optional capability as a number",
             [](JSON::Object& o) { setKey(nestedObject(o, "capabilities"), "export", JSON(1)); },
             "capabilities.export"},
            {"has_password as text", [](JSON::Object& o) { setKey(o, "has_password", JSON(QStringLiteral("true"))); },
             "has_password"},
            {"has_password as 1", [](JSON::Object& o) { setKey(o, "has_password", JSON(1)); }, "has_password"},
            {"has_password null", [](JSON::Object& o) { setKey(o, "has_password", JSON()); }, "has_password"},
            {"email missing", [](JSON::Object& o) { removeKey(o, "email"); }, "email"},
            {"id as a number", [](JSON::Object& o) { setKey(o, "id", JSON(3)); }, "id"},
            {"optional text as a Boolean", [](JSON::Object& o) { setKey(o, "required_terms_version", JSON(true)); },
             "required_terms_version"},
            {"optional flag as text",
             [](JSON::Object& o) { setKey(o, "terms_update_required", JSON(QStringLiteral("false"))); },
             "terms_update_required"},
        });
}

// The reply leaves out three optional fields and four optional capabilities. Each must come back
// as std::nullopt, so that callers can tell a server that said no from one that said nothing.
TEST(AccountProfileDecoding, MissingOptionalsStayAbsentNotFalse)
{
    const AccountProfile p = AccountProfile::fromJSON(recordJson(R"({
        "id": "a", "email": "e", "created_at": "c", "has_password": false, "session_id": "s",
        "capabilities": {"sync": true}})"));
    EXPECT_EQ(p.sessionVerifiedAt, std::nullopt);
    EXPECT_EQ(p.termsUpdateRequired, std::nullopt);
    EXPECT_EQ(p.requiredTermsVersion, std::nullopt);
    EXPECT_EQ(p.capabilities.exportData, std::nullopt);
    EXPECT_EQ(p.capabilities.syncAccountBinding, std::nullopt);
    EXPECT_EQ(p.capabilities.profileRead, std::nullopt);
    EXPECT_EQ(p.capabilities.profileWrite, std::nullopt);
}

// A guest follows the same rules as an account: kind and capabilities.sync are required, and the
// terms flag is not.
TEST(GuestProfileDecoding, AcceptsAndRefusesReplies)
{
    const JSON valid = recordJson(R"({"id": "g-1", "kind": "guest", "session_id": "gs-1",
        "capabilities": {"sync": true, "sync_account_binding": false}, "terms_update_required": true})");
    const GuestProfile g = GuestProfile::fromJSON(valid);
    EXPECT_EQ(g.kind, QStringLiteral("guest"));
    // The reply says false here and does not mention export at all, so the two checks together
    // keep false and absent apart.
    EXPECT_EQ(g.capabilities.syncAccountBinding, false);
    EXPECT_EQ(g.capabilities.exportData, std::nullopt);
    EXPECT_EQ(g.termsUpdateRequired, true);
    expectChangesDecodeOrFail<GuestProfile>(
        valid,
        {
            {"terms flag missing", [](JSON::Object& o) { removeKey(o, "terms_update_required"); }, nullptr},
            {"kind missing", [](JSON::Object& o) { removeKey(o, "kind"); }, "kind"},
            {"capabilities missing", [](JSON::Object& o) { removeKey(o, "capabilities"); }, "capabilities"},
            {"sync as text",
             [](JSON::Object& o) { setKey(nestedObject(o, "capabilities"), "sync", JSON(QStringLiteral("yes"))); },
             "capabilities.sync"},
        });
}

// The second device has no last_used_at and an unknown key, and still decodes. A missing
// device_name, however, refuses the list as a whole instead of skipping that entry.
TEST(AccountDeviceDecoding, OneBadDeviceFailsTheWholeList)
{
    const JSON list = recordJson(R"([
        {"id": "d-1", "platform": "linux", "device_name": "Desk", "created_at": "c1", "last_used_at": "u1"},
        {"id": "d-2", "platform": "ios", "device_name": "Phone", "created_at": "c2", "extra": [1]}
    ])");
    const QList<AccountDevice> devices = AccountDevice::listFromJSON(list);
    // An ASSERT, because the lines below index into the list and must not run if it is shorter.
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].deviceName, QStringLiteral("Desk"));
    EXPECT_EQ(devices[0].lastUsedAt, QStringLiteral("u1"));
    EXPECT_EQ(devices[1].lastUsedAt, std::nullopt);

    JSON::Array broken = *list.array();
    broken[1].object()->remove(QStringLiteral("device_name"));
    try {
        // The second argument is the path of the list within a larger reply. The error path starts
        // with it, then adds the index counted from 0 and the key, so the second device gives
        // items[1].device_name.
        AccountDevice::listFromJSON(JSON(broken), QStringLiteral("items"));
        ADD_FAILURE() << "decoded";
    } catch (const JSONError& error) {
        EXPECT_EQ(error.path(), QStringLiteral("items[1].device_name"));
    }
    // The list itself is expected, so a caller has to take it out of a wrapping object first.
    EXPECT_THROW(AccountDevice::listFromJSON(recordJson(R"({"items": []})")), JSONError);
}

// id_map must be present even when there is nothing to map: {} decodes, while a missing or null
// map is refused. Revisions are text, so "30" is accepted and the number 30 is not.
TEST(GuestClaimReceiptDecoding, RequiresTheIdMapAndReadsItAsAMapping)
{
    const JSON valid = recordJson(R"({"operation_id": "op", "guest_id": "g", "account_id": "a",
        "source_revision": "12", "target_revision": "30", "status": "completed",
        "id_map": {"G-1": "A-1", "G-2": "A-2"}})");
    const GuestClaimReceipt r = GuestClaimReceipt::fromJSON(valid);
    EXPECT_EQ(r.sourceRevision, QStringLiteral("12"));
    EXPECT_EQ(r.idMap, (QMap<QString, QString>{{QStringLiteral("G-1"), QStringLiteral("A-1")},
                                               {QStringLiteral("G-2"), QStringLiteral("A-2")}}));
    expectChangesDecodeOrFail<GuestClaimReceipt>(
        valid, {
                   {"empty id_map", [](JSON::Object& o) { setKey(o, "id_map", JSON(JSON::Object{})); }, nullptr},
                   {"id_map missing", [](JSON::Object& o) { removeKey(o, "id_map"); }, "id_map"},
                   {"id_map null", [](JSON::Object& o) { setKey(o, "id_map", JSON()); }, "id_map"},
                   {"id_map value a number", [](JSON::Object& o) { setKey(nestedObject(o, "id_map"), "G-3", JSON(7)); },
                    "id_map.G-3"},
                   {"revision as a number", [](JSON::Object& o) { setKey(o, "target_revision", JSON(30)); },
                    "target_revision"},
               });
    // The table above shows that an empty map decodes; this shows that the record then holds no
    // entries.
    JSON::Object empty = *valid.object();
    empty.insert(QStringLiteral("id_map"), JSON(JSON::Object{}));
    EXPECT_TRUE(GuestClaimReceipt::fromJSON(JSON(empty)).idMap.isEmpty());
}

// Two spellings of the same text must count as equal, although QString's own == compares code
// units and would tell them apart.
TEST(AccountRecordEquality, ComparesFieldByFieldWithCanonicalText)
{
    const AccountProfile base = AccountProfile::fromJSON(recordJson(kProfileReply));
    // The same address written in two ways: with one code point for the accented letter it has 16
    // UTF-16 units, and with a plain e plus combining accent it has 17.
    const QString precomposed = QStringLiteral("jos\u00E9@example.com");
    const QString decomposed = QStringLiteral("jose\u0301@example.com");

    struct ProfileCase {
        const char* name;
        std::function<void(AccountProfile&)> change;
        bool equal;
    };
    // Each row but the first changes one field. The reset of exportData matters most: it goes from
    // false to absent, which has to count as a difference.
    const QList<ProfileCase> cases = {
        {"unchanged", [](AccountProfile&) {}, true},
        {"one capability flag", [](AccountProfile& p) { p.capabilities.profileWrite = true; }, false},
        {"a capability from false to absent", [](AccountProfile& p) { p.capabilities.exportData.reset(); }, false},
        {"sync capability", [](AccountProfile& p) { p.capabilities.sync = false; }, false},
        {"an optional field dropped", [](AccountProfile& p) { p.sessionVerifiedAt.reset(); }, false},
        {"has_password", [](AccountProfile& p) { p.hasPassword = false; }, false},
        {"session id", [](AccountProfile& p) { p.sessionId = QStringLiteral("s-2"); }, false},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from base again each time, so a row is judged by its own change alone.
        AccountProfile changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal);
        // The client notifies its observers exactly when an optional profile changes this way.
        EXPECT_EQ(std::optional<AccountProfile>(changed) != std::optional<AccountProfile>(base), !c.equal);
    }
    AccountProfile a = base, b = base;
    a.email = precomposed;
    b.email = decomposed;
    EXPECT_EQ(a, b);
    EXPECT_NE(std::optional<AccountProfile>(a), std::nullopt);

    GuestClaimReceipt r1;
    // The receipts differ in spelling in a key as well as in a value, and list their entries in
    // another order. A plain map comparison would find them unequal.
    r1.idMap = {{QStringLiteral("caf\u00E9"), QStringLiteral("x")}, {QStringLiteral("b"), decomposed}};
    GuestClaimReceipt r2;
    r2.idMap = {{QStringLiteral("b"), precomposed}, {QStringLiteral("cafe\u0301"), QStringLiteral("x")}};
    EXPECT_EQ(r1, r2);
    // An extra entry on one side has to be noticed, even though all entries of r1 still have their
    // partner in r2.
    r2.idMap.insert(QStringLiteral("c"), QStringLiteral("y"));
    EXPECT_NE(r1, r2);

    GuestProfile g1, g2;
    g1.kind = QStringLiteral("guest");
    g2.kind = QStringLiteral("guest");
    // g1 leaves this flag absent and g2 sets it to false; nothing else is set differently, so the
    // flag alone must make them unequal.
    g2.capabilities.syncAccountBinding = false;
    EXPECT_NE(g1, g2);
}
