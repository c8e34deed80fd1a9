// Long runs of saves through one space handle against the same saves through a new handle each time.
// A new handle knows nothing of earlier writes, so whatever the long-lived one keeps between saves must
// never make it store or give back anything else: both databases must match row for row, times included.

#include "CaseSample.h"
#include "RandomStates.h"
#include "SpaceFixtures.h"
#include "StorageTestSupport.h"
#include "TestEnvironment.h"

#include "storage/DatabaseError.h"
#include "storage/SQLiteSpace.h"
#include "storage/SpaceValidation.h"
#include "storage/SyncRequestLog.h"
#include "support/Clock.h"
#include "sync/SyncApply.h"
#include "sync/SyncEngine.h"
#include "sync/SyncSpace.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <typeinfo>

using namespace veltrum;
using pelmora::test::accountIdentity;
using pelmora::test::RandomStates;
using pelmora::test::sampleFile;
using pelmora::test::TempDir;

namespace {

const Instant startTime = Instant::fromSecondsSince1970(1750000000);

// Every row of one table, every column rendered with its storage class, sorted by all columns.
struct TableDump {
    QStringList columns;
    QList<QStringList> rows;
};
using Dump = QMap<QString, TableDump>;

QString rendered(const SQLValue& value)
{
    if (value.isNull())
        return QStringLiteral("null");
    if (const auto i = value.asInteger(); i && std::holds_alternative<qint64>(value.value))
        return QStringLiteral("int ") + QString::number(*i);
    if (const auto d = value.asReal(); d && std::holds_alternative<double>(value.value))
        return QStringLiteral("real ") + QString::number(*d, 'g', 17);
    return QStringLiteral("text \"") + value.asText().value_or(QString()) + QLatin1Char('"');
}

Dump dump(SQLite& db)
{
    Dump tables;
    TableDump version;
    version.columns = {QStringLiteral("user_version")};
    version.rows.append({rendered(db.rows(QStringLiteral("PRAGMA user_version")).first().value(version.columns[0]))});
    tables.insert(QStringLiteral("(user_version)"), version);
    for (const SQLRow& table :
         db.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"))) {
        const QString name = *table.value(QStringLiteral("name")).asText();
        TableDump out;
        for (const SQLRow& column :
             db.rows(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {SQLValue::text(name)}))
            out.columns.append(*column.value(QStringLiteral("name")).asText());
        QStringList order;
        for (qsizetype c = 1; c <= out.columns.size(); ++c)
            order.append(QString::number(c));
        // Names come from the schema itself.
        db.each(QStringLiteral("SELECT * FROM \"%1\" ORDER BY %2").arg(name, order.join(QLatin1Char(','))), {},
                [&](const SQLColumns& row) {
                    QStringList values;
                    for (int c = 0; c < row.count(); ++c)
                        values.append(rendered(row.value(c)));
                    out.rows.append(values);
                });
        tables.insert(name, out);
    }
    return tables;
}

::testing::AssertionResult sameDump(const Dump& kept, const Dump& fresh)
{
    if (kept.keys() != fresh.keys())
        return ::testing::AssertionFailure() << "tables differ: " << kept.keys().join(QLatin1Char(',')).toStdString()
                                             << " vs " << fresh.keys().join(QLatin1Char(',')).toStdString();
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        const TableDump& a = it.value();
        const TableDump& b = fresh[it.key()];
        const std::string table = it.key().toStdString();
        if (a.columns != b.columns)
            return ::testing::AssertionFailure() << "columns of " << table << " differ";
        const auto row = [&](const TableDump& t, qsizetype i) {
            return i < t.rows.size() ? t.rows[i].join(QStringLiteral(" | ")).toStdString() : std::string("(none)");
        };
        for (qsizetype i = 0; i < std::max(a.rows.size(), b.rows.size()); ++i) {
            if (i >= a.rows.size() || i >= b.rows.size() || a.rows[i] != b.rows[i])
                return ::testing::AssertionFailure()
                       << "table " << table << " (" << a.rows.size() << " vs " << b.rows.size() << " rows), row " << i
                       << "\n  columns:     " << a.columns.join(QStringLiteral(" | ")).toStdString()
                       << "\n  long-lived:  " << row(a, i) << "\n  new handles: " << row(b, i);
        }
    }
    return ::testing::AssertionSuccess();
}

// How a call ended, comparable between the two databases.
QString outcome(const std::function<void()>& call)
{
    try {
        call();
        return QStringLiteral("ok");
    } catch (const DatabaseError& error) {
        return QStringLiteral("DatabaseError %1 %2").arg(int(error.kind())).arg(error.value());
    } catch (const std::exception& error) {
        return QString::fromLatin1(typeid(error).name()) + QLatin1Char(' ') + QString::fromUtf8(error.what());
    }
}

SavedSpace fileState(const TodoFile& file)
{
    SyncState state;
    state.current = SpaceValidation::typedRecords(file);
    return SavedSpace(state);
}

// Database A is written through one handle for the whole test, database B through a new handle each
// time, at the same clock readings.
class SpaceWriteSequenceTest : public ::testing::Test {
protected:
    struct Pair {
        SpaceIdentity identity;
        QString aPath, bPath;
        std::unique_ptr<SQLiteSpace> a;
        // Only ever reads A: it has written nothing it could remember.
        std::unique_ptr<SQLiteSpace> reader;
    };

    TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(startTime);

    Pair pair(const QString& name, const SpaceIdentity& identity)
    {
        Pair p{identity, dir.file(name + QStringLiteral("-a.sqlite3")), dir.file(name + QStringLiteral("-b.sqlite3")),
               nullptr, nullptr};
        p.a = open(p, p.aPath);
        p.reader = open(p, p.aPath);
        open(p, p.bPath); // created now, so both identity rows carry the same time
        return p;
    }
    std::unique_ptr<SQLiteSpace> open(const Pair& p, const QString& path) const
    {
        auto space = std::make_unique<SQLiteSpace>(path, p.identity, clock);
        // Thousands of commits: waiting for the disk would take most of the time, and durability is not
        // what is compared here.
        space->db().rows(QStringLiteral("PRAGMA synchronous=OFF"));
        return space;
    }

