/*
 * Checks a key and value store kept in one JSON file: typed reads, change signals, sharing between
 * instances, damaged files and failed writes. The fixture opens stores on a path in a temporary
 * folder, with a log of its own and a clock stopped at one second. Tests write the file directly
 * or through a store, then compare the file, the values in memory and the logged events. A write
 * has to merge with what is on disk, because another instance may have changed the file since it
 * was read. The last test needs no fixture and covers the default path and the replaceable shared
 * instance.
 */
#include "platform/Preferences.h"

#include "TestEnvironment.h"
#include "log/AppLog.h"
#include "support/Clock.h"
#include "support/Files.h"
#include "support/Iso8601.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using pelmora::Preferences;
using veltrum::JSON;

namespace {

// Stores opened here hold a plain pointer to the log. They are locals of the tests and so end
// before it does.
class PreferencesTest : public ::testing::Test {
protected:
    std::unique_ptr<Preferences> open(const QString& path)
    {
        return std::make_unique<Preferences>(path, Preferences::Options{&m_log, m_clock});
    }
    std::unique_ptr<Preferences> open() { return open(m_path); }

    JSON fileContent() const { return JSON::parse(veltrum::Files::read(m_path)); }

    // Gives each record as module/event/level, for example preferences/write_failed/warn.
    // Prepending turns the order of the query round.
    QStringList loggedEvents()
    {
        const auto records = m_log.query({}, 0, 100).result();
        QStringList events;
        for (const auto& r : records)
            events.prepend(r.module + u'/' + r.event + u'/' + r.level);
        return events;
    }

