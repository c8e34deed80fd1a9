/*
 * Checks that texts handed to AppState end up within what storage accepts. The helpers build a
 * file with one task and push a batch of over-long texts through the state's editing methods; one
 * test compares the results with the exact cut texts, and the last sends the same batch through
 * the real store and reads the file back. Titles, notes, subtask titles and project names are
 * shortened to fit, while names of tags and tag values that do not fit are refused.
 */
#include "StateTestSupport.h"
#include "state/StorageText.h"
#include "storage/SpaceValidation.h"
#include "storage/StorageLimits.h"
#include "storage/Store.h"
#include "support/Text.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using veltrum::Subtask;
using veltrum::TodoFile;
using veltrum::TodoTask;
using veltrum::Uuid;
namespace Text = veltrum::Text;
namespace StorageLimits = veltrum::StorageLimits;

namespace {

const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"); // 7 scalars

QString repeated(const QString& piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The single subtask is needed: applyLongTexts edits subtasks.first(), which must not be called on
// an empty list.
TodoFile withTask(const Uuid& id)
{
    TodoFile file = TodoFile::starter();
    TodoTask task;
    task.id = id;
    task.title = QStringLiteral("short");
    task.createdAt = utc(2025, 3, 1);
    task.subtasks = {Subtask{Uuid::generate(), QStringLiteral("step"), false}};
    file.tasks.append(task);
    return file;
}

const TodoTask& taskIn(const AppState& s, const Uuid& id)
{
    for (const TodoTask& task : s.file().tasks) {
        if (task.id == id)
            return task;
    }
    throw std::runtime_error("no such task");
}

// Every over-long or unstorable text a view or a paste can hand the state, applied to a loaded state.
struct Applied {
    // Both ids are empty if the state refused the text, so check them before use.
    std::optional<Uuid> added;
    std::optional<Uuid> project;
};

// The order decides the subtask positions: the blank one is dropped when edit() ends, so the one
// added by addSubtask lands at index 1.
Applied applyLongTexts(AppState& s, const Uuid& id, veltrum::Instant now)
{
    Applied applied;
    // The callback may write anything; the limits are applied to what it leaves in the task.
    s.edit(id, [](TodoTask& task) {
        task.title = QString(501, QLatin1Char('t'));
        task.notes = QString(70 * 1024, QLatin1Char('n'));
        task.subtasks.first().title = QString(600, QLatin1Char('s'));
        task.subtasks.append(Subtask{Uuid::generate(), QStringLiteral("   "), false});
    });
    applied.added = s.addTask(QString(501, QLatin1Char('a')), now);
    applied.project = s.addProject(QString(200, QLatin1Char('p')));
    s.addSubtask(QString(700, QLatin1Char('u')), id);
    return applied;
}

} // namespace

// A name holds 128 scalars. Eighteen families make 126 and a nineteenth would reach 133, so it is
// dropped whole instead of being split after two scalars.
TEST(StorageText, CutsOnGraphemeBoundariesWithinTheScalarLimit)
{
    // Where the cut falls is the core text helper's rule (its table is with the text tests); titles and
    // names are cut by it.
    EXPECT_EQ(StorageText::clampName(repeated(family, 19)), repeated(family, 18));
    // The length is passed because the text contains a zero, at which fromUtf16 would otherwise
    // stop.
    EXPECT_EQ(StorageText::clampTitle(QString::fromUtf16(u"a\0b", 3)), QStringLiteral("ab"));
    // Notes are measured in UTF-8 bytes. This letter takes two, so 40000 of them make 80000 bytes,
    // and the cut lands exactly on the limit.
    EXPECT_EQ(Text::utf8Count(StorageText::clampNotes(repeated(QStringLiteral("\u00E9"), 40000))),
              StorageLimits::notesUtf8Bytes);
    // Each of these is one scalar but two UTF-16 units, so 128 fit although the QString has size
    // 256.
    EXPECT_TRUE(StorageText::fitsName(repeated(QStringLiteral("\U0001F600"), 128)));
    EXPECT_FALSE(StorageText::fitsName(repeated(QStringLiteral("\U0001F600"), 129)));
}

TEST(AppStateLimits, EditsAndOperationsKeepTextsWithinTheStorageLimits)
{
    StateHarness h;
    AppState& s = h.build();
    const Uuid id = Uuid::generate();
    h.loadWith(withTask(id));
    const Applied applied = applyLongTexts(s, id, h.clock->now());

    const TodoTask& edited = taskIn(s, id);
    EXPECT_EQ(edited.title, QString(500, QLatin1Char('t')));
    EXPECT_EQ(edited.notes, QString(StorageLimits::notesUtf8Bytes, QLatin1Char('n')));
    ASSERT_EQ(edited.subtasks.size(), 2); // the blank new subtask was dropped
    EXPECT_EQ(edited.subtasks.at(0).title, QString(500, QLatin1Char('s')));
    EXPECT_EQ(edited.subtasks.at(1).title, QString(500, QLatin1Char('u')));
    ASSERT_TRUE(applied.added);
    EXPECT_EQ(taskIn(s, *applied.added).title, QString(500, QLatin1Char('a')));
    ASSERT_TRUE(applied.project);
    EXPECT_EQ(s.sortedProjects().last().name, QString(128, QLatin1Char('p')));
    // The trailing spaces and the 129th letter both go, and the rename still counts as successful.
    EXPECT_TRUE(s.renameProject(*applied.project, QString(129, QLatin1Char('q')) + QStringLiteral("  ")));
    EXPECT_EQ(s.sortedProjects().last().name, QString(128, QLatin1Char('q')));
    EXPECT_EQ(veltrum::SpaceValidation::firstBrokenRule(s.file()), std::nullopt);

    // The limit inside a cluster: the cluster goes whole.
    s.edit(id, [](TodoTask& task) { task.title = QString(499, QLatin1Char('a')) + QStringLiteral("e\u0301\u0301"); });
    // The text had 502 scalars: 499 letters, then an e with two combining accents. Cutting at 500
    // would keep a bare e, so 499 remain.
    EXPECT_EQ(taskIn(s, id).title, QString(499, QLatin1Char('a')));

    // A title made blank keeps its previous value; so does a subtask's.
    s.edit(id, [](TodoTask& task) {
        task.title = QStringLiteral(" \n ");
        task.subtasks.first().title = QString();
    });
    EXPECT_EQ(taskIn(s, id).title, QString(499, QLatin1Char('a')));
    EXPECT_EQ(taskIn(s, id).subtasks.first().title, QString(500, QLatin1Char('s')));

    // A character the database refuses in titles is left out.
    s.edit(id, [](TodoTask& task) { task.title = QString::fromUtf16(u"nul\0here", 8); });
    EXPECT_EQ(taskIn(s, id).title, QStringLiteral("nulhere"));
}

TEST(AppStateLimits, TagNamesAreRefusedAboveTheLimitRatherThanCut)
{
    StateHarness h;
    AppState& s = h.build();
    h.loadWith(TodoFile());
    // 32 user-perceived characters, but 224 scalars: cutting would store another name.
    EXPECT_EQ(s.addTag(repeated(family, 32)), std::nullopt);
    EXPECT_TRUE(s.addTag(repeated(family, 18))); // 126 scalars
    const auto tag = s.addTag(QStringLiteral("Kids"));
    ASSERT_TRUE(tag);
    EXPECT_EQ(s.addTagValue(repeated(family, 19), *tag), std::nullopt);
    EXPECT_FALSE(s.renameTag(*tag, repeated(family, 19)));
    // In a title the zero would be left out; here it makes the whole name unacceptable, as an
    // over-long one does.
    EXPECT_EQ(s.addTagValue(QString::fromUtf16(u"a\0b", 3), *tag), std::nullopt);
    EXPECT_EQ(veltrum::SpaceValidation::firstBrokenRule(s.file()), std::nullopt);
}

// The same texts stored unclamped would make every save fail; clamped, the real store takes them.
TEST(AppStateLimits, TheRealStoreSavesWhatTheStateKept)
{
    {
        TodoFile unclamped = withTask(Uuid::generate());
        unclamped.tasks.first().title = QString(501, QLatin1Char('t'));
        EXPECT_TRUE(veltrum::SpaceValidation::firstBrokenRule(unclamped));
        // The title is made valid again so that only the notes can break a rule in the next check.
        unclamped.tasks.first().title = QStringLiteral("ok");
        unclamped.tasks.first().notes = QString(70 * 1024, QLatin1Char('n'));
        EXPECT_TRUE(veltrum::SpaceValidation::firstBrokenRule(unclamped));
    }

    StateHarness h;
    const Uuid id = Uuid::generate();
    // The file must be on disk before load(), because the real store reads it from this folder.
    h.folder.write(QStringLiteral("data/tasks.json"), withTask(id).encode());
    h.useRealStore();
    AppState& s = h.build();
    Started<void> loading(s.load());
    ASSERT_TRUE(pumpUntil([&] { return loading.done(); }));
    applyLongTexts(s, id, h.clock->now());
    // Writes the scheduled save now; pumping runs the event loop until it finishes, and only then
    // may value() be read.
    Started<bool> saving(s.flush());
    ASSERT_TRUE(pumpUntil([&] { return saving.done(); }));
    EXPECT_TRUE(saving.value());
    EXPECT_EQ(s.pendingSaveState(), PendingSaveState::idle());

    // A second store on the same folder reads what was written to disk, so the comparison does not
    // rest on anything the first one holds in memory.
    auto reader = veltrum::Store::forRoot(h.folder.file(QStringLiteral("data")), h.clock, &h.log.log());
    const TodoFile stored = reader->load().result();
    EXPECT_EQ(stored, s.file());
}
