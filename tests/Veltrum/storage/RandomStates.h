/*
 * Generates pseudo-random saved spaces, and small variations of them, for tests that need many
 * different states. A new state starts as a typed file, is converted to records, has those records
 * roughened and opaque ones added, and then gets base entries and merged keys drawn from the
 * resulting record keys. An edit works on its own copy of a state and applies one randomly chosen
 * kind of change. Everything draws from one shared engine, so adding, removing or reordering a
 * single draw changes all that follows for the same seed. Ids come from small pools so that
 * collisions and dangling references turn up often.
 */
#pragma once

#include "SpaceFixtures.h"

#include "model/TodoFile.h"
#include "storage/SpaceValidation.h"
#include "sync/SavedSpace.h"
#include "sync/SyncSpace.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>

namespace pelmora::test {

namespace random_states {

// The generator is written in the library's own names; the directive stays inside this namespace.
using namespace veltrum;

// Random saved states: typed records with stamps, extras, respelled fields and child extras, opaque
// records, base entries with and without data, merged keys and rejections; and small edits of such a
// state, as most saves between two exchanges with the service are. Deterministic for a seed.
class RandomStates {
public:
    explicit RandomStates(quint32 seed) : m_random(seed) {}

    SavedSpace next()
    {
        TodoFile file;
        const int projects = pick(0, 3);
        // Up to three draws from six ids can collide, for example 4, 1, 4; dedupe then keeps the
        // first and third-drawn repeats vanish, so the file may end up with fewer projects than
        // drawn.
        for (int p = 0; p < projects; ++p)
            file.projects.append(Project{fixedId(pick(0, 5), 1), name(), color(), pick(-3, 3)});
        dedupe(file.projects);
        const int tags = pick(0, 3);
        for (int t = 0; t < tags; ++t) {
            Tag tag{fixedId(pick(0, 5), 2), name(), color(), pick(0, 9), {}};
            for (int v = pick(0, 3); v > 0; --v)
                tag.values.append(TagValue{fixedId(pick(0, 4), 3), name()});
            // Repeats are removed within one tag only, so two tags may still share a value id.
            dedupe(tag.values);
            file.tags.append(tag);
        }
        dedupe(file.tags);
        const int tasks = pick(0, 6);
        // Tasks come last because task() picks its project and tag values from what the file
        // already holds.
        for (int t = 0; t < tasks; ++t)
            file.tasks.append(task(file));
        dedupe(file.tasks);

        SyncState state;
        state.since = QString::number(pick(0, 1000000));
        state.current = SpaceValidation::typedRecords(file);
        // Done on the records and not on the file, because extras such as unknown fields or a
        // respelled id have no place in the typed model.
        for (auto it = state.current.begin(); it != state.current.end(); ++it)
            roughen(it->kind, it->data.edit());
        for (int o = pick(0, 2); o > 0; --o) {
            // Half of the keys look like upper-case ids and half like "srv-7". A key drawn twice
            // replaces the earlier record.
            const QString key = chance(2) ? fixedId(pick(0, 3), 6).upper() : QStringLiteral("srv-%1").arg(pick(0, 9));
            state.current.insert(key,
                                 SyncEntry{RecordKind(pick(0, 2)), JSON::Object{{QStringLiteral("blob"), value(2)}}});
        }
        const QStringList keys = state.current.keys();
        for (const QString& key : keys) {
            // About a third of the records get no base entry. Where an entry has data, it equals
            // the current record here; differences between the two only arise through edit().
            if (chance(3))
                continue;
            const SyncEntry& entry = state.current[key];
            state.base.insert(key, BaseEntry{entry.kind, QString::number(pick(1, 99)),
                                             chance(2) ? std::optional<RecordData>(entry.data) : std::nullopt});
        }
        // A base entry under a key taken from a pool that next() does not use for current records,
        // so a revision is known without a local record.
        if (chance(3))
            state.base.insert(fixedId(pick(0, 3), 7).upper(),
                              BaseEntry{RecordKind::project, QStringLiteral("5"), std::nullopt});
        for (const QString& key : keys) {
            if (chance(4))
                state.merged.append(key);
        }
        // The keys were collected in map order; shuffling makes the list's own order something a
        // round trip has to preserve.
        std::shuffle(state.merged.begin(), state.merged.end(), m_random);

        SavedSpace saved(state);
        // Dividing by 7 fills the fraction with digits and ldexp spreads the magnitude: 1 with
        // exponent -20 gives about 1.4e-7, while 1000000 with exponent 20 gives about 1.5e11.
        saved.clock.offsetMs = std::ldexp(double(pick(-1000000, 1000000)) / 7.0, pick(-20, 20));
        // Three outcomes: half the time no server time at all, a quarter a well-formed one, and a
        // quarter text that does not parse as a time.
        if (chance(2))
            saved.clock.lastServerTime =
                chance(2) ? QStringLiteral("2025-05-0%1T12:00:00Z").arg(pick(1, 9)) : QStringLiteral("not a time");
        if (chance(2))
            saved.lastSyncedAt = QStringLiteral("2025-05-01T12:00:0%1Z").arg(pick(0, 9));
        for (int r = pick(0, 3); r > 0; --r)
            saved.rejected.append(RejectedChange{
                chance(2) ? fixedId(pick(0, 9), 8).upper() : QStringLiteral("srv"), RecordKind(pick(0, 2)), name(),
                chance(2) ? std::optional<RecordData>(RecordData{{name(), value(1)}}) : std::nullopt});
        return saved;
    }