    // Declared first because the path and the log below are initialised from it; it also goes
    // last, after the log that lives in its folder.
    pelmora::test::TempDir m_tmp;
    QString m_path = m_tmp.file(QStringLiteral("config/Pelmora/preferences.json"));
    veltrum::AppLog m_log{m_tmp.file(QStringLiteral("logs")), 5 << 20, 50 << 20, 7 * 24 * 3600, false,
                         veltrum::Clock::system()};
    // Stands still at 12:00:05, which makes the name of a file set aside predictable: it ends in
    // .invalid-20260301T120005Z.
    std::shared_ptr<veltrum::ManualClock> m_clock =
        std::make_shared<veltrum::ManualClock>(*veltrum::Iso8601::parse(QStringLiteral("2026-03-01T12:00:05Z")));
};

// A read, printed so that a table can say what it expects: "absent" or the value.
enum class Read { boolean, real, integer, text, textList, data };

// Texts are put in quotes and lists in brackets, so that an empty value and a missing one look
// different: "" and [] against absent. Empty data prints as nothing at all, which also differs
// from absent.
QString readAs(const Preferences& p, Read read)
{
    const QString key = QStringLiteral("k");
    switch (read) {
    case Read::boolean: {
        const auto v = p.boolValue(key);
        return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("absent");
    }
    case Read::real: {
        const auto v = p.doubleValue(key);
        return v ? QString::number(*v) : QStringLiteral("absent");
    }
    case Read::integer: {
        const auto v = p.integerValue(key);
        return v ? QString::number(*v) : QStringLiteral("absent");
    }
    case Read::text: {
        const auto v = p.stringValue(key);
        return v ? u'"' + *v + u'"' : QStringLiteral("absent");
    }
    case Read::textList: {
        const auto v = p.stringListValue(key);
        return v ? u'[' + v->join(u',') + u']' : QStringLiteral("absent");
    }
    case Read::data: {
        const auto v = p.dataValue(key);
        return v ? QString::fromLatin1(v->toHex()) : QStringLiteral("absent");
    }
    }
    return {};
}

TEST_F(PreferencesTest, TypedReadsAnswerOnlyForTheirOwnType)
{
    const struct {
        const char* stored;
        Read read;
        const char* expected;
    } cases[] = {
        {R"({"k": true})", Read::boolean, "true"},
        {R"({"k": false})", Read::boolean, "false"},
        {R"({"k": "true"})", Read::boolean, "absent"},
        {R"({"k": 1})", Read::boolean, "absent"},
        {R"({"k": 0.5})", Read::real, "0.5"},
        {R"({"k": 3})", Read::real, "3"},
        {R"({"k": "0.5"})", Read::real, "absent"},
        {R"({"k": 3})", Read::integer, "3"},
        {R"({"k": 3.0})", Read::integer, "3"},
        {R"({"k": -9007199254740993})", Read::integer, "-9007199254740993"},
        {R"({"k": 0.5})", Read::integer, "absent"},
        {R"({"k": 1e300})", Read::integer, "absent"},
        {R"({"k": true})", Read::integer, "absent"},
        {R"({"k": "x"})", Read::text, "\"x\""},
        {R"({"k": ""})", Read::text, "\"\""},
        {R"({"k": null})", Read::text, "absent"},
        {R"({"k": ["x"]})", Read::text, "absent"},
        {R"({"k": ["a", "b"]})", Read::textList, "[a,b]"},
        {R"({"k": []})", Read::textList, "[]"},
        {R"({"k": ["a", 1]})", Read::textList, "absent"},
        {R"({"k": ["a", null]})", Read::textList, "absent"},
        {R"({"k": "a"})", Read::textList, "absent"},
        {R"({"k": {"$data": "AAEC"}})", Read::data, "000102"},
        {R"({"k": {"$data": ""}})", Read::data, ""},
        {R"({"k": {"$data": "A!EC"}})", Read::data, "absent"},
        {R"({"k": {"$data": "AAEC", "x": 1}})", Read::data, "absent"},
        {R"({"k": {"$data": 5}})", Read::data, "absent"},
        {R"({"k": "AAEC"})", Read::data, "absent"},
        {R"({"other": true})", Read::boolean, "absent"},
        {R"({"other": "x"})", Read::text, "absent"},
    };
    for (const auto& c : cases) {
        // Replaces the file before each store is opened, so a row does not depend on the rows
        // before it.
        m_tmp.write(QStringLiteral("config/Pelmora/preferences.json"), QByteArray(c.stored));
        const auto p = open();
        EXPECT_EQ(readAs(*p, c.read), QString::fromUtf8(c.expected)) << c.stored << " read as " << int(c.read);
    }
    // A value of the wrong type is no damage to the file: the whole table must pass without a log
    // record.
    EXPECT_TRUE(loggedEvents().isEmpty());
}

TEST_F(PreferencesTest, EveryTypeSurvivesAReopenedFile)
{
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    const QByteArray bytes("\x00\xff\r\n\"{}", 7);
    {
        const auto p = open();
        p->setBool(QStringLiteral("flag"), true);
        p->setDouble(QStringLiteral("opacity"), 0.85);
        // This is 2^53 + 1, the first whole number a double cannot hold; going through one would
        // give 9007199254740992.
        p->setInteger(QStringLiteral("big"), Q_INT64_C(9007199254740993));
        p->setString(QStringLiteral("text"), QStringLiteral("Ünïcode / \"quoted\""));
        p->setStringList(QStringLiteral("list"), {QStringLiteral("project:A"), QStringLiteral("today")});
        p->setStringList(QStringLiteral("empty"), {});
        p->setData(QStringLiteral("bytes"), bytes);
        p->setValue(QStringLiteral("raw"), JSON(JSON::Object{{QStringLiteral("keyCode"), JSON(49)}}));
    }
    // The store that wrote the values is gone, so these reads are answered from the file.
    const auto p = open();
    EXPECT_EQ(p->boolValue(QStringLiteral("flag")), true);
    EXPECT_EQ(p->doubleValue(QStringLiteral("opacity")), 0.85);
    EXPECT_EQ(p->integerValue(QStringLiteral("big")), Q_INT64_C(9007199254740993));
    EXPECT_EQ(p->stringValue(QStringLiteral("text")), QStringLiteral("Ünïcode / \"quoted\""));
    EXPECT_EQ(p->stringListValue(QStringLiteral("list")),
              QStringList({QStringLiteral("project:A"), QStringLiteral("today")}));
    // An empty list must come back as a list, not as an absent key.
    EXPECT_EQ(p->stringListValue(QStringLiteral("empty")), QStringList());
    EXPECT_EQ(p->dataValue(QStringLiteral("bytes")), bytes);
    EXPECT_EQ(p->value(QStringLiteral("raw")), JSON(JSON::Object{{QStringLiteral("keyCode"), JSON(49)}}));

    // Bytes keep their documented stored form, and the file is the user's own.
    EXPECT_EQ(fileContent()[QStringLiteral("bytes")],
              JSON(JSON::Object{{QStringLiteral("$data"), JSON(QString::fromLatin1(bytes.toBase64()))}}));
    // Neither the group nor others may read the file.
    EXPECT_EQ(QFileInfo(m_path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    p->remove(QStringLiteral("flag"));
    // Read through a second store, which shows that the removal reached the file and not just the
    // first store's memory.
    EXPECT_FALSE(open()->contains(QStringLiteral("flag")));
}

// Of the ten calls below five change something: three for a and two for l. Equal values, removing
// a key that is not there and a number that cannot be stored stay silent.
TEST_F(PreferencesTest, ChangedOnlyForRealChanges)
{
    const auto p = open();
    QStringList changes;
    QObject::connect(p.get(), &Preferences::changed, [&](const QString& key) { changes.append(key); });

    p->setBool(QStringLiteral("a"), true);
    p->setBool(QStringLiteral("a"), true);
    p->setBool(QStringLiteral("a"), false);
    p->setString(QStringLiteral("a"), QStringLiteral("false")); // same key, another type
    p->setStringList(QStringLiteral("l"), {QStringLiteral("x")});
    p->setStringList(QStringLiteral("l"), {QStringLiteral("x")});
    p->remove(QStringLiteral("missing"));
    p->remove(QStringLiteral("l"));
    p->remove(QStringLiteral("l"));
    p->setDouble(QStringLiteral("n"), std::numeric_limits<double>::quiet_NaN()); // cannot be stored

    EXPECT_EQ(changes, QStringList({QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("l"),
                                    QStringLiteral("l")}));
    // The refused NaN must leave no trace in memory, and none in the file either, where only a
    // remains.
    EXPECT_FALSE(p->contains(QStringLiteral("n")));
    EXPECT_EQ(fileContent(), JSON(JSON::Object{{QStringLiteral("a"), JSON(QStringLiteral("false"))}}));
}

TEST_F(PreferencesTest, TwoInstancesOnOneFileKeepEachOthersKeys)
{
    const auto normal = open();
    const auto fixture = open();
    // Both stores were opened before there was a file, so neither has the other's keys in memory.
    // Writing out just its own memory would make each one erase what the other had stored.
    normal->setBool(QStringLiteral("showMenuBarIcon"), true);
    fixture->setString(QStringLiteral("appLanguage"), QStringLiteral("ja"));
    // Removing a key that was never there must do no harm either: appLanguage, written by the
    // other store, has to survive it.
    normal->remove(QStringLiteral("quickShortcut"));
    // An equal write is still written: the other process may have changed the file meanwhile.
    fixture->setBool(QStringLiteral("reminderBannerDismissed"), false);
    normal->setBool(QStringLiteral("reminderBannerDismissed"), true);
    // This store already holds false from its own earlier write. Skipping the write as unchanged
    // would leave the other store's true in the file.
    fixture->setBool(QStringLiteral("reminderBannerDismissed"), false);

    EXPECT_EQ(fileContent(), JSON(JSON::Object{
                                 {QStringLiteral("appLanguage"), JSON(QStringLiteral("ja"))},
                                 {QStringLiteral("reminderBannerDismissed"), JSON(false)},
                                 {QStringLiteral("showMenuBarIcon"), JSON(true)},
                             }));
}

TEST_F(PreferencesTest, AFileThatIsNoObjectIsSetAsideAndTheRunStartsEmpty)
{
    // An array and a bare string are valid JSON, but not the object needed here. An empty file and
    // an object that names a key twice are refused as well.
    const QByteArray contents[] = {"not json", "[1, 2]", "", "{\"a\": 1, \"a\": 2}", "\"text\""};
    for (const QByteArray& content : contents) {
        // A folder for each round keeps the names apart: with the clock standing still, each file
        // set aside gets the same time in its name.
        pelmora::test::TempDir tmp;
        const QString path = tmp.write(QStringLiteral("preferences.json"), content);
        const auto p = open(path);
        EXPECT_FALSE(p->contains(QStringLiteral("a"))) << content.constData();
        const QString aside = path + QStringLiteral(".invalid-20260301T120005Z");
        EXPECT_EQ(veltrum::Files::readIfExists(aside), content) << content.constData();
        EXPECT_FALSE(veltrum::Files::exists(path));

        // Starting empty is no dead end: the next write makes a new file and leaves the one set
        // aside untouched.
        p->setBool(QStringLiteral("b"), true);
        EXPECT_EQ(JSON::parse(veltrum::Files::read(path)), JSON(JSON::Object{{QStringLiteral("b"), JSON(true)}}));
        EXPECT_EQ(veltrum::Files::readIfExists(aside), content);
    }
    // The log is shared by the rounds, so there must be one warning for each content.
    EXPECT_EQ(loggedEvents().count(QStringLiteral("preferences/file_invalid/warn")), std::size(contents));
}

TEST_F(PreferencesTest, AFileSpoiledWhileRunningIsSetAsideAndMemoryWritten)
{
    const auto p = open();
    p->setString(QStringLiteral("a"), QStringLiteral("kept"));
    // Spoils the file behind the store's back and takes the name it would use first, so one write
    // has to deal with both.
    m_tmp.write(QStringLiteral("config/Pelmora/preferences.json"), "{broken");
    m_tmp.write(QStringLiteral("config/Pelmora/preferences.json.invalid-20260301T120005Z"), "older");

    p->setBool(QStringLiteral("b"), true);

    // Nothing can be merged from the broken file, so the values in memory are written: a from
    // before the damage and the new b.
    EXPECT_EQ(fileContent(), JSON(JSON::Object{{QStringLiteral("a"), JSON(QStringLiteral("kept"))},
                                               {QStringLiteral("b"), JSON(true)}}));
    // An earlier file set aside in the same second is not overwritten.
    EXPECT_EQ(veltrum::Files::read(m_path + QStringLiteral(".invalid-20260301T120005Z")), "older");
    EXPECT_EQ(veltrum::Files::read(m_path + QStringLiteral(".invalid-20260301T120005Z-2")), "{broken");
}

TEST_F(PreferencesTest, AFailedWriteKeepsTheValueAndWritesItLater)
{
    // A regular file where the folder should be: refused even to root.
    const QString blocker = m_tmp.write(QStringLiteral("config/Pelmora"), "");
    const auto p = open();
    QStringList changes;
    QObject::connect(p.get(), &Preferences::changed, [&](const QString& key) { changes.append(key); });

    // The value is kept and announced although it cannot be written. The removal of a missing key
    // announces nothing, yet it tries to write too, hence two warnings in the log but one change.
    p->setString(QStringLiteral("appLanguage"), QStringLiteral("th"));
    p->remove(QStringLiteral("quickShortcut"));

    EXPECT_EQ(p->stringValue(QStringLiteral("appLanguage")), QStringLiteral("th"));
    EXPECT_EQ(changes, QStringList({QStringLiteral("appLanguage")}));
    EXPECT_EQ(loggedEvents(), QStringList({QStringLiteral("preferences/write_failed/warn"),
                                           QStringLiteral("preferences/write_failed/warn")}));
    // A failed write must not leave a temporary file behind: only the blocking file may be there,
    // hidden names included.
    EXPECT_EQ(
        QDir(m_tmp.file(QStringLiteral("config"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({QStringLiteral("Pelmora")}));

    // Once the folder can be made, the next write carries the earlier value too.
    ASSERT_TRUE(QFile::remove(blocker));
    // The file that appears now holds a key whose removal failed to be written earlier. The next
    // write has to make up for that removal as well as for the earlier value, so quickShortcut is
    // missing from the result.
    m_tmp.write(QStringLiteral("config/Pelmora/preferences.json"), R"({"quickShortcut": "Option + Space"})");
    p->setBool(QStringLiteral("showMenuBarIcon"), true);
    EXPECT_EQ(fileContent(), JSON(JSON::Object{{QStringLiteral("appLanguage"), JSON(QStringLiteral("th"))},
                                               {QStringLiteral("showMenuBarIcon"), JSON(true)}}));
}

TEST(PreferencesStandard, LivesInTheConfigFolderAndTestsCanReplaceIt)
{
    // Comes first so that the default path is worked out from the test's own configuration folder.
    pelmora::test::IsolatedEnvironment env;
    EXPECT_EQ(Preferences::defaultFilePath(), env.configHome() + QStringLiteral("/Pelmora/preferences.json"));

    pelmora::test::TempDir tmp;
    {
        Preferences mine(tmp.file(QStringLiteral("p.json")));
        Preferences::setStandard(&mine);
        EXPECT_EQ(&Preferences::standard(), &mine);
        // A null pointer takes the replacement back, and the default instance is handed out again.
        Preferences::setStandard(nullptr);
        EXPECT_NE(&Preferences::standard(), &mine);
        // Installed once more on purpose, so that it is still the standard one when the block ends
        // and destroys it.
        Preferences::setStandard(&mine);
    }
    // A replacement that goes away is no longer handed out.
    EXPECT_NE(Preferences::standard().filePath(), tmp.file(QStringLiteral("p.json")));
}

} // namespace
