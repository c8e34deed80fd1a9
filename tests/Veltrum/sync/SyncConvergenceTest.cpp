// Replicas make random edits and exchange them with a minimal service through the engine's pending-change
// and reply functions. After the random phase every replica runs two passes; then all replicas must hold
// the service's records, and no edit may have lost to an older one.

#include "CaseSample.h"
#include "SyncServiceModel.h"
#include "SyncTestPrint.h"
#include "sync/SyncApply.h"
#include "sync/SyncEngine.h"

#include <gtest/gtest.h>

#include <QHash>
#include <functional>
#include <limits>
#include <random>

using namespace veltrum;
using namespace Qt::Literals::StringLiterals;
using veltrum::test::SyncServiceModel;

namespace {

// Used to ask whether anything is pending at all, not what fits in one request.
constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
// A small fixed set, so that replicas often touch the same tag and their edits collide.
const QStringList tagIds{u"G1"_s, u"G2"_s, u"G3"_s, u"G4"_s};

// Tells a missing key, which gives none, from a key that is present with any value.
std::optional<JSON> memberOf(const JSON::Object& object, const QString& key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() ? std::nullopt : std::optional(*it);
}

// The newest value that a replica sent for one stamped key (a record field, a child field or a task tag),
// counted only where it differed from the version the replica had from the service: an edit that only
// restores that version is no change to a three-way merge.
struct Claim {
    // Repeats the first part of the map key, so that check can look up deletions without taking
    // the key apart.
    QString recordId;
    QString childId; // empty for a record field or a task tag
    // Times share one fixed text format, so comparing them as text orders them by time.
    QString stamp;
    std::optional<JSON> value; // none: removed
};

// Keeps its own record of what must survive, apart from the engine's merge results. During a run
// it is told of each list sent and each deletion made; check then compares the newest claims with
// the final records. It uses the engine's readers for times, tags and child lists, but not its
// merging.
class Oracle {
public:
    void sent(const SyncState& state, const QList<SyncChange>& changes)
    {
        for (const SyncChange& change : changes) {
            // A deletion carries no data. Its time is known from recordDeleted, which is called
            // when the deletion is made.
            if (!change.data)
                continue;
            // A record that is new, or whose base is a confirmed deletion, is compared with an
            // empty one, so all its filled fields count as changed.
            const std::optional<RecordData> base =
                state.base.contains(change.id) ? state.base[change.id].data : std::nullopt;
            collect(change.kind, change.id, base.value_or(RecordData()), *change.data);
        }
    }

    // Overwriting keeps the latest deletion because the times passed in only go up.
    void recordDeleted(const QString& id, const QString& at) { m_deleted[id] = at; }
    void childDeleted(const QString& id, const QString& childId, const QString& at)
    {
        // The id of the record is part of the key, so a child's deletion cannot be taken for a
        // record's.
        m_deleted[id + u'/' + childId] = at;
    }

    // Every claim survives, unless its record or child was deleted later than the claim was made: a
    // deletion made after seeing an edit wins, and a concurrent edit elsewhere may then revive the record
    // as that other replica knew it.
    void check(const QMap<QString, SyncEntry>& records) const
    {
        for (auto it = m_claims.constBegin(); it != m_claims.constEnd(); ++it) {
            const Claim& claim = *it;
            SCOPED_TRACE(it.key().toStdString() + " claimed at " + claim.stamp.toStdString());
            // An id that was never deleted gives an empty text, which is not greater than any
            // stamp, so its claim is still checked.
            if (m_deleted.value(claim.recordId) > claim.stamp)
                continue;
            if (!claim.childId.isEmpty() && m_deleted.value(claim.recordId + u'/' + claim.childId) > claim.stamp)
                continue;
            const auto record = records.constFind(claim.recordId);
            if (record == records.constEnd()) {
                ADD_FAILURE() << "record lost";
                continue;
            }
            const RecordData& data = record->data;
            // The last part of the key is the field. R1|title gives title, R1|subtasks|C2|done
            // gives done, and R1|tag:G2 gives tag:G2, where mid(4) later leaves G2.
            const QString key = it.key().section(u'|', -1);
            QString stamp;
            std::optional<JSON> value;
            if (claim.childId.isEmpty()) {
                stamp = SyncEngine::timeOf(data, key);
                value = key.startsWith(u"tag:"_s) ? tagValue(data, key.mid(4)) : memberOf(data, key);
            } else {
                // Part 1 of a child's key names the list, such as subtasks in R1|subtasks|C2|done.
                const std::optional<JSON::Object> child = childOf(data, it.key().section(u'|', 1, 1), claim.childId);
                if (!child) {
                    ADD_FAILURE() << "child lost";
                    continue;
                }
                stamp = SyncEngine::timeOf(*child, key);
                value = memberOf(*child, key);
            }
            // The same value may carry the other replica's stamp when both made the same change.
            if (!SyncEngine::same(value, claim.value)) {
                // A different value is fine only with a strictly later stamp. An equal stamp would
                // mean that one edit ended up with two values.
                EXPECT_GT(stamp, claim.stamp)
                    << "an older edit won: " << (value ? value->data().toStdString() : "absent") << " instead of "
                    << (claim.value ? claim.value->data().toStdString() : "absent");
            }
        }
    }