    static void save(SQLiteSpace& space, const SavedSpace& saved)
    {
        space.db().transaction([&] { space.write(saved); });
    }
    static void saveFile(SQLiteSpace& space, const TodoFile& file)
    {
        space.db().transaction([&] { space.writeFile(file); });
    }

    // Runs `body` on A (through `onA`, by default the long-lived handle), then on B through a new handle
    // from the same clock reading; both must end alike and leave equal databases. Gives the outcome.
    // `body` runs twice, so it must not draw random values itself.
    QString run(Pair& p, const std::function<void(SQLiteSpace&)>& body, SQLiteSpace* onA = nullptr)
    {
        SQLiteSpace& a = onA ? *onA : *p.a;
        const Instant start = clock->now();
        const QString kept = outcome([&] { body(a); });
        const Instant end = clock->now();
        clock->set(start);
        std::unique_ptr<SQLiteSpace> b;
        const QString fresh = outcome([&] {
            b = open(p, p.bPath);
            body(*b);
        });
        EXPECT_EQ(clock->now(), end);
        clock->set(end);
        EXPECT_EQ(kept.toStdString(), fresh.toStdString());
        expectSame(p, false, b.get());
        return kept;
    }

    // What a handle reads, or how reading fails (a change by hand may leave rows that do not read).
    struct Reading {
        QString result;
        std::optional<SavedSpace> saved;
        std::optional<TodoFile> file;
    };
    // Its state, then its file; or the other way round, as a store opening a space reads it.
    static Reading reading(SQLiteSpace& space, bool fileFirst = false)
    {
        Reading r;
        r.result = outcome([&] {
            if (fileFirst)
                r.file = space.file();
            r.saved = space.read();
            if (!fileFirst)
                r.file = space.file();
        });
        return r;
    }
    static Reading readingFileFirst(SQLiteSpace& space) { return reading(space, true); }
    static void expectEqual(const Reading& kept, const Reading& other)
    {
        EXPECT_EQ(kept.result.toStdString(), other.result.toStdString());
        EXPECT_EQ(kept.saved, other.saved);
        EXPECT_EQ(kept.file, other.file);
    }

    // The databases hold the same rows, and A's handle reads what handles without memory read. `b` is
    // B's handle of this step if there is one (its only write took the full path).
    void expectSame(Pair& p, bool reopenA = false, SQLiteSpace* b = nullptr)
    {
        std::unique_ptr<SQLiteSpace> opened;
        if (!b) {
            opened = open(p, p.bPath);
            b = opened.get();
        }
        EXPECT_TRUE(sameDump(dump(p.a->db()), dump(b->db())));
        const Reading kept = reading(*p.a);
        expectEqual(kept, reading(*p.reader));
        expectEqual(kept, reading(*b));
        expectEqual(kept, readingFileFirst(*open(p, p.aPath)));
        if (reopenA)
            expectEqual(kept, reading(*open(p, p.aPath)));
    }

    void tick(double seconds = 61) { clock->advance(seconds); }
};

// Ways a state close to the stored one is refused: before anything is read, by the file's rules, and
// only by the read-back after every row was written.
bool breakState(SavedSpace& saved, int how)
{
    QStringList tasks, projects, uuidKeys;
    for (auto it = saved.state.current.cbegin(); it != saved.state.current.cend(); ++it) {
        if (it->kind == RecordKind::task && it->data.object().contains(QStringLiteral("title")))
            tasks.append(it.key());
        if (it->kind == RecordKind::project && it->data.object().contains(QStringLiteral("name")))
            projects.append(it.key());
        if (Uuid::parse(it.key()) && it.key() == it.key().toUpper())
            uuidKeys.append(it.key());
    }
    switch (how) {
    case 0:
        saved.version = 2;
        return true;
    case 1:
        saved.state.since = QStringLiteral("x");
        return true;
    case 2:
        saved.clock.offsetMs = std::numeric_limits<double>::infinity();
        return true;
    case 3:
        if (tasks.isEmpty())
            return false;
        saved.state.current[tasks.last()].data.edit()[QStringLiteral("title")] = JSON(QString());
        return true;
    case 4:
        if (projects.isEmpty())
            return false;
        saved.state.current[projects.first()].data.edit()[QStringLiteral("name")] = JSON(QStringLiteral("   "));
        return true;
    default:
        // A lower-case UUID key stores under the same id but reads back upper case.
        if (uuidKeys.isEmpty())
            return false;
        saved.state.current.insert(uuidKeys.first().toLower(), saved.state.current.take(uuidKeys.first()));
        return true;
    }
}

TEST_F(SpaceWriteSequenceTest, LongLivedHandleMatchesNewHandlesStepByStep)
{
    constexpr int seeds = 24;
    constexpr int steps = 15;
    pelmora::test::CaseSample sample("SpaceWriteSequenceTest.LongLivedHandleMatchesNewHandlesStepByStep");
    int written = 0, refused = 0, files = 0;
    for (quint32 seed = 1; seed <= seeds; ++seed) {
        if (!sample.take(seed - 1))
            continue;
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const SpaceIdentity identity = seed % 2 ? accountIdentity() : SpaceIdentity::local();
        Pair p = pair(QStringLiteral("s%1").arg(seed), identity);
        RandomStates states(seed);
        std::mt19937 random(seed * 7919u);
        const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

        std::optional<SavedSpace> last; // what A holds
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            SavedSpace next = !last || pick(1, 5) == 1 ? states.next() : states.edit(*last);
            const bool mustFail = pick(1, 7) == 1 && breakState(next, pick(0, 5));

            std::optional<TodoFile> file;
            if (!identity.accountID && pick(1, 4) == 1) {
                file = pick(1, 3) == 1 ? sampleFile(pick(0, 4), pick(0, 2), pick(0, 2))
                                       : SyncSpace::view(next.state.current);
                if (mustFail) {
                    file->projects.append(
                        Project{pelmora::test::fixedId(9, 1), QStringLiteral(" "), QStringLiteral("#000000"), 0});
                }
                ++files;
            }
            const QString result = run(p, [&](SQLiteSpace& space) {
                if (file)
                    saveFile(space, *file);
                else
                    save(space, next);
            });
            if (mustFail) {
                EXPECT_NE(result.toStdString(), "ok");
                ++refused;
            } else if (result == QStringLiteral("ok")) {
                last = file ? fileState(*file) : next;
                ++written;
            }
            EXPECT_EQ(p.a->read(), last);
            if (file && result == QStringLiteral("ok")) {
                EXPECT_EQ(p.a->file(), file);
            }
            if (pick(1, 6) == 1)
                expectSame(p, true);
            tick(pick(1, 120) + 0.25 * pick(0, 3));
            if (HasFailure())
                return;
        }
        expectSame(p, true);
    }
    // Random edits may also be refused alike; most steps must still be saves, or little is compared. Over
    // every seed there is more than one refusal a seed and a file every other seed (only local spaces save
    // files); a sample of a few seeds may meet neither.
    const int runs = sample.taken();
    EXPECT_GT(written, runs * steps * 2 / 3);
    if (sample.oneIn() == 1) {
        EXPECT_GT(refused, runs);
        EXPECT_GT(files, runs / 2);
    }
}

