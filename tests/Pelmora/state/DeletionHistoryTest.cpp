/*
 * Checks the undo history of deletions and the naming of restored tags. The history keeps one
 * common sequence of kinds beside the records taken back by kind, and the first test makes sure
 * that both stay in step when the task limit drops an entry. The second runs restoredTagName()
 * over a table of clashes.
 */
#include "state/DeletionHistory.h"

#include "support/Uuid.h"

#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::Uuid;

namespace {

// The title carries n, so a record taken back can be recognised without keeping its random id.
TaskDeletion taskRecord(int n)
{
    TaskDeletion deletion;
    deletion.task.id = Uuid::generate();
    deletion.task.title = QString::number(n);
    deletion.index = n;
    return deletion;
}

// Repeats a whole string, because QString's own fill constructor takes a single QChar and the
// character used below needs four.
QString repeated(const QString& text, int times)
{
    QString result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

} // namespace

TEST(DeletionHistory, TheTaskLimitDropsTheOldestTaskEntryWhereverItStands)
{
    DeletionHistory history;
    history.addProject(ProjectDeletion{});
    history.addTask(taskRecord(0));
    history.addTag(TagDeletion{});
    // With task 0 this makes 101 task records, one above the limit of 100. Adding the project and
    // tag entries gives the 102 expected below.
    for (int n = 1; n <= 100; ++n)
        history.addTask(taskRecord(n));

    // Task 0 went with the first task entry; the project and tag entries before and after it stayed.
    EXPECT_EQ(history.taskCount(), DeletionHistory::taskLimit);
    ASSERT_EQ(history.order().size(), 102);
    EXPECT_EQ(history.order().at(0), DeletionKind::project);
    EXPECT_EQ(history.order().at(1), DeletionKind::tag);
    EXPECT_EQ(history.order().count(DeletionKind::task), 100);

    // Records come back newest first, from 100 down to 1. Task 0 must not follow.
    for (int n = 100; n >= 1; --n) {
        ASSERT_EQ(history.newestKind(), DeletionKind::task);
        const std::optional<TaskDeletion> record = history.takeTask();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->task.title, QString::number(n));
    }
    EXPECT_EQ(history.newestKind(), DeletionKind::tag);
    EXPECT_TRUE(history.takeTag());
    EXPECT_EQ(history.newestKind(), DeletionKind::project);
    // Asking for a kind that has run out gives nothing and must leave the project entry in place
    // for the next call.
    EXPECT_FALSE(history.takeTask());
    EXPECT_TRUE(history.takeProject());
    EXPECT_FALSE(history.canUndo());
    EXPECT_TRUE(history.order().isEmpty());
}

TEST(DeletionHistory, RestoredNamesAvoidTakenNamesIgnoringCase)
{
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"); // 32
    // A suffix such as " (2)" takes four characters, so 28 remain of the 32 allowed.
    const QString first28 = letters.left(28);
    // The plain name and the suffixes 2 to 9 are taken, which forces " (10)". That suffix takes
    // five characters, so the name is cut to 27.
    QStringList nineTaken{letters.toLower()};
    for (int n = 2; n <= 9; ++n)
        nineTaken.append(first28 + QStringLiteral(" (%1)").arg(n));
    // One user-perceived character of two scalars and four UTF-16 units.
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");

    struct Row {
        const char* name;
        QString restored;
        QStringList among;
        QString expected;
    };
    const Row rows[] = {
        {"free", QStringLiteral("Home"), {QStringLiteral("Work")}, QStringLiteral("Home")},
        {"taken in another case", QStringLiteral("Home"), {QStringLiteral("home")}, QStringLiteral("Home (2)")},
        {"the first suffix taken too",
         QStringLiteral("Home"),
         {QStringLiteral("home"), QStringLiteral("HOME (2)")},
         QStringLiteral("Home (3)")},
        {"32 characters at n = 2", letters, {letters}, first28 + QStringLiteral(" (2)")},
        {"32 characters at n = 10", letters, nineTaken, letters.left(27) + QStringLiteral(" (10)")},
        {"characters, not code units",
         repeated(thumb, 32),
         {repeated(thumb, 32)},
         repeated(thumb, 28) + QStringLiteral(" (2)")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(restoredTagName(row.restored, row.among), row.expected);
    }
}