    // `saved` with one small change: one field of one record, one record gone or added, one base entry,
    // merged key, rejection or cursor value changed, a task left pointing at a removed project, or
    // nothing at all.
    SavedSpace edit(SavedSpace saved)
    {
        // The parameter is taken by value, so the caller still has the state from before the edit
        // to compare with.
        SyncState& state = saved.state;
        const QStringList keys = state.current.keys();
        // One record is chosen up front for all cases. With no records the key stays empty,
        // because pick(0, -1) would break the distribution's precondition, and the cases below
        // test for that where it matters.
        const QString key = keys.isEmpty() ? QString() : keys.at(pick(0, int(keys.size()) - 1));
        // Fifteen equally likely outcomes. Changing a field owns two of them, and 14 has no label
        // of its own, so it lands in the default branch.
        switch (pick(0, 14)) {
        case 0:
            break;
        case 1:
        case 2:
            if (!key.isEmpty())
                changeField(state.current[key]);
            break;
        case 3:
            // Base entry and merged key are left in place, as after a local deletion. An empty key
            // removes nothing.
            state.current.remove(key);
            break;
        case 4:
            addRecord(state);
            break;
        case 5:
            if (!state.base.isEmpty())
                baseEntry(state).revision = QString::number(pick(1, 99));
            break;
        case 6:
            if (!state.base.isEmpty()) {
                const QString baseKey = state.base.keys().at(pick(0, int(state.base.size()) - 1));
                BaseEntry& entry = state.base[baseKey];
                // A third of the time the data is dropped. Otherwise it is set to the current
                // record or to a blob, and always to the blob when no current record has this key.
                if (chance(3))
                    entry.data.reset();
                else if (state.current.contains(baseKey) && chance(2))
                    entry.data = state.current[baseKey].data; // the service confirmed the local version
                else
                    entry.data = RecordData{{QStringLiteral("blob"), value(1)}};
            }
            break;
        case 7:
            if (!state.base.isEmpty() && chance(2)) {
                state.base.remove(state.base.keys().at(pick(0, int(state.base.size()) - 1)));
            } else {
                // The key may already have a base entry, which the insert below then replaces.
                const QString baseKey = key.isEmpty() || chance(3) ? fixedId(pick(0, 3), 7).upper() : key;
                const auto current = state.current.constFind(baseKey);
                // The kind follows the current record when there is one, so the base entry agrees
                // with it; only an entry without a record gets a random kind.
                const RecordKind kind = current == state.current.cend() ? RecordKind(pick(0, 2)) : current->kind;
                state.base.insert(baseKey, BaseEntry{kind, QString::number(pick(1, 99)),
                                                     current != state.current.cend() && chance(2)
                                                         ? std::optional<RecordData>(current->data)
                                                         : std::nullopt});
            }
            break;
        case 8: {
            // Toggles the key: a merged one is taken out, any other goes in at a random position,
            // the end included.
            const QString mergedKey = key.isEmpty() ? QStringLiteral("srv-1") : key;
            if (state.merged.contains(mergedKey))
                state.merged.removeAll(mergedKey);
            else
                state.merged.insert(pick(0, int(state.merged.size())), mergedKey);
            break;
        }
        case 9:
            // Either moves the cursor a little forward, for instance from "41" to "44", or
            // replaces it with an unrelated number that may be lower.
            state.since =
                chance(2) ? QString::number(state.since.toLongLong() + pick(1, 5)) : QString::number(pick(0, 1000000));
            break;
        case 10:
            saved.clock.offsetMs = chance(3) ? 0.0 : std::ldexp(double(pick(-1000000, 1000000)) / 7.0, pick(-20, 20));
            break;
        case 11:
            if (!saved.rejected.isEmpty() && chance(2))
                saved.rejected.removeAt(pick(0, int(saved.rejected.size()) - 1));
            else
                saved.rejected.insert(
                    pick(0, int(saved.rejected.size())),
                    RejectedChange{
                        chance(2) ? fixedId(pick(0, 9), 8).upper() : QStringLiteral("srv"), RecordKind(pick(0, 2)),
                        name(), chance(2) ? std::optional<RecordData>(RecordData{{name(), value(1)}}) : std::nullopt});
            break;
        case 12:
            orphan(state);
            break;
        case 13:
            if (chance(2))
                saved.clock.lastServerTime =
                    chance(3) ? std::nullopt
                              : std::optional<QString>(QStringLiteral("2025-06-0%1T12:00:00Z").arg(pick(1, 9)));
            else
                saved.lastSyncedAt =
                    chance(3) ? std::nullopt
                              : std::optional<QString>(QStringLiteral("2025-06-01T12:00:0%1Z").arg(pick(0, 9)));
            break;
        default:
            // A local edit stamps the field it changed.
            if (!key.isEmpty()) {
                RecordData& data = state.current[key].data.edit();
                // Existing stamps are carried over so that only one of them changes; a missing or
                // non-object "edited" starts from an empty object.
                JSON::Object stamps = data.contains(QStringLiteral("edited")) && data[QStringLiteral("edited")].object()
                                          ? *data[QStringLiteral("edited")].object()
                                          : JSON::Object{};
                // The stamp is chosen without looking at the record's kind, so a project can
                // receive a "title" stamp. The field itself is not touched in this branch.
                stamps.insert(chance(2) ? QStringLiteral("name") : QStringLiteral("title"),
                              JSON(QStringLiteral("2025-06-0%1T00:00:00Z").arg(pick(1, 9))));
                data[QStringLiteral("edited")] = JSON(stamps);
            }
            break;
        }
        return saved;
    }

private:
    // Both ends are included and low must not exceed high. The standard leaves the distribution's
    // algorithm open, so a seed may give other values with a different standard library.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // True once in oneIn draws on average: chance(3) holds for a third of them.
    bool chance(int oneIn) { return pick(1, oneIn) == 1; }

