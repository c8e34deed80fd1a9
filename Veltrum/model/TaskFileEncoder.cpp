#include "model/TaskFileEncoder.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace veltrum {

namespace {

// The items' JSON form as the file writes it.
JSON itemJSON(const Project& project)
{
    return project.toJSON();
}

JSON itemJSON(const Tag& tag)
{
    return tag.toJSON();
}

JSON itemJSON(const TodoTask& task)
{
    return task.toJSON(DateCoding::iso8601);
}

// The file is an object of depth 0 whose members are the three arrays and the version, in key order; the
// items stand at depth 2.
constexpr int itemDepth = 2;

// Writes an item's pretty text straight from its fields, as itemJSON(item).pretty(itemDepth) would: the
// same members in the order of their sorted keys, the same string and number text, the same indentation.
// Building the JSON maps first costs several times more. Keys are plain ASCII names, so their quoted
// text is written as it stands.
class ItemText {
public:
    // `expected` is a guess of the bytes to come; the room grows as needed.
    explicit ItemText(qsizetype expected) : m_out(std::max<qsizetype>(expected, 64), Qt::Uninitialized)
    {
        m_at = m_out.data();
        m_end = m_at + m_out.size();
    }

    // Where the next byte goes: the offset of the item that starts there.
    qsizetype offset() const { return m_at - m_out.constData(); }

    // Text written elsewhere, as it stands.
    void raw(const QByteArray& text) { put(text.constData(), text.size()); }

    // Everything written, in one array.
    QByteArray take()
    {
        m_out.truncate(offset());
        return std::move(m_out);
    }

    // Opens an object standing at `depth`; its members stand one level deeper.
    void open(int depth)
    {
        put('{');
        m_first = true;
        m_depth = depth + 1;
    }

    void close(int depth)
    {
        newline(depth);
        put('}');
        m_first = false;
        m_depth = depth;
    }

    // `quotedKey` is the key's text with its quotes, colon and space: "\"id\": ".
    template <qsizetype N> void key(const char (&quotedKey)[N])
    {
        room(N + 1 + 2 * m_depth);
        if (!m_first)
            *m_at++ = ',';
        m_first = false;
        newline(m_depth);
        put(quotedKey, N - 1);
    }

    template <qsizetype N> void string(const char (&quotedKey)[N], const QString& value)
    {
        key(quotedKey);
        room(3 * value.size() + 2);
        if (char* end = JSONText::writeString(m_at, m_end, value)) {
            m_at = end;
            return;
        }
        // Text full of escapes, or with a surrogate without its pair, goes the general way.
        m_out.truncate(offset());
        JSONText::appendString(m_out, value);
        const qsizetype size = m_out.size();
        m_out.resize(m_out.capacity());
        m_at = m_out.data() + size;
        m_end = m_out.data() + m_out.size();
    }

    // Uuid::upper() quoted: hex digits and hyphens need no escape, and the bytes are written without
    // making a QString and its UTF-8 first.
    template <qsizetype N> void uuid(const char (&quotedKey)[N], const Uuid& id)
    {
        static const char digits[] = "0123456789ABCDEF";
        key(quotedKey);
        room(38);
        char* at = m_at;
        *at++ = '"';
        const auto& bytes = id.bytes();
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                *at++ = '-';
            *at++ = digits[bytes[i] >> 4];
            *at++ = digits[bytes[i] & 0xF];
        }
        *at++ = '"';
        m_at = at;
    }

    template <qsizetype N> void boolean(const char (&quotedKey)[N], bool value)
    {
        key(quotedKey);
        if (value)
            put("true", 4);
        else
            put("false", 5);
    }

    template <qsizetype N> void integer(const char (&quotedKey)[N], qint64 value)
    {
        key(quotedKey);
        room(24);
        m_at = std::to_chars(m_at, m_end, value).ptr;
    }

    // An array member whose elements are objects written by `element(item, depth)`.
    template <qsizetype N, typename T, typename F>
    void objects(const char (&quotedKey)[N], const QList<T>& items, F element)
    {
        key(quotedKey);
        put('[');
        if (items.isEmpty()) {
            put(']');
            return;
        }
        const int depth = m_depth;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                put(',');
            newline(depth + 1);
            element(items.at(i), depth + 1);
        }
        newline(depth);
        put(']');
        m_first = false;
        m_depth = depth;
    }

