#include "model/TaskFileEncoder.h"

#include <QHash>
#include <charconv>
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
    explicit ItemText(qsizetype reserve) { m_out.reserve(reserve); }

    QByteArray take() { return std::move(m_out); }

    // Opens an object standing at `depth`; its members stand one level deeper.
    void open(int depth)
    {
        m_out.append('{');
        m_first = true;
        m_depth = depth + 1;
    }

    void close(int depth)
    {
        newline(depth);
        m_out.append('}');
        m_first = false;
        m_depth = depth;
    }

    // `quotedKey` is the key's text with its quotes, colon and space: "\"id\": ".
    void key(const char* quotedKey)
    {
        if (!m_first)
            m_out.append(',');
        m_first = false;
        newline(m_depth);
        m_out.append(quotedKey);
    }

    void string(const char* quotedKey, const QString& value)
    {
        key(quotedKey);
        JSONText::appendString(m_out, value);
    }

    // Uuid::upper() quoted: hex digits and hyphens need no escape, and the bytes are written without
    // making a QString and its UTF-8 first.
    void uuid(const char* quotedKey, const Uuid& id)
    {
        static const char digits[] = "0123456789ABCDEF";
        key(quotedKey);
        char text[38];
        char* at = text;
        *at++ = '"';
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                *at++ = '-';
            *at++ = digits[id.bytes()[i] >> 4];
            *at++ = digits[id.bytes()[i] & 0xF];
        }
        *at++ = '"';
        m_out.append(text, at - text);
    }

    void boolean(const char* quotedKey, bool value)
    {
        key(quotedKey);
        m_out.append(value ? "true" : "false");
    }

    void integer(const char* quotedKey, qint64 value)
    {
        key(quotedKey);
        JSONText::appendInteger(m_out, value);
    }

    // An array member whose elements are objects written by `element(item, depth)`.
    template <typename T, typename F> void objects(const char* quotedKey, const QList<T>& items, F element)
    {
        key(quotedKey);
        m_out.append('[');
        if (items.isEmpty()) {
            m_out.append(']');
            return;
        }
        const int depth = m_depth;
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                m_out.append(',');
            newline(depth + 1);
            element(items.at(i), depth + 1);
        }
        newline(depth);
        m_out.append(']');
        m_first = false;
        m_depth = depth;
    }

private:
    void newline(int depth)
    {
        static constexpr char indented[] = "\n                                ";
        constexpr qsizetype deepest = (sizeof indented - 2) / 2;
        if (depth <= deepest) {
            m_out.append(indented, 1 + qsizetype(depth) * 2);
            return;
        }
        m_out.append('\n');
        m_out.append(qsizetype(depth) * 2, ' ');
    }

    QByteArray m_out;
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

QByteArray directText(const Project& project)
{
    ItemText out(128 + 3 * (project.name.size() + project.color.size()));
    out.open(itemDepth);
    out.string("\"color\": ", project.color);
    out.uuid("\"id\": ", project.id);
    out.string("\"name\": ", project.name);
    out.integer("\"order\": ", project.order);
    out.close(itemDepth);
    return out.take();
}

QByteArray directText(const Tag& tag)
{
    ItemText out(160 + 3 * (tag.name.size() + tag.color.size()) + 96 * tag.values.size());
    out.open(itemDepth);
    out.string("\"color\": ", tag.color);
    out.uuid("\"id\": ", tag.id);
    out.string("\"name\": ", tag.name);
    out.integer("\"order\": ", tag.order);
    out.objects("\"values\": ", tag.values,
                [&](const TagValue& value, int depth) { writeTagValue(out, value, depth); });
    out.close(itemDepth);
    return out.take();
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

std::optional<QByteArray> directText(const TodoTask& task)
{
    const std::optional<QString> createdAt = dateText(task.createdAt);
    std::optional<QString> remindAt, doneAt;
    if (task.remindAt)
        remindAt = dateText(*task.remindAt);
    if (task.doneAt)
        doneAt = dateText(*task.doneAt);
    if (!createdAt || remindAt.has_value() != task.remindAt.has_value() ||
        doneAt.has_value() != task.doneAt.has_value())
        return std::nullopt;

    ItemText out(512 + 3 * (task.title.size() + task.notes.size()) + 160 * task.subtasks.size() +
                 144 * task.tags.size());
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
    return out.take();
}

template <typename T> QByteArray itemText(const T& item)
{
    if (std::optional<QByteArray> text = directText(item))
        return std::move(*text);
    return itemJSON(item).pretty(itemDepth);
}

void appendList(QByteArray& out, const char* name, const QList<QByteArray>& texts, bool last)
{
    out.append("\n  \"");
    out.append(name);
    out.append("\": [");
    for (qsizetype i = 0; i < texts.size(); ++i) {
        out.append(i > 0 ? ",\n    " : "\n    ");
        out.append(texts.at(i));
    }
    if (!texts.isEmpty())
        out.append("\n  ");
    out.append(last ? "]" : "],");
}

qsizetype sizeOf(const QList<QByteArray>& texts)
{
    qsizetype size = 0;
    for (const QByteArray& text : texts)
        size += text.size() + 6;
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
        try {
            now.texts.append(itemText(item));
        } catch (const JSONError& e) {
            throw e.prefixed(JSONReader::index(listName, i));
        }
    }
    return now;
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