    // Counts distinct keys, not edits: a title changed five times is one claim.
    qsizetype claimCount() const { return m_claims.size(); }

private:
    // None means that the task does not have the tag, which is also how a removed tag is claimed.
    static std::optional<JSON> tagValue(const RecordData& task, const QString& tagId)
    {
        for (const SyncEngine::TagItem& tag : SyncEngine::tagList(task)) {
            if (tag.id == tagId)
                return memberOf(tag.value, u"valueId"_s);
        }
        return std::nullopt;
    }

    static std::optional<JSON::Object> childOf(const RecordData& data, const QString& key, const QString& id)
    {
        for (const JSON::Object& child : SyncEngine::childList(data, key)) {
            if (SyncEngine::text(child.value(u"id"_s)) == id)
                return child;
        }
        return std::nullopt;
    }

    void claim(const QString& key, Claim claim)
    {
        // Without a stamp a value cannot be ordered against others, so there is nothing to hold
        // the result to.
        if (claim.stamp.isEmpty())
            return;
        // The newest stamp stays, whatever order the replicas send in. Merged records are sent
        // again with stamps already seen, and these leave the claim as it is.
        const auto existing = m_claims.constFind(key);
        if (existing == m_claims.constEnd() || existing->stamp < claim.stamp)
            m_claims.insert(key, std::move(claim));
    }

    // Builds the keys that check takes apart: id|field, id|list|child id|field and id|tag:tag id.
    // A change to either side of this format needs the same change on the other.
    void collect(RecordKind kind, const QString& id, const RecordData& base, const RecordData& data)
    {
        for (const QString& field : SyncEngine::fields().value(kind)) {
            if (!SyncEngine::same(memberOf(base, field), memberOf(data, field)))
                claim(id + u'|' + field, Claim{id, QString(), SyncEngine::timeOf(data, field), memberOf(data, field)});
        }
        // Null for a kind that has no child list.
        if (const SyncEngine::ChildList* children = SyncEngine::children(kind)) {
            for (const JSON::Object& child : SyncEngine::childList(data, children->key)) {
                const QString childId = SyncEngine::text(child.value(u"id"_s));
                // A child missing from the base is compared with an empty object, so the fields of
                // a new child are all claimed. A removed child makes no claim here; childDeleted
                // has noted it.
                const JSON::Object before = childOf(base, children->key, childId).value_or(JSON::Object());
                for (const QString& field : children->fields) {
                    if (!SyncEngine::same(memberOf(before, field), memberOf(child, field))) {
                        claim(id + u'|' + children->key + u'|' + childId + u'|' + field,
                              Claim{id, childId, SyncEngine::timeOf(child, field), memberOf(child, field)});
                    }
                }
            }
        }
        if (kind == RecordKind::task) {
            // Goes through the known tag ids instead of the tags in the data, as a removed tag
            // would not turn up there.
            for (const QString& tagId : tagIds) {
                const std::optional<JSON> value = tagValue(data, tagId);
                if (!SyncEngine::same(tagValue(base, tagId), value)) {
                    const QString key = u"tag:"_s + tagId;
                    claim(id + u'|' + key, Claim{id, QString(), SyncEngine::timeOf(data, key), value});
                }
            }
        }
    }

