/*
 * Supplies fixed sample files for the store tests and reads back what a store left behind. The
 * samples use numbered ids, so a test can name the same project, task or tag value again without
 * looking it up. The remaining helpers wait for futures, read bytes, inodes and folder listings,
 * and collect the names of logged storage events.
 */
#pragma once

#include "StorageTestSupport.h"
#include "TestEnvironment.h"
#include "log/AppLog.h"
#include "model/TodoFile.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pelmora::test {

using namespace veltrum;

// The number is padded to 12 decimal digits: uuid(11) ends in 000000000011. The parse result is
// used unchecked, so n must not be negative, as the sign would take the place of a digit.
inline Uuid uuid(int n)
{
    return *Uuid::parse(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// A small file with a project, a tag and two tasks (one with a subtask, a tag value and notes).
inline TodoFile sampleFile()
{
    TodoFile file;
    file.projects = {Project{uuid(1), QStringLiteral("Work"), QStringLiteral("#7048C9"), 0}};
    file.tags = {Tag{
        uuid(2), QStringLiteral("Place"), QStringLiteral("#D9731A"), 0, {TagValue{uuid(3), QStringLiteral("Home")}}}};
    TodoTask first;
    first.id = uuid(10);
    first.title = QStringLiteral("Write report");
    first.notes = QStringLiteral("Draft first");
    first.projectId = uuid(1);
    first.due = QStringLiteral("2024-03-05");
    first.dueTime = QStringLiteral("09:30");
    // The same moment as "2023-11-14T22:13:20Z" in version1Bytes().
    first.createdAt = Instant::fromSecondsSince1970(1'700'000'000);
    first.subtasks = {Subtask{uuid(11), QStringLiteral("Outline"), true}};
    first.tags = {TaskTag{uuid(2), uuid(3)}};
    TodoTask second;
    second.id = uuid(20);
    second.title = QStringLiteral("Call back");
    second.createdAt = Instant::fromSecondsSince1970(1'700'000'100);
    // Tests reach the tasks by index, so the one with the subtask and tag has to stay first.
    file.tasks = {first, second};
    return file;
}

// Takes the file by value, so the caller's copy keeps its title. The file must have at least one
// task.
inline TodoFile renamedFirstTask(TodoFile file, const QString& title)
{
    file.tasks[0].title = title;
    return file;
}

// The same content in the version 1 form: no "tags" anywhere.
inline QByteArray version1Bytes()
{
    return QByteArrayLiteral(R"({"version":1,"projects":[{"id":"00000000-0000-4000-8000-000000000001",)"
                             R"("name":"Work","color":"#7048C9","order":0}],"tasks":[{"id":)"
                             R"("00000000-0000-4000-8000-000000000010","title":"Old","notes":"",)"
                             R"("priority":"high","done":false,"createdAt":"2023-11-14T22:13:20Z",)"
                             R"("subtasks":[]}]})");
}

template <typename T> T await(QFuture<T> future)
{
    // Blocks without running this thread's event loop, so the awaited work must not depend on that
    // loop. An exception stored in the future is thrown again here, which also covers void calls.
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

inline std::optional<QByteArray> bytesAt(const QString& path)
{
    // A missing file gives an empty optional, which differs from a file with no bytes.
    return Files::readIfExists(path);
}

inline ino_t inodeOf(const QString& path)
{
    struct stat st {};
    // 0 stands for a failed lookup. Unlike lstat, stat follows symbolic links.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_ino;
}

inline QStringList entries(const QString& folder, const QString& pattern = QStringLiteral("*"))
{
    // Hidden files are listed too, so a leftover temporary file would show; folders are left out.
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A logger on a temporary folder without a write timer; records are read back through query().
struct StorageTestLog {
    // Declared before the log, which is built from its path and must be destroyed first.
    TempDir dir;
    AppLog log{dir.path(), 5 << 20, 50 << 20, 7 * 24 * 3600, false, Clock::system()};

    // Tests look for events at debug level, so that level is switched on from the start.
    StorageTestLog() { log.setDebug(true); }

    // The events recorded so far, sorted: records of one millisecond have no order.
    QStringList events(const QString& level = QString())
    {
        LogFilter filter;
        filter.module = QStringLiteral("storage");
        filter.level = level;
        QStringList out;
        const QList<LogRecord> records = await(log.query(filter, 0, 100));
        for (const LogRecord& record : records)
            out.append(record.event);
        out.sort();
        return out;
    }
};

} // namespace pelmora::test
