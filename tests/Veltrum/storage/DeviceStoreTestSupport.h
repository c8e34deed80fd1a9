/*
 * Supplies ready-made values for storage tests: account identities on two different origins, a
 * file with one linked task, and a user profile. The sample file is tied together by ids, since
 * its task refers to the project and the tag value made in the same call. Those ids are generated
 * afresh each time, so a test that compares files has to keep the one it was given.
 */
#pragma once

#include "TestEnvironment.h"

#include "model/TodoFile.h"
#include "storage/SpaceIdentity.h"
#include "sync/UserProfile.h"

#include <QString>

namespace pelmora::test {

inline const QString origin = QStringLiteral("https://sync.example.com");
inline const QString otherOrigin = QStringLiteral("https://other.example.net");

inline veltrum::SpaceIdentity account(const QString& id, const QString& on = origin)
{
    return veltrum::SpaceIdentity::account(id, on);
}

// A local file whose dates carry fractions of a second, and a second file that differs from it.
inline veltrum::TodoFile sampleFile(const QString& title = QStringLiteral("Call the plumber"))
{
    using namespace veltrum;
    TodoFile file;
    Project project{Uuid::generate(), QStringLiteral("Home"), Project::palette().at(1), 3};
    Tag tag{Uuid::generate(),
            QStringLiteral("Energy"),
            Project::palette().at(2),
            0,
            {TagValue{Uuid::generate(), QStringLiteral("Low")}}};
    TodoTask task;
    task.id = Uuid::generate();
    task.title = title;
    task.notes = QStringLiteral("Ask about the \"valve\" / tap\n");
    task.projectId = project.id;
    task.due = QStringLiteral("2026-12-17");
    task.dueTime = QStringLiteral("09:30");
    // The literal is rounded to the nearest double, and near 787 million these lie about
    // 0.00000012 apart, so roughly seven decimals are real.
    task.remindAt = Instant::fromSecondsSince2001(787'654'321.123456789);
    task.priority = Priority::high;
    task.done = true;
    // Negative on purpose: 12.75 seconds before the start of 2001, and exact in binary.
    task.doneAt = Instant::fromSecondsSince2001(-12.75);
    task.createdAt = Instant::fromSecondsSince2001(787'000'000.000001);
    task.subtasks = {Subtask{Uuid::generate(), QStringLiteral("Find the number"), true}};
    // Takes the first value of the tag, so the tag above must keep at least one.
    task.tags = {TaskTag{tag.id, tag.values.first().id}};
    file.projects = {project};
    file.tags = {tag};
    file.tasks = {task};
    return file;
}

inline veltrum::UserProfile profile(const QString& revision, std::optional<QString> name = QStringLiteral("Ada"))
{
    return veltrum::UserProfile{QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), std::move(name), revision,
                                QStringLiteral("2024-05-01T10:20:30Z"), QStringLiteral("2024-05-02T11:00:00.250Z")};
}

} // namespace pelmora::test