    QString name()
    {
        // Each name strains text handling in its own way: outer spaces, one accent written as a
        // combining mark beside a precomposed one, characters that need surrogate pairs, quotes
        // and a slash, and Chinese characters.
        static const QStringList names = {QStringLiteral("Work"),           QStringLiteral(" spaced "),
                                          QStringLiteral("e\u0301t\u00E9"), QStringLiteral("\U0001F1E9\U0001F1EA flag"),
                                          QStringLiteral("a/b \"q\""),      QStringLiteral("\u6F22\u5B57")};
        return names.at(pick(0, int(names.size()) - 1));
    }
    // Padded to six digits, so 255 becomes "#0000FF".
    QString color() { return QStringLiteral("#%1").arg(pick(0, 0xFFFFFF), 6, 16, QLatin1Char('0')).toUpper(); }
    // Whole seconds between November 2023 and January 2027.
    Instant time() { return Instant::fromSecondsSince1970(1700000000 + pick(0, 100000000)); }

    // Depth bounds the nesting. At 0 only the five scalar cases can be drawn, so value(2) has at
    // most two containers inside one another.
    JSON value(int depth)
    {
        switch (pick(0, depth > 0 ? 6 : 4)) {
        case 0:
            return JSON();
        case 1:
            return JSON(chance(2));
        case 2: {
            // Any finite double, so every digit of the shortest form matters.
            quint64 bits = (quint64(m_random()) << 32) | m_random();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            // JSON has no infinity or NaN, so bit patterns that mean one of these are replaced by
            // 0.1.
            return JSON(std::isfinite(d) ? d : 0.1);
        }
        case 3:
            // Large enough to need more than 32 bits: 5 times the factor is 5000000035.
            return JSON(qint64(pick(-5, 5)) * 1000000007LL);
        case 4:
            // A newline, a backslash and a NUL all need escaping in JSON, and the NUL also exposes
            // code that treats the text as a C string.
            return JSON(name() + QStringLiteral("\n\\\u0000"));
        case 5: {
            JSON::Array array;
            for (int i = pick(0, 3); i > 0; --i)
                array.append(value(depth - 1));
            return JSON(array);
        }
        default: {
            JSON::Object object;
            // Names can repeat and then overwrite each other, so the object may have fewer members
            // than were drawn.
            for (int i = pick(0, 3); i > 0; --i)
                object.insert(name(), value(depth - 1));
            return JSON(object);
        }
        }
    }