    // Key as built by collect → the newest claim for it.
    QMap<QString, Claim> m_claims;
    QHash<QString, QString> m_deleted; // record id, or record id/child id → time of the latest deletion
};

// One sync pass as the runner makes it: at most ten exchanges, each sending what is pending and taking in
// the reply and its further pages, until nothing is pending. `whileSending` runs once while the first
// request is out, before its reply is applied.
void syncPass(SyncServiceModel& service, SyncState& state,
              const std::function<void(const SyncState&, const QList<SyncChange>&)>& onSend = {},
              const std::function<void()>& whileSending = {})
{
    // The first exchange takes place even with nothing to send, as this is how a replica learns of
    // the others' edits. The limit keeps changes that never settle from looping forever; what is
    // then left pending shows up in the callers' checks.
    for (int exchange = 0; exchange < 10; ++exchange) {
        const QList<SyncChange> sent =
            SyncEngine::pendingChanges(state, SyncEngine::maxChanges, SyncEngine::maxRequestBytes);
        // Called before the reply is applied, while the base is still the one that the sent
        // changes were computed against. The oracle compares with that base.
        if (onSend)
            onSend(state, sent);
        const SyncResponse first = service.post(state.since, sent);
        QList<SyncResponse> pages;
        // Collects the records of all pages, which a full download needs in one piece.
        QList<ServerRecord> records = first.changes;
        QString cursor = first.revision;
        for (bool more = first.has_more; more;) {
            // Continues from the last page's revision and asks for the same kind of listing, full
            // or not, as the first reply began.
            pages.append(service.get(cursor, first.full));
            records += pages.last().changes;
            cursor = pages.last().revision;
            more = pages.last().has_more;
        }
        // Runs after the changes were listed and before the reply is applied, so the edit is
        // missing from the sent list and has to survive the reply.
        if (whileSending && exchange == 0)
            whileSending();

        SyncEngine::AppliedResponse applied = SyncEngine::applyResponse(state, sent, first);
        EXPECT_TRUE(applied.rejected.isEmpty());
        SyncState next = applied.state;
        // A full download is applied once, after its last page. applyFullSnapshot drops unchanged
        // records it does not find, so a single page would remove those that come on later pages.
        if (first.full) {
            next = SyncEngine::applyFullSnapshot(next, records, cursor);
        } else {
            // Further pages answer no sent changes, hence the empty list. They are applied in
            // order, so the cursor ends at the last one.
            for (const SyncResponse& page : pages)
                next = SyncEngine::applyResponse(next, {}, page).state;
        }
        state = next;
        if (SyncEngine::pendingChanges(state, unlimited, unlimited).isEmpty())
            return;
    }
}

struct Replica {
    SyncState state;
};

// One service, several replicas and the oracle, driven by a single random generator, clock and
// counter. Sharing these makes a seed repeat a whole run and gives the edits of all replicas one
// clear order in time.
class World {
public:
    World(quint32 seed, int replicas, int pageSize, bool fullFromZero)
        : m_random(seed), m_service(pageSize, fullFromZero), m_replicas(replicas)
    {
    }

    void randomStep()
    {
        Replica& replica = m_replicas[pick(m_replicas.size())];
        // Out of 100 draws on average 15 create, 55 edit, 6 remove, 12 sync, and 12 sync with an
        // edit made meanwhile. Most steps are edits, so replicas drift apart between passes.
        const int what = pick(100);
        if (what < 15)
            create(replica);
        else if (what < 70)
            edit(replica);
        else if (what < 76)
            remove(replica);
        else if (what < 88)
            pass(replica, nullptr);
        else
            pass(replica, [&] { edit(replica); }); // the user edits while the request is out
    }

    void passAll()
    {
        for (Replica& replica : m_replicas)
            pass(replica, nullptr);
    }

    // Call it after the final passes; before them the replicas may still differ.
    void expectConverged() const
    {
        // Comparing with the service instead of replica with replica also catches the case where
        // all replicas agree on something the service does not hold.
        const QMap<QString, SyncEntry> records = m_service.liveRecords();
        for (int i = 0; i < m_replicas.size(); ++i) {
            SCOPED_TRACE("replica " + std::to_string(i));
            const SyncState& state = m_replicas[i].state;
            EXPECT_EQ(state.current, records);
            EXPECT_TRUE(state.merged.isEmpty());
            EXPECT_TRUE(SyncEngine::pendingChanges(state, unlimited, unlimited).isEmpty());
        }
        // One check is enough, since the loop has already compared the replicas with these same
        // records.
        m_oracle.check(records);
    }