TEST_F(SpaceWriteSequenceTest, WriteByAnotherConnectionIsSeen)
{
    for (quint32 seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Pair p = pair(QStringLiteral("o%1").arg(seed), seed % 2 ? accountIdentity() : SpaceIdentity::local());
        RandomStates states(seed);
        const SavedSpace first = states.next();
        ASSERT_EQ(run(p, [&](SQLiteSpace& s) { save(s, first); }), QStringLiteral("ok"));
        tick();

        // Another handle on A, and the same change on B.
        auto other = open(p, p.aPath);
        const SavedSpace second = seed % 4 < 2 ? states.next() : states.edit(first);
        if (seed % 3 == 0) {
            run(
                p,
                [](SQLiteSpace& s) {
                    s.db().transaction([&] {
                        s.db().rows(QStringLiteral("UPDATE tasks SET title='x'"));
                        s.db().rows(QStringLiteral("DELETE FROM sync_base"));
                    });
                },
                other.get());
        } else {
            run(
                p, [&](SQLiteSpace& s) { save(s, second); }, other.get());
        }
        tick();

        // A small edit of what the long-lived handle wrote last, or of what the other one wrote.
        const SavedSpace third = states.edit(seed % 2 ? first : second);
        run(p, [&](SQLiteSpace& s) { save(s, third); });
        tick();
        const SavedSpace fourth = states.edit(third);
        run(p, [&](SQLiteSpace& s) { save(s, fourth); });
        expectSame(p, true);
    }
}

// A state read whole is built on as a remembered write is: the first save after reading must store what a
// new handle stores, also when another connection committed before the read or between read and save,
// and for a task file saved after loading it.
TEST_F(SpaceWriteSequenceTest, SaveAfterReadingMatchesNewHandles)
{
    enum Variant { readThenSave, commitThenRead, readCommitSave, loadThenSaveFile, variants };
    pelmora::test::CaseSample sample("SpaceWriteSequenceTest.SaveAfterReadingMatchesNewHandles");
    for (quint32 seed = 1; seed <= 24; ++seed) {
        if (!sample.take(seed - 1))
            continue;
        const int variant = int(seed % variants);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " variant " << variant);
        const bool local = variant == loadThenSaveFile || seed % 3 == 0;
        Pair p = pair(QStringLiteral("l%1").arg(seed), local ? SpaceIdentity::local() : accountIdentity());
        RandomStates states(seed);
        const SavedSpace first = states.next();
        ASSERT_EQ(run(p, [&](SQLiteSpace& s) { save(s, first); }), QStringLiteral("ok"));
        tick();

        SavedSpace basis = first;
        auto other = open(p, p.aPath);
        const auto commitElsewhere = [&] {
            const SavedSpace second = states.edit(basis);
            ASSERT_EQ(run(
                          p, [&](SQLiteSpace& s) { save(s, second); }, other.get()),
                      QStringLiteral("ok"));
            basis = second;
            tick();
        };
        if (variant == commitThenRead)
            commitElsewhere();
        auto loaded = open(p, p.aPath);
        // A store opening a space asks for its file alone; the state is read with it, or after it.
        std::optional<TodoFile> file;
        if (variant == loadThenSaveFile)
            file = loaded->file();
        if (variant != loadThenSaveFile || seed % 2 == 0) {
            ASSERT_EQ(loaded->read(), basis);
        }
        if (variant != loadThenSaveFile)
            file = loaded->file();
        // What a store does after loading, before another connection's commit where there is one.
        if (seed / variants % 2 == 1)
            loaded->prepareWrite();
        if (variant == readCommitSave)
            commitElsewhere();

        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            if (variant == loadThenSaveFile && file) {
                TodoFile edited = *file;
                if (!edited.tasks.isEmpty())
                    edited.tasks[step % edited.tasks.size()].title = QStringLiteral("Edited %1").arg(step);
                edited.projects.append(Project{pelmora::test::fixedId(int(seed), step + 1), QStringLiteral("New"),
                                               QStringLiteral("#112233"), step});
                EXPECT_EQ(run(
                              p, [&](SQLiteSpace& s) { saveFile(s, edited); }, loaded.get()),
                          QStringLiteral("ok"));
                EXPECT_EQ(loaded->file(), edited);
            } else {
                const SavedSpace next = states.edit(basis);
                if (run(
                        p, [&](SQLiteSpace& s) { save(s, next); }, loaded.get()) == QStringLiteral("ok"))
                    basis = next;
                EXPECT_EQ(loaded->read(), basis);
            }
            tick();
            if (HasFailure())
                return;
        }
        expectSame(p, true);
    }
}

