/*
 * Turns tasks and subtasks into JSON trees and back, and hashes them. A task carries its lists
 * with it: toJSON() calls the toJSON() of each subtask and tag entry, and fromJSON() hands each
 * list element its own key path, so that an error can name the exact place. The dates are what may
 * refuse to be written, which encodable() tests beforehand without building a tree. The hash
 * functions read the same fields as the defaulted equality operators, so a field added to either
 * struct belongs in its hash as well.
 */
#include "model/TodoTask.h"

namespace veltrum {

using ::qHash;

namespace {

size_t hashDate(Instant date, size_t seed)
{
    // Zero and negative zero are equal dates, so they must hash alike.
    const double s = date.secondsSince2001 == 0.0 ? 0.0 : date.secondsSince2001;
    return qHash(s, seed);
}

// Presence is mixed in before the value, so an absent date and a date at 0.0 seconds take
// different paths: the hash of false against the hash of true followed by that of 0.0.
size_t hashDate(const std::optional<Instant>& date, size_t seed)
{
    return date ? hashDate(*date, qHash(true, seed)) : qHash(false, seed);
}

// The same scheme for types with a plain qHash. Dates go through hashDate() instead, which takes
// care of negative zero.
template <typename T> size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHash(*value, qHash(true, seed)) : qHash(false, seed);
}

} // namespace

// Members are added in key order, each at the end: a record is made for every task of a file.
JSON Subtask::toJSON() const
{
    JSON::Object o;
    o.insert(o.cend(), QStringLiteral("done"), JSON(done));
    o.insert(o.cend(), QStringLiteral("id"), JSON(id.upper()));
    o.insert(o.cend(), QStringLiteral("title"), JSON(title));
    return JSON(std::move(o));
}

Subtask Subtask::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    Subtask s;
    s.id = r.uuid(QStringLiteral("id"));
    s.title = r.string(QStringLiteral("title"));
    s.done = r.boolean(QStringLiteral("done"));
    return s;
}

JSON TodoTask::toJSON(DateCoding dates) const
{
    // Dates first, in this order, so the first that cannot be written is the one reported.
    std::optional<JSON> remind, doneTime;
    if (remindAt)
        remind = encodeDate(*remindAt, dates, QStringLiteral("remindAt"));
    if (doneAt)
        doneTime = encodeDate(*doneAt, dates, QStringLiteral("doneAt"));
    JSON created = encodeDate(createdAt, dates, QStringLiteral("createdAt"));

    JSON::Array subtaskList;
    subtaskList.reserve(subtasks.size());
    for (const Subtask& s : subtasks)
        subtaskList.append(s.toJSON());
    JSON::Array tagList;
    tagList.reserve(tags.size());
    for (const TaskTag& t : tags)
        tagList.append(t.toJSON());

    JSON::Object o;
    // Each member goes in at the end, so the calls below must stay in ascending key order. A new
    // field belongs at its sorted place, as "doneAt" stands between "done" and "due".
    const auto add = [&o](const QString& key, JSON value) { o.insert(o.cend(), key, std::move(value)); };
    add(QStringLiteral("createdAt"), std::move(created));
    add(QStringLiteral("done"), JSON(done));
    if (doneTime)
        add(QStringLiteral("doneAt"), std::move(*doneTime));
    if (due)
        add(QStringLiteral("due"), JSON(*due));
    if (dueTime)
        add(QStringLiteral("dueTime"), JSON(*dueTime));
    add(QStringLiteral("id"), JSON(id.upper()));
    add(QStringLiteral("notes"), JSON(notes));
    add(QStringLiteral("priority"), JSON(PriorityRaw::rawValue(priority)));
    if (projectId)
        add(QStringLiteral("projectId"), JSON(projectId->upper()));
    if (remind)
        add(QStringLiteral("remindAt"), std::move(*remind));
    add(QStringLiteral("subtasks"), JSON(std::move(subtaskList)));
    add(QStringLiteral("tags"), JSON(std::move(tagList)));
    add(QStringLiteral("title"), JSON(title));
    return JSON(std::move(o));
}