    TodoTask task(const TodoFile& file)
    {
        TodoTask task;
        task.id = fixedId(pick(0, 9), 4);
        task.title = name();
        task.notes = chance(2) ? QString() : name() + QStringLiteral("\u0000 notes");
        // A linked task usually takes the file's first project. One time in four, or when there
        // are no projects, it takes an id from the pool that may belong to none.
        if (chance(2))
            task.projectId = file.projects.isEmpty() || chance(4) ? fixedId(pick(0, 5), 1) : file.projects.first().id;
        if (chance(2)) {
            // Months 1 to 9 and days 10 to 19 make a valid date each time; draws of 3 and 7 give
            // 2025-03-17. A due time is only added to a task with a due date.
            task.due = QStringLiteral("2025-0%1-1%2").arg(pick(1, 9)).arg(pick(0, 9));
            if (chance(2))
                task.dueTime = QStringLiteral("%1:%2")
                                   .arg(pick(0, 23), 2, 10, QLatin1Char('0'))
                                   .arg(pick(0, 59), 2, 10, QLatin1Char('0'));
        }
        if (chance(2))
            task.remindAt = time();
        task.priority = Priority(pick(0, 2));
        task.done = chance(2);
        // Only done tasks get a completion time, and about half of those go without one.
        if (task.done && chance(2))
            task.doneAt = time();
        task.createdAt = time();
        for (int s = pick(0, 3); s > 0; --s)
            task.subtasks.append(Subtask{fixedId(pick(0, 4), 5), name(), chance(2)});
        dedupe(task.subtasks);
        // A task takes at most one value from each tag of the file, and tags without values are
        // passed over.
        for (const Tag& tag : file.tags) {
            if (!tag.values.isEmpty() && chance(2))
                task.tags.append(TaskTag{tag.id, tag.values.at(pick(0, int(tag.values.size()) - 1)).id});
        }
        if (chance(5))
            task.tags.append(TaskTag{fixedId(pick(0, 3), 9), fixedId(0, 9)}); // a tag the view drops
        return task;
    }

