#include "model/TaskFileEncoder.h"

#include <QHash>
#include <charconv>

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
            now.texts.append(itemJSON(item).pretty(itemDepth));
        } catch (const JSONError& e) {
            throw e.prefixed(JSONReader::index(listName, i));
        }
    }
    return now;
}

QByteArray TaskFileEncoder::encode(const TodoFile& file)
{
    Encoded<Project> projects = encodeList(file.projects, m_projects, QStringLiteral("projects"));
    Encoded<TodoTask> tasks = encodeList(file.tasks, m_tasks, QStringLiteral("tasks"));
    Encoded<Tag> tags = encodeList(file.tags, m_tags, QStringLiteral("tags"));

    char version[24];
    const std::to_chars_result digits = std::to_chars(version, version + sizeof version, file.version);
    QByteArray out;
    out.reserve(sizeOf(projects.texts) + sizeOf(tags.texts) + sizeOf(tasks.texts) + 96);
    out.append('{');
    appendList(out, "projects", projects.texts, false);
    appendList(out, "tags", tags.texts, false);
    appendList(out, "tasks", tasks.texts, false);
    out.append("\n  \"version\": ");
    out.append(version, digits.ptr - version);
    out.append("\n}");

    m_projects = std::move(projects);
    m_tasks = std::move(tasks);
    m_tags = std::move(tags);
    return out;
}

} // namespace veltrum