private:
    // Room for `size` more bytes past m_at, growing by doubling.
    void room(qsizetype size)
    {
        if (m_end - m_at >= size)
            return;
        const qsizetype used = offset();
        m_out.resize(std::max(used + size, 2 * m_out.size()));
        m_at = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    void put(char c)
    {
        room(1);
        *m_at++ = c;
    }

    void put(const char* text, qsizetype size)
    {
        room(size);
        std::memcpy(m_at, text, size_t(size));
        m_at += size;
    }

    void newline(int depth)
    {
        static constexpr char indented[] = "\n                                ";
        constexpr qsizetype deepest = (sizeof indented - 2) / 2;
        if (depth <= deepest) {
            put(indented, 1 + qsizetype(depth) * 2);
            return;
        }
        room(1 + qsizetype(depth) * 2);
        *m_at++ = '\n';
        m_at = std::fill_n(m_at, qsizetype(depth) * 2, ' ');
    }

    // m_out's size is its room: what is written so far ends at m_at.
    QByteArray m_out;
    char* m_at = nullptr;
    char* m_end = nullptr;
    bool m_first = true;
    int m_depth = 0;
};

void writeTagValue(ItemText& out, const TagValue& value, int depth)
{
    out.open(depth);
    out.uuid("\"id\": ", value.id);
    out.string("\"name\": ", value.name);
    out.close(depth);
}

void writeSubtask(ItemText& out, const Subtask& subtask, int depth)
{
    out.open(depth);
    out.boolean("\"done\": ", subtask.done);
    out.uuid("\"id\": ", subtask.id);
    out.string("\"title\": ", subtask.title);
    out.close(depth);
}

void writeTaskTag(ItemText& out, const TaskTag& tag, int depth)
{
    out.open(depth);
    out.uuid("\"tagId\": ", tag.tagId);
    out.uuid("\"valueId\": ", tag.valueId);
    out.close(depth);
}

bool directText(ItemText& out, const Project& project)
{
    out.open(itemDepth);
    out.string("\"color\": ", project.color);
    out.uuid("\"id\": ", project.id);
    out.string("\"name\": ", project.name);
    out.integer("\"order\": ", project.order);
    out.close(itemDepth);
    return true;
}

bool directText(ItemText& out, const Tag& tag)
{
    out.open(itemDepth);
    out.string("\"color\": ", tag.color);
    out.uuid("\"id\": ", tag.id);
    out.string("\"name\": ", tag.name);
    out.integer("\"order\": ", tag.order);
    out.objects("\"values\": ", tag.values,
                [&](const TagValue& value, int depth) { writeTagValue(out, value, depth); });
    out.close(itemDepth);
    return true;
}