    // The base must not be empty; callers check this first. The reference points into the map and
    // is good only until that entry is removed.
    BaseEntry& baseEntry(SyncState& state)
    {
        return state.base[state.base.keys().at(pick(0, int(state.base.size()) - 1))];
    }

    // One field of a record as the user would change it; a record the model cannot read gets new content.
    void changeField(SyncEntry& entry)
    {
        RecordData& data = entry.data.edit();
        const auto has = [&](const QString& field) { return data.contains(field); };
        const QString childKey = entry.kind == RecordKind::task ? QStringLiteral("subtasks") : QStringLiteral("values");
        const QString childText = entry.kind == RecordKind::task ? QStringLiteral("title") : QStringLiteral("name");
        // Each branch returns once it has changed something. When the chosen field is absent or
        // has the wrong type, control falls through to the end, so a record still gets new content
        // there.
        switch (pick(0, 3)) {
        case 0:
            if (entry.kind == RecordKind::task && has(QStringLiteral("title"))) {
                data[QStringLiteral("title")] = JSON(name());
                return;
            }
            if (entry.kind != RecordKind::task && has(QStringLiteral("name"))) {
                data[QStringLiteral("name")] = JSON(name());
                return;
            }
            break;
        case 1:
            if (entry.kind == RecordKind::task && has(QStringLiteral("done")) &&
                data[QStringLiteral("done")].boolean()) {
                data[QStringLiteral("done")] = JSON(!*data[QStringLiteral("done")].boolean());
                return;
            }
            if (entry.kind != RecordKind::task && has(QStringLiteral("color"))) {
                data[QStringLiteral("color")] = JSON(color());
                return;
            }
            break;
        case 2:
            if (has(childKey) && data[childKey].array() && !data[childKey].array()->isEmpty()) {
                // The array is copied, changed and stored back as a whole, which keeps the other
                // children and their extras as they were.
                JSON::Array children = *data[childKey].array();
                JSON& child = children[pick(0, int(children.size()) - 1)];
                if (JSON::Object* object = child.object(); object && object->contains(childText)) {
                    if (entry.kind == RecordKind::task && chance(2))
                        object->insert(QStringLiteral("done"),
                                       JSON(!object->value(QStringLiteral("done")).boolean().value_or(false)));
                    else
                        object->insert(childText, JSON(name()));
                    data[childKey] = JSON(children);
                    return;
                }
            }
            break;
        default:
            if (entry.kind == RecordKind::task && has(QStringLiteral("notes"))) {
                data[QStringLiteral("notes")] = JSON(chance(2) ? QString() : name());
                return;
            }
            break;
        }
        if (has(QStringLiteral("blob")))
            data[QStringLiteral("blob")] = value(2);
        else
            data[QStringLiteral("future")] = value(1);
    }

    // A new typed record made as next() makes them; a task may use the projects and tags already there.
    void addRecord(SyncState& state)
    {
        // The records are read back as a typed file so that a new task can refer to projects and
        // tags that exist at this point.
        const TodoFile context = SyncSpace::view(state.current);
        TodoFile one;
        switch (pick(0, 2)) {
        case 0:
            // Eight ids here against six in next(), so the new record is sometimes truly new and
            // sometimes replaces one with the same key.
            one.projects.append(Project{fixedId(pick(0, 7), 1), name(), color(), pick(-3, 3)});
            break;
        case 1: {
            Tag tag{fixedId(pick(0, 7), 2), name(), color(), pick(0, 9), {}};
            for (int v = pick(0, 3); v > 0; --v)
                tag.values.append(TagValue{fixedId(pick(0, 4), 3), name()});
            dedupe(tag.values);
            one.tags.append(tag);
            break;
        }
        default:
            one.tasks.append(task(context));
            break;
        }
        const QMap<QString, SyncEntry> records = SpaceValidation::typedRecords(one);
        for (auto it = records.cbegin(); it != records.cend(); ++it) {
            SyncEntry entry = it.value();
            roughen(entry.kind, entry.data.edit());
            state.current.insert(it.key(), entry);
        }
    }