    qsizetype liveRecords() const { return m_service.liveRecords().size(); }
    qsizetype claims() const { return m_oracle.claimCount(); }

private:
    // Gives 0 to n - 1. n must not be zero, as the remainder would be undefined, so callers deal
    // with empty lists first.
    int pick(qsizetype n) { return int(m_random() % quint32(n)); }

    QString tick()
    {
        m_nowMs += 1000; // one edit per second: stamps never tie, so the newer edit is well defined
        return SyncEngine::formatTime(m_nowMs);
    }

    // The counter never repeats, so a text value shows which edit it came from. If the first step
    // creates a task, its id is R1 and its title title2.
    QString unique(const QString& prefix) { return prefix + QString::number(++m_counter); }

    void create(Replica& replica)
    {
        const QString id = unique(u"R"_s);
        // Tasks take two of the four places, so about half of the records have both subtasks and
        // tags.
        const RecordKind kind =
            std::array{RecordKind::task, RecordKind::task, RecordKind::tag, RecordKind::project}[pick(4)];
        RecordData data{{u"id"_s, JSON(id)}, {u"createdAt"_s, JSON(u"2026-03-01T09:00:00Z"_s)}};
        if (kind == RecordKind::task) {
            data.insert(u"title"_s, JSON(unique(u"title"_s)));
            data.insert(u"notes"_s, JSON(QString()));
            data.insert(u"priority"_s, JSON(u"medium"_s));
            data.insert(u"done"_s, JSON(false));
            data.insert(u"subtasks"_s, JSON(JSON::Array{}));
            data.insert(u"tags"_s, JSON(JSON::Array{}));
        } else {
            data.insert(u"name"_s, JSON(unique(u"name"_s)));
            data.insert(u"color"_s, JSON(u"#000000"_s));
            data.insert(u"order"_s, JSON(m_counter));
            if (kind == RecordKind::tag)
                data.insert(u"values"_s, JSON(JSON::Array{}));
        }
        // There is no earlier version to compare with, hence nullopt. The record gets no base
        // entry, so it is pending as new.
        replica.state.current.insert(id, SyncEntry{kind, SyncEngine::stamp(kind, std::nullopt, data, tick())});
    }

    void remove(Replica& replica)
    {
        if (replica.state.current.isEmpty())
            return;
        // The map returns its keys in sorted order, so a seed picks the same record each time.
        const QString id = replica.state.current.keys().at(pick(replica.state.current.size()));
        replica.state.current.remove(id);
        // The removed record can no longer hold a time, so the oracle has to be told it here.
        m_oracle.recordDeleted(id, tick());
    }

    void editList(RecordData& data, const QString& id, const QString& key, const QString& nameKey, bool hasDone,
                  const QString& at)
    {
        // Works on a copy that is written back at the end. The member must hold an array, which
        // create sees to for the kinds that get here.
        JSON::Array list = *data.value(key).array();
        // An empty list can only gain a child; the other actions need one to pick.
        const int what = pick(list.isEmpty() ? 1 : 5);
        if (what == 0) {
            JSON::Object child{{u"id"_s, JSON(unique(u"C"_s))}, {nameKey, JSON(unique(nameKey))}};
            if (hasDone)
                child.insert(u"done"_s, JSON(false));
            // One more place than there are children, so the new child can also go to the end.
            list.insert(pick(list.size() + 1), JSON(child));
        } else if (what == 1) {
            const int index = pick(list.size());
            // Reads the id before the child is removed. The time is that of the whole edit, so it
            // matches the stamp the record gets.
            m_oracle.childDeleted(id, SyncEngine::text(list[index].object()->value(u"id"_s)), at);
            list.removeAt(index);
        } else if (what == 2 || (what == 3 && !hasDone)) {
            // Lists without a done member use draw 3 for another renaming, so for them renaming is
            // twice as likely.
            list[pick(list.size())].object()->insert(nameKey, JSON(unique(nameKey)));
        } else if (what == 3) {
            JSON::Object& child = *list[pick(list.size())].object();
            child.insert(u"done"_s, JSON(!child.value(u"done"_s).boolean().value_or(false)));
        } else {
            // Changes the order alone. The comparison of whole records in expectConverged covers
            // it.
            std::shuffle(list.begin(), list.end(), m_random);
        }
        data.insert(key, JSON(list));
    }