// A date's text, or nothing where the text form cannot carry it: the JSON form then fails, and the caller
// takes that path so that the failure is the same.
std::optional<QString> dateText(Instant date)
{
    try {
        return encodeDate(date, DateCoding::iso8601).string();
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

// Writes nothing and returns false where a date cannot be written.
bool directText(ItemText& out, const TodoTask& task)
{
    const std::optional<QString> createdAt = dateText(task.createdAt);
    std::optional<QString> remindAt, doneAt;
    if (task.remindAt)
        remindAt = dateText(*task.remindAt);
    if (task.doneAt)
        doneAt = dateText(*task.doneAt);
    if (!createdAt || remindAt.has_value() != task.remindAt.has_value() ||
        doneAt.has_value() != task.doneAt.has_value())
        return false;

    out.open(itemDepth);
    out.string("\"createdAt\": ", *createdAt);
    out.boolean("\"done\": ", task.done);
    if (doneAt)
        out.string("\"doneAt\": ", *doneAt);
    if (task.due)
        out.string("\"due\": ", *task.due);
    if (task.dueTime)
        out.string("\"dueTime\": ", *task.dueTime);
    out.uuid("\"id\": ", task.id);
    out.string("\"notes\": ", task.notes);
    out.string("\"priority\": ", PriorityRaw::rawValue(task.priority));
    if (task.projectId)
        out.uuid("\"projectId\": ", *task.projectId);
    if (remindAt)
        out.string("\"remindAt\": ", *remindAt);
    out.objects("\"subtasks\": ", task.subtasks,
                [&](const Subtask& subtask, int depth) { writeSubtask(out, subtask, depth); });
    out.objects("\"tags\": ", task.tags, [&](const TaskTag& tag, int depth) { writeTaskTag(out, tag, depth); });
    out.string("\"title\": ", task.title);
    out.close(itemDepth);
    return true;
}

template <typename T> void writeItem(ItemText& out, const T& item)
{
    if (!directText(out, item))
        out.raw(itemJSON(item).pretty(itemDepth));
}

void appendList(QByteArray& out, const char* name, const QList<TaskFileEncoder::Text>& texts, bool last)
{
    out.append("\n  \"");
    out.append(name);
    out.append("\": [");
    for (qsizetype i = 0; i < texts.size(); ++i) {
        out.append(i > 0 ? ",\n    " : "\n    ");
        const TaskFileEncoder::Text& text = texts.at(i);
        out.append(text.chunk.constData() + text.offset, text.size);
    }
    if (!texts.isEmpty())
        out.append("\n  ");
    out.append(last ? "]" : "],");
}

// The bytes of the arrays the texts point into, each counted once: items written together share one.
qsizetype heldBy(const QList<TaskFileEncoder::Text>& texts)
{
    qsizetype held = 0;
    QSet<const char*> seen;
    const char* last = nullptr;
    for (const TaskFileEncoder::Text& text : texts) {
        const char* chunk = text.chunk.constData();
        if (chunk == last) // runs of items from one array are the rule
            continue;
        last = chunk;
        if (!seen.contains(chunk)) {
            seen.insert(chunk);
            held += text.chunk.capacity();
        }
    }
    return held;
}

// An unchanged item keeps the whole array it was written into alive, with the old texts of the items
// written beside it. Once the arrays hold far more than the texts in use, the texts move into one array.
void compact(QList<TaskFileEncoder::Text>& texts)
{
    qsizetype live = 0;
    for (const TaskFileEncoder::Text& text : texts)
        live += text.size;
    if (heldBy(texts) <= 2 * live + 65536)
        return;
    QByteArray chunk(live, Qt::Uninitialized);
    char* at = chunk.data();
    for (TaskFileEncoder::Text& text : texts) {
        std::memcpy(at, text.chunk.constData() + text.offset, size_t(text.size));
        text.offset = at - chunk.constData();
        at += text.size;
    }
    for (TaskFileEncoder::Text& text : texts)
        text.chunk = chunk;
}

qsizetype sizeOf(const QList<TaskFileEncoder::Text>& texts)
{
    qsizetype size = 0;
    for (const TaskFileEncoder::Text& text : texts)
        size += text.size + 6;
    return size;
}

} // namespace

template <typename T>
TaskFileEncoder::Encoded<T> TaskFileEncoder::encodeList(const QList<T>& items, const Encoded<T>& earlier,
                                                        const QString& listName)
{
    Encoded<T> now;
    now.items = items;
    now.texts.reserve(items.size());
    // Items mostly stand where they stood: compared in step, and looked up by id only past a difference.
    QHash<Uuid, qsizetype> byId;
    // The texts written now share one array: no allocation per item.
    std::optional<ItemText> out;
    QList<qsizetype> written;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const T& item = items.at(i);
        qsizetype at = -1;
        if (i < earlier.items.size() && earlier.items.at(i).id == item.id) {
            at = i;
        } else {
            if (byId.isEmpty() && !earlier.items.isEmpty()) {
                byId.reserve(earlier.items.size());
                for (qsizetype j = 0; j < earlier.items.size(); ++j)
                    byId.insert(earlier.items.at(j).id, j);
            }
            at = byId.value(item.id, -1);
        }
        if (at >= 0 && earlier.items.at(at) == item) {
            now.texts.append(earlier.texts.at(at));
            continue;
        }
        // From nothing, room for all the rest at the size of a typical task; a few changed items need
        // little, and the room doubles as needed.
        if (!out)
            out.emplace(earlier.items.isEmpty() ? 640 * (items.size() - i) : 2048);
        const qsizetype start = out->offset();
        try {
            writeItem(*out, item);
        } catch (const JSONError& e) {
            throw e.prefixed(JSONReader::index(listName, i));
        }
        now.texts.append(Text{QByteArray(), start, out->offset() - start});
        written.append(now.texts.size() - 1);
    }
    if (out) {
        QByteArray chunk = out->take();
        // Room far beyond what was written would stay allocated as long as any of its items is unchanged.
        if (chunk.capacity() > chunk.size() + chunk.size() / 4 + 256)
            chunk.squeeze();
        for (const qsizetype i : written)
            now.texts[i].chunk = chunk;
    }
    compact(now.texts);
    return now;
}

qsizetype TaskFileEncoder::heldBytes() const
{
    return heldBy(m_projects.texts) + heldBy(m_tags.texts) + heldBy(m_tasks.texts);
}

TaskFileEncoder::Pieces TaskFileEncoder::pieces(const TodoFile& file)
{
    Encoded<Project> projects = encodeList(file.projects, m_projects, QStringLiteral("projects"));
    Encoded<TodoTask> tasks = encodeList(file.tasks, m_tasks, QStringLiteral("tasks"));
    Encoded<Tag> tags = encodeList(file.tags, m_tags, QStringLiteral("tags"));

    Pieces result{projects.texts, tags.texts, tasks.texts, file.version};
    m_projects = std::move(projects);
    m_tasks = std::move(tasks);
    m_tags = std::move(tags);
    return result;
}

QByteArray TaskFileEncoder::Pieces::join() const
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, version);
    QByteArray out;
    out.reserve(sizeOf(projects) + sizeOf(tags) + sizeOf(tasks) + 96);
    out.append('{');
    appendList(out, "projects", projects, false);
    appendList(out, "tags", tags, false);
    appendList(out, "tasks", tasks, false);
    out.append("\n  \"version\": ");
    out.append(digits, end.ptr - digits);
    out.append("\n}");
    return out;
}

} // namespace veltrum