// Saves of a file that differs from the last one in one task, as a person's edits make them: the handle
// builds on what it wrote (validation, view, order) only where that gives what a new handle stores. Edits
// that move a task in the view's order, touch the projects or tags, or break a rule go the whole way.
TEST_F(SpaceWriteSequenceTest, OneTaskEditsOfAFileMatchNewHandles)
{
    using Edit = std::function<void(TodoFile&, TodoTask&)>;
    const QList<std::pair<const char*, Edit>> edits = {
        {"title", [](TodoFile&, TodoTask& t) { t.title += QStringLiteral(" again"); }},
        {"done",
         [](TodoFile&, TodoTask& t) {
             t.done = !t.done;
             t.doneAt = t.done ? std::optional(Instant::fromSecondsSince1970(1760000000)) : std::nullopt;
         }},
        {"project", [](TodoFile& f, TodoTask& t) { t.projectId = f.projects.last().id; }},
        {"no project", [](TodoFile&, TodoTask& t) { t.projectId.reset(); }},
        {"tag value",
         [](TodoFile& f, TodoTask& t) {
             t.tags = {TaskTag{f.tags.first().id, f.tags.first().values.last().id}};
         }},
        {"no tags", [](TodoFile&, TodoTask& t) { t.tags.clear(); }},
        {"subtask",
         [](TodoFile&, TodoTask& t) {
             t.subtasks.append(Subtask{pelmora::test::fixedId(77, 5), QStringLiteral("More")});
         }},
        {"due", [](TodoFile&, TodoTask& t) { t.due = QStringLiteral("2026-01-31"); }},
        {"created earlier", [](TodoFile&, TodoTask& t) { t.createdAt = Instant::fromSecondsSince1970(1600000000); }},
        {"blank title", [](TodoFile&, TodoTask& t) { t.title = QStringLiteral("  "); }},
        {"bad due day", [](TodoFile&, TodoTask& t) { t.due = QStringLiteral("2026-02-30"); }},
        {"missing project", [](TodoFile&, TodoTask& t) { t.projectId = pelmora::test::fixedId(99, 1); }},
        {"tag renamed", [](TodoFile& f, TodoTask&) { f.tags.first().name = QStringLiteral("Renamed"); }},
        {"task removed",
         [](TodoFile& f, TodoTask& t) {
             const Uuid gone = t.id;
             f.tasks.removeIf([&](const TodoTask& x) { return x.id == gone; });
         }},
    };
    Pair p = pair(QStringLiteral("edits"), SpaceIdentity::local());
    TodoFile file = sampleFile(12, 2, 2);
    ASSERT_EQ(run(p, [&](SQLiteSpace& s) { saveFile(s, file); }), QStringLiteral("ok"));
    std::mt19937 random(4242);
    int saved = 0, refused = 0;
    for (int step = 0; step < 60; ++step) {
        const auto& [name, edit] = edits.at(int(random() % edits.size()));
        SCOPED_TRACE(testing::Message() << "step " << step << " " << name);
        TodoFile next = file;
        edit(next, next.tasks[qsizetype(random() % next.tasks.size())]);
        if (run(p, [&](SQLiteSpace& s) { saveFile(s, next); }) == QStringLiteral("ok")) {
            file = next;
            ++saved;
        } else {
            ++refused;
        }
        EXPECT_EQ(p.a->file(), file);
        tick();
        if (next.tasks.size() < 4)
            file.tasks.append(sampleFile(12).tasks.mid(4));
        if (HasFailure())
            return;
    }
    expectSame(p, true);
    EXPECT_GT(saved, 30);
    EXPECT_GT(refused, 3);
}

// The first one-task save after loading takes the loaded file as the last answer, its tasks in their saved
// order (here not their creation order): what file() gives afterwards, and what is stored, must be what
// new handles give, for edits that keep each task in its place and for those that move or drop one.
TEST_F(SpaceWriteSequenceTest, FirstOneTaskSaveAfterLoadingMatchesNewHandles)
{
    const QList<std::pair<const char*, std::function<void(TodoTask&)>>> edits = {
        {"title", [](TodoTask& t) { t.title += QStringLiteral(" again"); }},
        {"notes", [](TodoTask& t) { t.notes = QStringLiteral("Now with notes"); }},
        {"done",
         [](TodoTask& t) {
             t.done = !t.done;
             t.doneAt = t.done ? std::optional(Instant::fromSecondsSince1970(1760000000)) : std::nullopt;
         }},
        {"created earlier", [](TodoTask& t) { t.createdAt = Instant::fromSecondsSince1970(1600000000); }},
        {"nothing", [](TodoTask&) {}},
    };
    for (qsizetype e = 0; e < edits.size(); ++e) {
        for (int seed = 1; seed <= 3; ++seed) {
            const auto& [name, edit] = edits.at(e);
            SCOPED_TRACE(testing::Message() << name << " seed " << seed);
            Pair p = pair(QStringLiteral("f%1-%2").arg(e).arg(seed), SpaceIdentity::local());
            TodoFile file = sampleFile(12, 2, 2);
            std::mt19937 random{quint32(seed)};
            std::shuffle(file.tasks.begin(), file.tasks.end(), random);
            ASSERT_EQ(run(p, [&](SQLiteSpace& s) { saveFile(s, file); }), QStringLiteral("ok"));
            tick();

            auto loaded = open(p, p.aPath);
            ASSERT_EQ(loaded->file(), file);
            if (seed % 2 == 0)
                loaded->prepareWrite(); // as a store does after loading
            TodoFile next = file;
            edit(next.tasks[qsizetype(random() % next.tasks.size())]);
            ASSERT_EQ(run(
                          p, [&](SQLiteSpace& s) { saveFile(s, next); }, loaded.get()),
                      QStringLiteral("ok"));
            EXPECT_EQ(loaded->file(), next);
            EXPECT_EQ(open(p, p.bPath)->file(), next);
            p.a = std::move(loaded);
            expectSame(p, true);
            if (HasFailure())
                return;
        }
    }
}