// Must test the same dates as toJSON() writes: a date added there but not here would let this
// return true for a task that then throws. Absent dates pass; createdAt is tested in every case
// that gets that far.
bool TodoTask::encodable(DateCoding dates) const
{
    // The namespace has to be spelled out, because plain "encodable" would find this member
    // function and not the one for a single date.
    const auto fits = [dates](Instant date) { return veltrum::encodable(date, dates); };
    return (!remindAt || fits(*remindAt)) && (!doneAt || fits(*doneAt)) && fits(createdAt);
}

TodoTask TodoTask::fromJSON(const JSON& json, const QString& path, DateCoding dates, bool withTags)
{
    const JSONReader r(json, path);
    // Keeps absent apart from malformed: a missing or null key gives no date, while a value that
    // is there must decode, and its full path goes along for the error.
    auto optionalDate = [&](const QString& key) -> std::optional<Instant> {
        if (const JSON* v = r.optional(key))
            return decodeDate(*v, r.pathOf(key), dates);
        return std::nullopt;
    };
    TodoTask t;
    // The reading order decides which error is reported: with both a bad title and a bad priority,
    // the title is the one named.
    t.id = r.uuid(QStringLiteral("id"));
    t.title = r.string(QStringLiteral("title"));
    t.notes = r.string(QStringLiteral("notes"));
    t.projectId = r.optionalUuid(QStringLiteral("projectId"));
    t.due = r.optionalString(QStringLiteral("due"));
    t.dueTime = r.optionalString(QStringLiteral("dueTime"));
    t.remindAt = optionalDate(QStringLiteral("remindAt"));
    const QString priorityKey = QStringLiteral("priority");
    // Unknown text is refused; it does not fall back to the medium default of the struct.
    const auto priority = PriorityRaw::fromRawValue(r.string(priorityKey));
    if (!priority)
        throw JSONError(JSONError::Kind::invalidValue, r.pathOf(priorityKey),
                        QStringLiteral("the priority is not \u201Clow\u201D, \u201Cmedium\u201D or \u201Chigh\u201D"));
    t.priority = *priority;
    t.done = r.boolean(QStringLiteral("done"));
    t.doneAt = optionalDate(QStringLiteral("doneAt"));
    t.createdAt = decodeDate(r.required(QStringLiteral("createdAt")), r.pathOf(QStringLiteral("createdAt")), dates);
    t.subtasks = r.list<Subtask>(QStringLiteral("subtasks"),
                                 [](const JSON& v, const QString& p) { return Subtask::fromJSON(v, p); });
    const QString tagsKey = QStringLiteral("tags");
    // When the key is not demanded, a missing or null "tags" leaves the list empty, but a list
    // that is there is still decoded and can still fail.
    if (withTags || r.optional(tagsKey))
        t.tags = r.list<TaskTag>(tagsKey, [](const JSON& v, const QString& p) { return TaskTag::fromJSON(v, p); });
    return t;
}

size_t qHash(const Subtask& s, size_t seed) noexcept
{
    return qHashMulti(seed, s.id, s.title, s.done);
}

size_t qHash(const TodoTask& t, size_t seed) noexcept
{
    // Each result is the seed of the next step, so the position of a field counts, not just its
    // value.
    seed = qHashMulti(seed, t.id, t.title, t.notes);
    seed = hashOptional(t.projectId, seed);
    seed = hashOptional(t.due, seed);
    seed = hashOptional(t.dueTime, seed);
    seed = hashDate(t.remindAt, seed);
    seed = qHashMulti(seed, t.priority, t.done);
    seed = hashDate(t.doneAt, seed);
    seed = hashDate(t.createdAt, seed);
    // The list is hashed by itself first, element by element in order, and that one number is then
    // mixed into the running seed.
    seed = qHash(qHashRange(t.subtasks.cbegin(), t.subtasks.cend()), seed);
    return qHash(qHashRange(t.tags.cbegin(), t.tags.cend()), seed);
}

} // namespace veltrum