    void editTags(RecordData& data)
    {
        JSON::Array tags = *data.value(u"tags"_s).array();
        const QString tagId = tagIds[pick(tagIds.size())];
        // Equals the size of the list if the task does not have the tag, which the branches below
        // test for.
        const qsizetype index =
            std::find_if(tags.cbegin(), tags.cend(),
                         [&](const JSON& tag) { return tag.object()->value(u"tagId"_s) == JSON(tagId); }) -
            tags.cbegin();
        const int what = pick(3);
        // Removing a tag the task does not have falls through to the last branch, which adds it.
        if (what == 0 && index < tags.size()) {
            tags.removeAt(index);
        } else if (what == 1) {
            std::shuffle(tags.begin(), tags.end(), m_random);
        } else {
            const JSON tag(JSON::Object{{u"tagId"_s, JSON(tagId)}, {u"valueId"_s, JSON(unique(u"V"_s))}});
            // Replaces the entry in place, so a task never gets two entries for one tag id.
            if (index < tags.size())
                tags[index] = tag;
            else
                tags.insert(pick(tags.size() + 1), tag);
        }
        data.insert(u"tags"_s, JSON(tags));
    }

    void edit(Replica& replica)
    {
        if (replica.state.current.isEmpty())
            return;
        const QString id = replica.state.current.keys().at(pick(replica.state.current.size()));
        // A copy, because stamp below needs the data from before the edit to see what changed.
        const SyncEntry entry = replica.state.current.value(id);
        // Taken once for the whole edit, so that the stamp and a child's deletion carry the same
        // time.
        const QString at = tick();
        RecordData data = entry.data;
        if (entry.kind == RecordKind::task) {
            switch (pick(8)) {
            case 0:
                data.insert(u"title"_s, JSON(unique(u"title"_s)));
                break;
            case 1:
                data.insert(u"notes"_s, JSON(unique(u"notes"_s)));
                break;
            case 2:
                // due is the optional field of this model: removing it tests that an absent value
                // can win over an older present one.
                if (data.contains(u"due"_s) && pick(2) == 0)
                    data.remove(u"due"_s);
                else
                    data.insert(u"due"_s, JSON(unique(u"due"_s)));
                break;
            case 3:
                data.insert(u"done"_s, JSON(!data.value(u"done"_s).boolean().value_or(false)));
                break;
            case 4:
                data.insert(u"priority"_s, JSON(unique(u"priority"_s)));
                break;
            // Two of the eight draws go to subtasks, where merging works on single children.
            case 5:
            case 6:
                editList(data, id, u"subtasks"_s, u"title"_s, true, at);
                break;
            default:
                editTags(data);
            }
        } else {
            // Only tag records have a list of values, reached with draws 3 and 4. Projects draw
            // from the first three cases.
            switch (pick(entry.kind == RecordKind::tag ? 5 : 3)) {
            case 0:
                data.insert(u"name"_s, JSON(unique(u"name"_s)));
                break;
            case 1:
                data.insert(u"color"_s, JSON(unique(u"#"_s)));
                break;
            case 2:
                data.insert(u"order"_s, JSON(++m_counter));
                break;
            default:
                editList(data, id, u"values"_s, u"name"_s, false, at);
            }
        }
        // The base entry stays as it is, so the edit is pending until a pass sends it.
        replica.state.current.insert(id, SyncEntry{entry.kind, SyncEngine::stamp(entry.kind, entry.data, data, at)});
    }

    // Reports each sent list to the oracle, so an edit counts as a claim once it has gone out, not
    // when it is made.
    void pass(Replica& replica, const std::function<void()>& whileSending)
    {
        syncPass(
            m_service, replica.state,
            [&](const SyncState& state, const QList<SyncChange>& sent) { m_oracle.sent(state, sent); }, whileSending);
    }