// The first save after loading takes over the stored order lists, and the stored text, only where they
// are exactly what a write of the loaded file stores; whatever else is stored, the save stores what new
// handles store.
TEST_F(SpaceWriteSequenceTest, AFirstSaveAfterLoadingStoresTheOrderAsNewHandlesDo)
{
    using Change = std::function<void(JSON::Object & envelope, JSON::Array & tasks)>;
    const QString stranger = pelmora::test::fixedId(77, 7).upper();
    struct Case {
        const char* name;
        Change change;
        bool pretty = false;
    };
    const QList<Case> cases = {
        {"as written", [](JSON::Object&, JSON::Array&) {}},
        {"spelled with spaces", [](JSON::Object&, JSON::Array&) {}, true},
        {"an id in lower case", [](JSON::Object&, JSON::Array& t) { t[0] = JSON(t[0].string()->toLower()); }},
        {"an id of no task", [&](JSON::Object&, JSON::Array& t) { t.append(JSON(stranger)); }},
        {"an id of no task in place of one", [&](JSON::Object&, JSON::Array& t) { t[0] = JSON(stranger); }},
        {"an id missing", [](JSON::Object&, JSON::Array& t) { t.removeLast(); }},
        {"an id twice", [](JSON::Object&, JSON::Array& t) { t.append(t[0]); }},
        {"a number among the ids", [](JSON::Object&, JSON::Array& t) { t.insert(1, JSON(qint64(5))); }},
        {"a member more", [](JSON::Object& e, JSON::Array&) { e.insert(QStringLiteral("note"), JSON(qint64(1))); }},
    };
    for (qsizetype c = 0; c < cases.size(); ++c) {
        const Case& tampering = cases.at(c);
        SCOPED_TRACE(tampering.name);
        Pair p = pair(QStringLiteral("o%1").arg(c), SpaceIdentity::local());
        TodoFile file = sampleFile(12, 2, 2);
        std::mt19937 random{quint32(c + 1)};
        std::shuffle(file.tasks.begin(), file.tasks.end(), random);
        ASSERT_EQ(run(p, [&](SQLiteSpace& s) { saveFile(s, file); }), QStringLiteral("ok"));
        for (const QString& path : {p.aPath, p.bPath}) {
            SQLite db(path, clock);
            const QString stored = *db.rows(QStringLiteral("SELECT envelope_json FROM sync_cursor"))
                                        .first()
                                        .value(QStringLiteral("envelope_json"))
                                        .asText();
            JSON envelope = JSON::parse(stored.toUtf8());
            JSON::Object& object = *envelope.object();
            const QString order = QStringLiteral("fileOrder");
            JSON::Array tasks = *object[order].object()->value(QStringLiteral("tasks")).array();
            tampering.change(object, tasks);
            (*object[order].object())[QStringLiteral("tasks")] = JSON(tasks);
            db.rows(QStringLiteral("UPDATE sync_cursor SET envelope_json=?"),
                    {SQLValue::text(QString::fromUtf8(tampering.pretty ? envelope.pretty() : envelope.data()))});
        }
        tick();

        auto loaded = open(p, p.aPath);
        const std::optional<TodoFile> read = loaded->file();
        ASSERT_TRUE(read);
        EXPECT_EQ(read, open(p, p.bPath)->file());
        TodoFile next = *read;
        next.tasks[qsizetype(random() % next.tasks.size())].title += QStringLiteral(" again");
        ASSERT_EQ(run(
                      p, [&](SQLiteSpace& s) { saveFile(s, next); }, loaded.get()),
                  QStringLiteral("ok"));
        EXPECT_EQ(loaded->file(), next);
        p.a = std::move(loaded);
        expectSame(p, true);
    }
}

// A sync pass writes its request log between saves, through the same handle and inside or outside the
// save's transaction; the saves around it must still match saves through new handles.
TEST_F(SpaceWriteSequenceTest, RequestLogChangesBetweenSaves)
{
    const auto requestId = [](quint32 seed, int step, int n) {
        return pelmora::test::fixedId(int(seed * 100 + step), n).lower();
    };
    for (quint32 seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Pair p = pair(QStringLiteral("q%1").arg(seed), accountIdentity());
        RandomStates states(seed);
        SavedSpace state = states.next();
        ASSERT_EQ(run(p, [&](SQLiteSpace& s) { save(s, state); }), QStringLiteral("ok"));
        for (int step = 0; step < 6; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            tick();
            const SavedSpace edited = states.edit(state);
            const SavedSpace replied = states.edit(edited);
            // Recorded and sent outside a transaction, a local save while the request is out, then the
            // reply saved and the request finished in one transaction: the log ends empty on both sides.
            run(p, [&](SQLiteSpace& s) {
                SyncRequestLog requests(s);
                const QString id = requestId(seed, step, 1);
                const std::optional<SavedSpace> stored = s.read();
                ASSERT_TRUE(stored);
                const QList<SyncChange> changes =
                    SyncEngine::pendingChanges(stored->state, SyncEngine::maxChanges, SyncEngine::maxRequestBytes);
                requests.add(id, JSON(stored->state.since).data(), changes);
                requests.markSent(id);
                save(s, edited);
                s.transaction([&] {
                    ASSERT_TRUE(requests.isOpen(id));
                    ASSERT_EQ(s.read(), edited);
                    s.write(replied);
                    requests.finish(id);
                });
                const QString next = requestId(seed, step, 2);
                const QByteArray body = QByteArray::number(step);
                requests.add(next, body, {});
                if (step % 2)
                    requests.discard(body);
                else
                    requests.remove(next);
            });
            state = replied;
        }
        expectSame(p, true);
    }
}

