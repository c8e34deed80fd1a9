/*
 * Checks record data that is built only when first read. An EntryData holds either a plain object
 * or an item of a shared source, given by its index, and CountingSource counts each attempt to
 * build an item. The tests read, copy, compare and edit entries and then look at the counts, which
 * show whether a record was built too early, twice or not at all. The last test does the same with
 * several threads reading at once.
 */
#include "sync/EntryData.h"

#include <gtest/gtest.h>

#include <QList>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace veltrum;

namespace {

// Records {"n": index}, counting how often each is made; the index in `failOnce` throws the first time.
class CountingSource final : public EntryData::Source {
public:
    // With the default of -1 no index matches failOnce, so no build throws.
    explicit CountingSource(qsizetype count, qsizetype failOnce = -1)
        : Source(count), m_made(std::make_unique<std::atomic<int>[]>(size_t(count))), m_failOnce(failOnce)
    {
    }
    int made(qsizetype index) const { return m_made[size_t(index)].load(); }

private:
    // The counters are atomic because several threads may build records at once. This const method
    // can still raise them, since the pointer is const here but the array behind it is not.
    JSON::Object make(qsizetype index) const override
    {
        // The count goes up before the throw, so a failed attempt is counted as well.
        const int before = m_made[size_t(index)].fetch_add(1);
        if (index == m_failOnce && before == 0)
            throw std::runtime_error("first try fails");
        return JSON::Object{{QStringLiteral("n"), JSON(qint64(index))}};
    }

    std::unique_ptr<std::atomic<int>[]> m_made;
    qsizetype m_failOnce;
};

JSON::Object record(qint64 n)
{
    return JSON::Object{{QStringLiteral("n"), JSON(n)}};
}

TEST(EntryDataTest, DeferredRecordIsMadeOnceWhenFirstReadAndSharedByCopies)
{
    const auto source = std::make_shared<CountingSource>(3);
    const EntryData first(source, 1);
    const EntryData copy = first;
    EXPECT_TRUE(first.deferred());
    // Neither constructing an entry nor copying it builds the record.
    EXPECT_EQ(source->made(1), 0);

    EXPECT_TRUE(JSON::identical(copy.object(), record(1)));
    EXPECT_TRUE(JSON::identical(first, record(1))); // read through the conversion
    EXPECT_EQ(source->made(1), 1);
    // The read went through the copy, yet first is no longer deferred, because both refer to the
    // same item of the source.
    EXPECT_FALSE(first.deferred());
    EXPECT_TRUE(EntryData(source, 2).deferred());
    EXPECT_EQ(source->made(0) + source->made(2), 0);
    // The source outlives the entries' owner of it: the copies keep it.
    const EntryData kept = [] { return EntryData(std::make_shared<CountingSource>(1), 0); }();
    EXPECT_TRUE(JSON::identical(kept, record(0)));
}

TEST(EntryDataTest, IdenticalComparesObjectsAndSparesMakingOneItemAgainstItself)
{
    const auto source = std::make_shared<CountingSource>(3);
    const auto other = std::make_shared<CountingSource>(3);
    struct Case {
        const char* name;
        EntryData a, b;
        bool identical;
    };
    const std::vector<Case> cases = {
        {"one item of one source", EntryData(source, 0), EntryData(source, 0), true},
        {"two items of one source", EntryData(source, 1), EntryData(source, 2), false},
        {"the same content from two sources", EntryData(source, 1), EntryData(other, 1), true},
        {"deferred and plain, same content", EntryData(source, 2), EntryData(record(2)), true},
        {"deferred and plain, other content", EntryData(source, 2), EntryData(record(7)), false},
        {"plain and plain", EntryData(record(3)), EntryData(record(3)), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntryData::identical(c.a, c.b), c.identical) << c.name;
    // Source item 0 appears only in the first case, where both sides name the same source and
    // index, so they are known to be equal without reading the content.
    EXPECT_EQ(source->made(0), 0) << "an item compared with itself is never made";
}

TEST(EntryDataTest, EditMakesTheRecordAndLeavesOtherCopiesAlone)
{
    const auto source = std::make_shared<CountingSource>(2);
    const EntryData shared(source, 0);
    EntryData changed = shared;
    // Editing needs the real content, so the record is built here. The change then goes to a copy
    // of its own, and shared still reads as the source made it.
    changed.edit().insert(QStringLiteral("title"), JSON(QStringLiteral("Edited")));

    EXPECT_EQ(source->made(0), 1);
    EXPECT_FALSE(shared.deferred()); // made for the edit
    EXPECT_EQ(changed.object().size(), 2);
    EXPECT_TRUE(JSON::identical(shared, record(0)));
    EXPECT_FALSE(EntryData::identical(changed, shared));
    EXPECT_FALSE(EntryData::sameItem(changed, shared));
    // An entry made anew from the same source and index counts as the same item, while the edited
    // one has left it.
    EXPECT_TRUE(EntryData::sameItem(shared, EntryData(source, 0)));
    EXPECT_EQ(source->made(0), 1);
}

TEST(EntryDataTest, AFailedMakeKeepsNothingAndTheNextReadTriesAgain)
{
    const auto source = std::make_shared<CountingSource>(2, 1);
    const EntryData entry(source, 1);
    EXPECT_THROW((void)entry.object(), std::runtime_error);
    EXPECT_TRUE(JSON::identical(entry, record(1)));
    // Two attempts, the failed one and the one that succeeded. Had the failure been remembered,
    // the second read would have thrown as well.
    EXPECT_EQ(source->made(1), 2);
}

TEST(EntryDataTest, ThreadsReadingTogetherMakeEachRecordOnce)
{
    constexpr qsizetype count = 2000;
    const auto source = std::make_shared<CountingSource>(count);
    QList<EntryData> entries;
    for (qsizetype i = 0; i < count; ++i)
        entries.append(EntryData(source, i));

    // Mismatches are counted in an atomic and checked after the join, so the threads themselves
    // make no test assertions.
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes t while earlier threads are
    // still running.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // Each thread walks the entries from another start, so that they meet on every record.
            for (qsizetype k = 0; k < count; ++k) {
                // Thread 1 starts at 331 and thread 5 at 1655; the remainder wraps each walk round
                // to 0, so each thread still reads all 2000 entries.
                const qsizetype i = (k + t * 331) % count;
                if (!JSON::identical(entries.at(i).object(), record(i)))
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // The counters are read after the join, when no thread can still be building a record.
    for (qsizetype i = 0; i < count; ++i)
        ASSERT_EQ(source->made(i), 1) << i;
}

} // namespace