    std::mt19937 m_random;
    SyncServiceModel m_service;
    QList<Replica> m_replicas;
    Oracle m_oracle;
    // A double holds whole milliseconds of this size exactly, so adding 1000 never rounds.
    double m_nowMs = 1772355600000.0; // 2026-03-01T09:00:00Z
    qint64 m_counter = 0;
};

} // namespace

TEST(SyncConvergenceTest, ReplicasAgreeAfterTwoPassesEachAndKeepEveryNewerEdit)
{
    struct Setup {
        int replicas;
        int pageSize;
        bool fullFromZero;
    };
    // Five setups with 25 seeds each make the 125 runs. They vary the number of replicas, the page
    // size and the use of full downloads, so both branches of syncPass are taken.
    const std::vector<Setup> setups = {{2, 0, false}, {3, 0, false}, {3, 2, false}, {3, 3, true}, {2, 1, true}};
    qsizetype totalClaims = 0;
    pelmora::test::CaseSample sample("SyncConvergenceTest.ReplicasAgreeAfterTwoPassesEachAndKeepEveryNewerEdit");
    std::uint64_t run = 0;
    for (const Setup& setup : setups) {
        for (quint32 seed = 1; seed <= 25; ++seed) {
            // The number goes up for skipped runs too, so a run keeps its number whichever others
            // are taken.
            if (!sample.take(run++))
                continue;
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(setup.replicas) + " replicas, page " +
                         std::to_string(setup.pageSize) + (setup.fullFromZero ? ", full from zero" : ""));
            World world(seed, setup.replicas, setup.pageSize, setup.fullFromZero);
            for (int step = 0; step < 250; ++step)
                world.randomStep();
            // The first round brings the remaining edits to the service, but a replica that went
            // early has not seen those sent after it. The second round fetches them.
            world.passAll();
            world.passAll();
            world.expectConverged();
            totalClaims += world.claims();
            // Stops at the first failing run, as its trace already names the seed and setup needed
            // to repeat it.
            if (::testing::Test::HasFailure())
                return;
        }
    }
    // At least eight claims a run on average (1,000 over all 125 runs).
    EXPECT_GT(totalClaims, 8 * sample.taken()) << "the random edits must reach the service";
}

TEST(SyncConvergenceTest, TheSameValueSetLaterKeepsItsStampAgainstAnEditMadeInBetween)
{
    // Q and P make the same change; Q's is the later. Q's reply brings P's version twice (with the conflict
    // and among the changes). R's edit, made between the two, must not win over Q's later one.
    SyncServiceModel service;
    SyncState p, q, r;
    // Sets the title with a chosen time instead of a running clock, since the outcome depends on
    // the exact order of the three edits.
    auto edit = [](SyncState& state, const QString& title, int second) {
        const RecordData previous = state.current.value(u"T"_s).data;
        RecordData next = previous;
        next.insert(u"title"_s, JSON(title));
        state.current.insert(
            u"T"_s, SyncEntry{RecordKind::task,
                              SyncEngine::stamp(RecordKind::task, previous, next,
                                                u"2026-03-01T10:00:%1Z"_s.arg(second, 2, 10, QLatin1Char('0')))});
    };
    p.current.insert(u"T"_s,
                     SyncEntry{RecordKind::task, RecordData{{u"id"_s, JSON(u"T"_s)}, {u"title"_s, JSON(u"A"_s)}}});
    edit(p, u"A"_s, 1);
    // P sends the record and the other two fetch it, so all three start from the same confirmed
    // version.
    syncPass(service, p);
    syncPass(service, q);
    syncPass(service, r);

    // The edits are B at second 2, C at second 3 and B at second 4, so the last B has to win.
    edit(p, u"B"_s, 2);
    edit(r, u"C"_s, 3);
    edit(q, u"B"_s, 4);
    // P goes first, so Q finds P's B from second 2 already on the service. If Q took over that
    // time for its equal value, R's C from second 3 would count as newer and win. The second round
    // lets P and Q see what came after them.
    for (SyncState* state : {&p, &q, &r, &p, &q, &r})
        syncPass(service, *state);

    for (const SyncState* state : {&p, &q, &r}) {
        EXPECT_EQ(state->current, service.liveRecords());
        EXPECT_EQ(state->current.value(u"T"_s).data.object().value(u"title"_s), JSON(u"B"_s));
    }
}