TEST_F(SpaceWriteSequenceTest, RolledBackWriteIsForgotten)
{
    for (quint32 seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Pair p = pair(QStringLiteral("r%1").arg(seed), seed % 2 ? accountIdentity() : SpaceIdentity::local());
        RandomStates states(seed);
        const SavedSpace first = states.next();
        ASSERT_EQ(run(p, [&](SQLiteSpace& s) { save(s, first); }), QStringLiteral("ok"));
        tick();

        const SavedSpace dropped = seed % 3 == 0 ? states.next() : states.edit(states.edit(first));
        const SavedSpace alsoDropped = states.edit(dropped);
        const QString result = run(p, [&](SQLiteSpace& s) {
            s.db().transaction([&] {
                s.write(dropped);
                if (seed % 2)
                    s.write(alsoDropped);
                throw std::runtime_error("caller failed");
            });
        });
        EXPECT_NE(result.toStdString(), "ok");
        EXPECT_EQ(p.a->read(), first);
        tick();

        const SavedSpace after = states.edit(first);
        EXPECT_EQ(run(p, [&](SQLiteSpace& s) { save(s, after); }), QStringLiteral("ok"));
        EXPECT_EQ(p.a->read(), after);
        tick();
        const SavedSpace later = states.edit(after);
        run(p, [&](SQLiteSpace& s) { save(s, later); });
        expectSame(p, true);
    }
}

TEST_F(SpaceWriteSequenceTest, ChangeByHandOnTheSameConnectionIsSeen)
{
    const QStringList changes = {
        QStringLiteral("UPDATE tasks SET title='x'"),
        QStringLiteral("UPDATE projects SET name='p', name_key='p', updated_at_ms=1"),
        QStringLiteral("UPDATE subtasks SET done=1-done"),
        QStringLiteral("DELETE FROM task_tag_values"),
        QStringLiteral("DELETE FROM sync_outbox"),
        QStringLiteral("DELETE FROM sync_base"),
        QStringLiteral("UPDATE aggregate_metadata SET local_version=local_version+3"),
        QStringLiteral("UPDATE aggregate_metadata SET merge_pending=1-merge_pending"),
        QStringLiteral("DELETE FROM recovery_items"),
        QStringLiteral("UPDATE sync_cursor SET server_revision='77', clock_offset_ms=1.5"),
        QStringLiteral("UPDATE tasks SET deleted_at_ms=5 WHERE rowid % 2 = 0"),
    };
    int seed = 0;
    for (const QString& change : changes) {
        for (const bool sameTransaction : {true, false}) {
            ++seed;
            SCOPED_TRACE(testing::Message() << change.toStdString() << (sameTransaction ? " inside" : " after"));
            Pair p = pair(QStringLiteral("h%1").arg(seed), seed % 4 < 2 ? accountIdentity() : SpaceIdentity::local());
            RandomStates states{quint32(seed)};
            SavedSpace first = states.next();
            // Enough rows for every change to meet some.
            while (first.state.current.size() < 4)
                first = states.next();
            run(p, [&](SQLiteSpace& s) {
                s.db().transaction([&] {
                    s.write(first);
                    if (sameTransaction)
                        s.db().rows(change);
                });
                if (!sameTransaction)
                    s.db().rows(change);
            });
            tick();
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round);
                const SavedSpace edited = states.edit(first);
                run(p, [&](SQLiteSpace& s) { save(s, edited); });
                tick();
            }
            expectSame(p, true);
        }
    }
}

