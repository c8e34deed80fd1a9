/*
 * Turns a whole task file into JSON and back. Encoding builds one tree through toJSON() and prints
 * it; decoding parses the bytes and hands the tree to fromJSON(). Data of version 1 takes a
 * detour: decodeSupportedTree() reshapes the parsed tree first, so that the same fromJSON() reads
 * both forms. The functions share no state.
 */
#include "model/TodoFile.h"

namespace veltrum {

JSON TodoFile::toJSON(DateCoding dates) const
{
    JSON::Array projectList;
    projectList.reserve(projects.size());
    for (const Project& p : projects)
        projectList.append(p.toJSON());
    JSON::Array taskList;
    taskList.reserve(tasks.size());
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        try {
            // Tasks alone take the date coding, and a date without a text form throws. The rethrow
            // puts the list name and zero-based index before the path, so a failure in the third
            // task is reported under index 2 of "tasks".
            taskList.append(tasks[i].toJSON(dates));
        } catch (const JSONError& e) {
            throw e.prefixed(JSONReader::index(QStringLiteral("tasks"), i));
        }
    }
    JSON::Array tagList;
    tagList.reserve(tags.size());
    for (const Tag& t : tags)
        tagList.append(t.toJSON());
    JSON::Object o;
    // TaskFileEncoder writes these four members by hand and promises the same bytes, so a member
    // added or renamed here must change there too.
    o.insert(QStringLiteral("version"), JSON(version));
    o.insert(QStringLiteral("projects"), JSON(std::move(projectList)));
    o.insert(QStringLiteral("tasks"), JSON(std::move(taskList)));
    o.insert(QStringLiteral("tags"), JSON(std::move(tagList)));
    return JSON(std::move(o));
}

TodoFile TodoFile::fromJSON(const JSON& json, const QString& path, DateCoding dates)
{
    const JSONReader r(json, path);
    TodoFile f;
    f.version = r.integer(QStringLiteral("version"));
    f.projects = r.list<Project>(QStringLiteral("projects"),
                                 [](const JSON& v, const QString& p) { return Project::fromJSON(v, p); });
    f.tasks = r.list<TodoTask>(QStringLiteral("tasks"),
                               [dates](const JSON& v, const QString& p) { return TodoTask::fromJSON(v, p, dates); });
    f.tags = r.list<Tag>(QStringLiteral("tags"), [](const JSON& v, const QString& p) { return Tag::fromJSON(v, p); });
    return f;
}

QByteArray TodoFile::encode() const
{
    return toJSON(DateCoding::iso8601).pretty();
}

TodoFile TodoFile::decode(const QByteArray& bytes)
{
    return fromJSON(JSON::parse(bytes));
}

TodoFile TodoFile::decodeSupportedData(const QByteArray& bytes, qint64 version)
{
    return decodeSupportedTree(JSON::parse(bytes), version);
}

TodoFile TodoFile::decodeSupportedTree(JSON parsed, qint64 version)
{
    // The caller's argument decides this, not the tree's own "version" member.
    if (version != 1)
        return fromJSON(parsed);

    if (parsed.type() != JSON::Type::object && parsed.type() != JSON::Type::array)
        throw JSONError(JSONError::Kind::syntax, QString(),
                        QStringLiteral("the top level is neither an object nor an array"));
    // An array at the top level becomes an empty object, which then fails for its missing keys.
    JSON::Object root = parsed.object() ? std::move(*parsed.object()) : JSON::Object();
    const QString tagsKey = QStringLiteral("tags");
    // The result counts as version 2 from here on, so encoding it again writes 2.
    root.insert(QStringLiteral("version"), JSON(2));
    if (!root.contains(tagsKey))
        root.insert(tagsKey, JSON(JSON::Array()));
    // Tasks get empty tag lists only when "tasks" is an array of objects throughout; anything else is left
    // for the decoder to refuse.
    auto tasks = root.find(QStringLiteral("tasks"));
    if (tasks != root.end() && tasks->array()) {
        JSON::Array& list = *tasks->array();
        const bool allObjects =
            std::all_of(list.cbegin(), list.cend(), [](const JSON& t) { return t.type() == JSON::Type::object; });
        if (allObjects) {
            // Tasks that already have "tags" keep them; an empty task list passes the test above
            // and leaves nothing to do.
            for (JSON& task : list)
                if (!task.object()->contains(tagsKey))
                    task.object()->insert(tagsKey, JSON(JSON::Array()));
        }
    }
    return fromJSON(JSON(std::move(root)));
}

// Each call generates new ids, so two starter files never share projects. The palette must hold at
// least three colors; tasks and tags stay empty.
TodoFile TodoFile::starter()
{
    const QStringList& colors = Project::palette();
    TodoFile f;
    f.version = currentVersion;
    f.projects = {
        Project{Uuid::generate(), QStringLiteral("Work"), colors[0], 0},
        Project{Uuid::generate(), QStringLiteral("Personal"), colors[1], 1},
        Project{Uuid::generate(), QStringLiteral("Home"), colors[2], 2},
    };
    return f;
}

} // namespace veltrum