    // A project goes while a task keeps (or takes) its id.
    void orphan(SyncState& state)
    {
        QStringList projects, tasks;
        for (auto it = state.current.cbegin(); it != state.current.cend(); ++it) {
            // The kind alone is not enough, because opaque records carry random kinds; the
            // presence of "name" or "title" picks out the typed ones.
            if (it->kind == RecordKind::project && it->data.object().contains(QStringLiteral("name")))
                projects.append(it.key());
            else if (it->kind == RecordKind::task && it->data.object().contains(QStringLiteral("title")))
                tasks.append(it.key());
        }
        // With no typed project left, an id from the project pool is used; the removal may then do
        // nothing, but the task still ends up pointing at a missing project.
        const QString project =
            projects.isEmpty() ? fixedId(pick(0, 5), 1).upper() : projects.at(pick(0, int(projects.size()) - 1));
        state.current.remove(project);
        if (!tasks.isEmpty())
            state.current[tasks.at(pick(0, int(tasks.size()) - 1))].data.edit()[QStringLiteral("projectId")] =
                JSON(project);
    }

    // What the service and older versions may have left in a record.
    void roughen(RecordKind kind, RecordData& data)
    {
        if (chance(2))
            data[QStringLiteral("edited")] =
                JSON(JSON::Object{{QStringLiteral("name"), JSON(QStringLiteral("2025-01-01T00:00:00Z"))}});
        if (chance(3))
            data[QStringLiteral("future")] = value(2);
        // Only the id inside the data changes its spelling; the key the record is stored under
        // stays as it was.
        if (chance(4))
            data[QStringLiteral("id")] = JSON(data[QStringLiteral("id")].string()->toLower());
        // Rewrites the trailing Z either as "+00:00", which is the same instant, or as ".5Z",
        // which is half a second later.
        if (kind == RecordKind::task && chance(3))
            data[QStringLiteral("createdAt")] = JSON(data[QStringLiteral("createdAt")].string()->replace(
                QStringLiteral("Z"), chance(2) ? QStringLiteral("+00:00") : QStringLiteral(".5Z")));
        // Projects have no children, so their key stays empty and the function returns early.
        const QString childKey = kind == RecordKind::task  ? QStringLiteral("subtasks")
                                 : kind == RecordKind::tag ? QStringLiteral("values")
                                                           : QString();
        if (childKey.isEmpty() || !data.contains(childKey))
            return;
        JSON::Array children = *data[childKey].array();
        for (JSON& child : children) {
            JSON::Object object = *child.object();
            // The stamp "t" is not a time, so readers also meet child stamps they cannot parse.
            if (chance(3))
                object[QStringLiteral("edited")] =
                    JSON(JSON::Object{{QStringLiteral("title"), JSON(QStringLiteral("t"))}});
            if (chance(4))
                object[QStringLiteral("id")] = JSON(object[QStringLiteral("id")].string()->toLower());
            child = JSON(object);
        }
        data[childKey] = JSON(children);
    }

    // Keeps the first item for each id and the order of the rest. The predicate remembers the ids
    // it has seen, so it depends on removeIf going through the list once from front to back.
    template <typename T> static void dedupe(QList<T>& items)
    {
        QSet<Uuid> seen;
        items.removeIf([&](const T& item) {
            const bool repeated = seen.contains(item.id);
            seen.insert(item.id);
            return repeated;
        });
    }

    // The only source of randomness; its position is advanced by next() and edit() alike, so
    // replaying a case needs the same calls in the same order.
    std::mt19937 m_random;
};

} // namespace random_states

using random_states::RandomStates;

} // namespace pelmora::test