// A space holding a stored task file, changed by hand in ways that make some record anything but its
// task's task-file form (or rows that read as no record): opening it by its file must read what reading
// its state first reads, and the saves after it must store what new handles store.
TEST_F(SpaceWriteSequenceTest, FileOfAStoredFileReadsAsItsStateWithRowsChangedByHand)
{
    const QList<std::pair<const char*, QString>> changes = {
        {"unchanged", QString()},
        {"extras", QStringLiteral("UPDATE aggregate_metadata SET extensions_json=replace(extensions_json,"
                                  "'\"extras\":{}','\"extras\":{\"x\":1}') WHERE kind='task' AND rowid % 3 = 0")},
        {"created not kept", QStringLiteral("UPDATE aggregate_metadata SET extensions_json=replace(extensions_json,"
                                            "'\"createdAt\",','') WHERE kind='task'")},
        {"edited kept", QStringLiteral("UPDATE aggregate_metadata SET extensions_json=replace(extensions_json,"
                                       "'\"done\",','\"done\",\"edited\",'), edited_json='{\"a\":1}' "
                                       "WHERE kind='task'")},
        {"no names", QStringLiteral("UPDATE aggregate_metadata SET extensions_json='{}' WHERE kind='task'")},
        {"opaque", QStringLiteral("UPDATE aggregate_metadata SET extensions_json='{\"opaque\":{\"x\":1}}' "
                                  "WHERE kind='task' AND rowid % 4 = 1")},
        {"subtask extras", QStringLiteral("UPDATE aggregate_metadata SET child_edited_json=replace("
                                          "child_edited_json,'\"extras\":{}','\"extras\":{\"n\":2}') "
                                          "WHERE kind='task'")},
        {"subtask title not kept", QStringLiteral("UPDATE aggregate_metadata SET child_edited_json=replace("
                                                  "child_edited_json,',\"title\"]',']') WHERE kind='task'")},
        {"subtask meta spelled otherwise",
         QStringLiteral("UPDATE aggregate_metadata SET child_edited_json=replace(child_edited_json,"
                        "'\"keys\":[\"done\",\"id\",\"title\"]','\"keys\":[\"title\",\"id\",\"done\"]')"
                        " WHERE kind='task'")},
        {"priority spelled otherwise", QStringLiteral("UPDATE tasks SET priority='HIGH' WHERE rowid % 3 = 0")},
        {"unknown priority", QStringLiteral("UPDATE tasks SET priority='urgent' WHERE rowid % 3 = 0")},
        {"null title", QStringLiteral("UPDATE tasks SET title=NULL WHERE rowid % 3 = 0")},
        {"blank title", QStringLiteral("UPDATE tasks SET title=' ' WHERE rowid % 3 = 0")},
        {"null due that is kept",
         QStringLiteral("UPDATE tasks SET due_date=NULL WHERE due_date IS NOT NULL AND rowid % 2 = 0")},
        {"due that is not kept", QStringLiteral("UPDATE tasks SET due_date='2031-01-01' WHERE due_date IS NULL")},
        {"millisecond times", QStringLiteral("UPDATE tasks SET created_at_ms=created_at_ms+789")},
        {"far future time", QStringLiteral("UPDATE tasks SET created_at_ms=253402300799000 WHERE rowid % 3 = 0")},
        {"time of another kind", QStringLiteral("UPDATE tasks SET created_at_ms=1.5e12 WHERE rowid % 3 = 0")},
        {"project id not a UUID", QStringLiteral("UPDATE tasks SET project_id='inbox' WHERE project_id IS NOT NULL")},
        {"subtask id not a UUID", QStringLiteral("UPDATE subtasks SET id='s-' || rowid")},
        {"tag value of no tag", QStringLiteral("UPDATE task_tag_values SET value_id=NULL")},
        {"task id in upper case", QStringLiteral("UPDATE tasks SET id=upper(id) WHERE rowid % 2 = 0; "
                                                 "UPDATE aggregate_metadata SET id=upper(id) WHERE kind='task'")},
        {"project id in upper case", QStringLiteral("UPDATE projects SET id=upper(id) WHERE rowid = 1; "
                                                    "UPDATE aggregate_metadata SET id=upper(id) "
                                                    "WHERE kind='project' AND id=(SELECT lower(id) FROM projects "
                                                    "WHERE rowid = 1)")},
        {"stray subtask", QStringLiteral("UPDATE subtasks SET task_id='0000' WHERE rowid % 2 = 0")},
        {"records stored out of key order",
         QStringLiteral("CREATE TEMP TABLE kept AS SELECT * FROM aggregate_metadata ORDER BY kind DESC, id DESC; "
                        "DELETE FROM aggregate_metadata; INSERT INTO aggregate_metadata SELECT * FROM kept; "
                        "DROP TABLE kept")},
        {"subtask bookkeeping not JSON, no subtasks",
         QStringLiteral("DELETE FROM subtasks; UPDATE aggregate_metadata SET child_edited_json='{' "
                        "WHERE kind='task'")},
        {"children in reverse order", QStringLiteral("UPDATE subtasks SET position=10-position; "
                                                     "UPDATE task_tag_values SET position=10-position")},
        {"children at one position", QStringLiteral("UPDATE subtasks SET position=0; "
                                                    "UPDATE task_tag_values SET position=-3")},
        {"children at one position, ids in both cases",
         QStringLiteral("UPDATE subtasks SET position=0, id=upper(id) WHERE rowid % 2 = 0; "
                        "UPDATE subtasks SET position=0; "
                        "UPDATE task_tag_values SET position=0, tag_id=upper(tag_id) WHERE rowid % 3 = 0; "
                        "UPDATE task_tag_values SET position=0")},
        {"child position of another kind", QStringLiteral("UPDATE subtasks SET position=1.5 WHERE rowid % 2 = 0; "
                                                          "UPDATE task_tag_values SET position='x' "
                                                          "WHERE rowid % 3 = 0")},
        {"task without record", QStringLiteral("DELETE FROM aggregate_metadata WHERE kind='task' AND rowid % 5 = 0")},
        {"record without task", QStringLiteral("DELETE FROM tasks WHERE rowid % 5 = 0")},
        {"tombstone beside a live task",
         QStringLiteral("UPDATE aggregate_metadata SET tombstone=1 WHERE kind='task' AND rowid % 5 = 0")},
        {"merge flag", QStringLiteral("UPDATE aggregate_metadata SET merge_pending=1 WHERE rowid % 5 = 0")},
        {"project under a task's id",
         QStringLiteral("INSERT INTO projects (id,name,name_key,color,position,updated_at_ms) "
                        "SELECT id,'P','p','#000000',9,1 FROM tasks LIMIT 1; "
                        "INSERT INTO aggregate_metadata (kind,id,edited_json,child_edited_json,extensions_json,"
                        "local_version,tombstone,merge_pending) SELECT 'project',id,'{}','{}',"
                        "'{\"extras\":{},\"keys\":[\"color\",\"id\",\"name\",\"order\"]}',1,0,0 "
                        "FROM tasks LIMIT 1")},
        {"project gone", QStringLiteral("UPDATE projects SET deleted_at_ms=1; "
                                        "UPDATE aggregate_metadata SET tombstone=1 WHERE kind='project'")},
        {"tag gone", QStringLiteral("UPDATE tags SET deleted_at_ms=1; UPDATE tag_values SET deleted_at_ms=1; "
                                    "UPDATE aggregate_metadata SET tombstone=1 WHERE kind='tag'")},
        {"outbox row", QStringLiteral("INSERT INTO sync_outbox (kind,id,local_version,queued_at_ms) "
                                      "SELECT kind,id,1,1 FROM aggregate_metadata LIMIT 1")},
        {"base row", QStringLiteral("INSERT INTO sync_base VALUES ('task','abc','1',1,NULL)")},
    };
    int seed = 0;
    for (const auto& [name, change] : changes) {
        ++seed;
        SCOPED_TRACE(name);
        Pair p = pair(QStringLiteral("f%1").arg(seed), SpaceIdentity::local());
        TodoFile file = sampleFile(10, 2, 2);
        file.tasks[1].remindAt = Instant::fromSecondsSince1970(1760000000);
        file.tasks[2].done = true;
        file.tasks[2].doneAt = Instant::fromSecondsSince1970(1760000100);
        file.tasks[3].due = QStringLiteral("2027-03-04");
        file.tasks[3].dueTime = QStringLiteral("09:30");
        ASSERT_EQ(run(p, [&](SQLiteSpace& s) { saveFile(s, file); }), QStringLiteral("ok"));
        tick();
        if (!change.isEmpty())
            run(p, [&](SQLiteSpace& s) {
                for (const QString& statement : change.split(QStringLiteral("; ")))
                    s.db().rows(statement);
            });
        tick();

        // Opened by its file alone, by its state first, and by its file with the state read after it.
        const Reading whole = reading(*open(p, p.aPath));
        std::unique_ptr<SQLiteSpace> byFile = open(p, p.aPath);
        const QString opened = outcome([&] { byFile->file(); });
        EXPECT_EQ(opened.toStdString(), whole.result.toStdString());
        expectEqual(readingFileFirst(*byFile), whole);
        // Rows that read as the writer's own (bookkeeping spelled otherwise, a column no record keeps, child
        // positions other than the writer's in the same order) are trusted by a save building on a read
        // state and kept until their record changes, while a new handle rewrites them: only the readings
        // compare here.
        static const QStringList readingOnly = {QStringLiteral("subtask meta spelled otherwise"),
                                                QStringLiteral("due that is not kept"),
                                                QStringLiteral("millisecond times"),
                                                QStringLiteral("children in reverse order"),
                                                QStringLiteral("children at one position"),
                                                QStringLiteral("children at one position, ids in both cases"),
                                                QStringLiteral("child position of another kind")};
        if (!whole.file || readingOnly.contains(QLatin1String(name)))
            continue;

        // A save of the file opened so, with and without its state asked for first, and with the write
        // prepared as a store prepares it after loading.
        enum Way { fileAlone, stateFirst, prepared };
        for (const Way way : {fileAlone, stateFirst, prepared}) {
            SCOPED_TRACE(way == fileAlone ? "file alone" : way == stateFirst ? "state asked for" : "prepared");
            std::unique_ptr<SQLiteSpace> loaded = open(p, p.aPath);
            const std::optional<TodoFile> got = loaded->file();
            ASSERT_TRUE(got);
            if (got->tasks.isEmpty()) // no task reads
                break;
            TodoFile edited = *got;
            if (way == stateFirst)
                loaded->read();
            if (way == prepared)
                loaded->prepareWrite();
            edited.tasks[0].title += QStringLiteral(" edited");
            const QString kept = run(p, [&](SQLiteSpace& s) { saveFile(s, edited); }, loaded.get());
            if (kept == QStringLiteral("ok")) {
                EXPECT_EQ(loaded->file(), edited);
            }
            tick();
        }
        expectSame(p, true);
        if (HasFailure())
            return;
    }
}

TEST_F(SpaceWriteSequenceTest, SeveralWritesInOneTransaction)
{
    for (quint32 seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Pair p = pair(QStringLiteral("t%1").arg(seed), seed % 2 ? accountIdentity() : SpaceIdentity::local());
        RandomStates states(seed);
        const SavedSpace first = states.next();
        const SavedSpace second = states.edit(first);
        const SavedSpace third = states.edit(second);
        const SavedSpace fourth = states.edit(second);
        const SavedSpace fifth = states.edit(first);
        SavedSpace broken = states.edit(second);
        const bool breaks = breakState(broken, 5);

        // The same state twice.
        EXPECT_EQ(run(p,
                      [&](SQLiteSpace& s) {
                          s.db().transaction([&] {
                              s.write(first);
                              s.write(first);
                          });
                      }),
                  QStringLiteral("ok"));
        tick();
        // An edit, the clock moving, and its edit in one transaction; then a refused write the caller
        // swallows before committing (it may have written rows before its read-back failed).
        run(p, [&](SQLiteSpace& s) {
            s.db().transaction([&] {
                s.write(second);
                tick(0.5);
                s.write(third);
                if (breaks) {
                    try {
                        s.write(broken);
                    } catch (const DatabaseError&) {
                    }
                }
            });
        });
        tick();
        run(p, [&](SQLiteSpace& s) { save(s, fourth); });
        tick();
        run(p, [&](SQLiteSpace& s) { save(s, fifth); });
        expectSame(p, true);
    }
}

} // namespace

namespace {

// The pieces a remembered write reuses must give exactly what the whole computation gives.
TEST(SpaceWritePieces, ViewsAndTypedRecordsBuiltFromEarlierOnesEqualWholeOnes)
{
    int compared = 0;
    for (quint32 seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        RandomStates states(seed);
        SyncSpace::DecodedRecords decoded;
        SavedSpace state = states.next();
        std::optional<TodoFile> earlier;
        QMap<QString, SyncEntry> earlierRecords;
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(step);
            state = step % 4 == 3 ? states.next() : states.edit(state);
            const TodoFile view = SyncSpace::view(state.state.current, decoded);
            ASSERT_EQ(view, SyncSpace::view(state.state.current));
            if (SpaceValidation::firstBrokenRule(view)) {
                earlier.reset();
                continue;
            }
            const QMap<QString, SyncEntry> whole = SpaceValidation::typedRecords(view);
            if (earlier) {
                EXPECT_EQ(SpaceValidation::typedRecords(view, *earlier, earlierRecords), whole);
                ++compared;
            }
            earlier = view;
            earlierRecords = whole;
        }
    }
    EXPECT_GT(compared, 100);
}

TEST(SpaceWritePieces, ChangesAreFoundInStepAndOutOfOrder)
{
    using pelmora::test::fixedId;
    const auto project = [](int n, const QString& name) {
        return Project{fixedId(n, 1), name, QStringLiteral("#000000"), n};
    };
    const QList<Project> before = {project(1, "a"), project(2, "b"), project(3, "c"), project(4, "d")};
    struct Case {
        const char* name;
        QList<Project> now;
        QList<int> changed; // ids reported changed, in order
        QList<int> gone;
    };
    const QList<Case> cases = {
        {"same", before, {}, {}},
        {"one renamed", {project(1, "a"), project(2, "B"), project(3, "c"), project(4, "d")}, {2}, {}},
        {"reordered", {project(3, "c"), project(1, "a"), project(2, "b"), project(4, "d")}, {}, {}},
        {"removed and added", {project(1, "a"), project(5, "e"), project(3, "c")}, {5}, {2, 4}},
        {"all gone", {}, {}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<int> changed, gone;
        const auto number = [](const Project& p) { return p.order; };
        SpaceValidation::forEachChange(
            c.now, before,
            [&](const Project& p, const Project* old) {
                changed.append(number(p));
                EXPECT_EQ(old != nullptr,
                          std::any_of(before.cbegin(), before.cend(), [&](const Project& b) { return b.id == p.id; }));
            },
            [&](const Project& p) { gone.append(number(p)); });
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(gone, c.gone);
    }
}

} // namespace
