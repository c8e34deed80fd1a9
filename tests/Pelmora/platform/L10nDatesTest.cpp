/*
 * Checks the date texts that L10n builds: day labels and numeric dates from day keys, and task
 * list dates from instants. The fixture points L10n at a temporary resource folder and private
 * preferences and then clears its cache, so that a test does not see tables or formatters left by
 * another. The tests pass the instant, the calendar and the language into each call, so the
 * expected texts do not follow the machine's clock or zone. The last test compares kept formatters
 * with newly made ones.
 */
#include "platform/L10n.h"
#include "platform/Preferences.h"

#include "TestEnvironment.h"
#include "model/TaskDates.h"

#include <gtest/gtest.h>

using namespace pelmora;
using veltrum::Calendar;
using veltrum::Instant;

namespace {

// The name must be one the system's time zone database holds, since QTimeZone makes an invalid
// zone from an unknown id.
Calendar zone(const char* name)
{
    return Calendar(QTimeZone(QByteArray(name)));
}

// The fields are wall-clock time in the calendar's own zone, so the same numbers name different
// instants in different calendars: 10:00 on 2 March 2026 in Berlin is 09:00 UTC.
Instant at(const Calendar& calendar, int year, int month, int day, int hour, int minute = 0)
{
    return calendar.date(year, month, day, hour, minute);
}

class L10nDatesTest : public ::testing::Test {
protected:
    // m_preferences takes its path from m_home, which works because m_home is declared, and so
    // built, before it.
    L10nDatesTest() : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
        m_env.set("PELMORA_RESOURCES", m_resources.path().toUtf8());
        // The bytes are UTF-8 for the words the Japanese cases expect. English gets no table here,
        // so its "Today" is the key itself.
        m_resources.write(QStringLiteral("ja.lproj/Localizable.strings"),
                          "\"Today\" = \"\xE4\xBB\x8A\xE6\x97\xA5\";\n\"Tomorrow\" = \"\xE6\x98\x8E\xE6\x97\xA5\";\n");
        Preferences::setStandard(&m_preferences);
        // Comes after the folder and the preferences are in place, so that the next lookup starts
        // from them.
        L10n::resetCache();
    }
    ~L10nDatesTest() override
    {
        // The standard preferences point at a member of this fixture, so they are taken back here,
        // before the members are destroyed.
        Preferences::setStandard(nullptr);
        L10n::resetCache();
    }

    const Calendar berlin = zone("Europe/Berlin");
    // Initialised from berlin, so it must stay declared after it.
    const Instant now = at(berlin, 2026, 3, 2, 10); // Monday 2 March 2026

    test::TempDir m_home;
    test::TempDir m_resources;
    test::ScopedEnv m_env;
    Preferences m_preferences;
};

// One row: a day key, a language, and the two texts expected when now is the fixture's instant in
// Berlin.
struct DayCase {
    const char* key;
    AppLanguage language;
    QString dayLabel;
    QString numericDate;
};

} // namespace

TEST_F(L10nDatesTest, DayLabelsAndNumericDatesInEachLanguage)
{
    using L = AppLanguage;
    // The year is shown when it differs from the year of now, earlier or later: 2026-12-25 gives
    // "12.25 Fri", but 2025-12-31 gives "2025.12.31 Wed". Yesterday, 2026-03-01, has no word of
    // its own and is written as a date. The last rows are refused for different reasons: no such
    // day, no zero padding, and an empty key.
    const DayCase cases[] = {
        {"2026-03-02", L::english, QStringLiteral("Today"), QStringLiteral("Today")},
        {"2026-03-03", L::english, QStringLiteral("Tomorrow"), QStringLiteral("Tomorrow")},
        {"2026-03-02", L::japanese, QStringLiteral("\u4ECA\u65E5"), QStringLiteral("\u4ECA\u65E5")},
        {"2026-03-03", L::japanese, QStringLiteral("\u660E\u65E5"), QStringLiteral("\u660E\u65E5")},
        {"2026-03-04", L::english, QStringLiteral("Wed 4 Mar"), QStringLiteral("3.4 Wed")},
        {"2026-12-25", L::english, QStringLiteral("Fri 25 Dec"), QStringLiteral("12.25 Fri")},
        {"2026-03-01", L::english, QStringLiteral("Sun 1 Mar"), QStringLiteral("3.1 Sun")},
        {"2027-01-05", L::english, QStringLiteral("Tue 5 Jan 2027"), QStringLiteral("2027.1.5 Tue")},
        {"2025-12-31", L::english, QStringLiteral("Wed 31 Dec 2025"), QStringLiteral("2025.12.31 Wed")},
        // Traditional Chinese shares the patterns but not the weekday names.
        {"2026-03-04", L::simplifiedChinese, QStringLiteral("3\u67084\u65E5 \u5468\u4E09"),
         QStringLiteral("3.4 \u5468\u4E09")},
        {"2026-03-04", L::traditionalChinese, QStringLiteral("3\u67084\u65E5 \u9031\u4E09"),
         QStringLiteral("3.4 \u9031\u4E09")},
        {"2027-03-04", L::simplifiedChinese, QStringLiteral("2027\u5E743\u67084\u65E5 \u5468\u56DB"),
         QStringLiteral("2027.3.4 \u5468\u56DB")},
        {"2026-03-04", L::japanese, QStringLiteral("3\u67084\u65E5(\u6C34)"), QStringLiteral("3.4 \u6C34")},
        {"2027-03-04", L::japanese, QStringLiteral("2027\u5E743\u67084\u65E5(\u6728)"),
         QStringLiteral("2027.3.4 \u6728")},
        // The other languages order the fields their own way.
        {"2026-03-04", L::spanish, QStringLiteral("mi\u00E9, 4 mar"), QStringLiteral("3.4 mi\u00E9")},
        {"2026-03-04", L::vietnamese, QStringLiteral("Th 4, 4 thg 3"), QStringLiteral("3.4 Th 4")},
        {"2026-03-04", L::indonesian, QStringLiteral("Rab, 4 Mar"), QStringLiteral("3.4 Rab")},
        {"2026-03-04", L::malay, QStringLiteral("Rab, 4 Mac"), QStringLiteral("3.4 Rab")},
        // Thai in Gregorian years (its own calendar would say 2570).
        {"2027-03-04", L::thai, QStringLiteral("\u0E1E\u0E24. 4 \u0E21\u0E35.\u0E04. 2027"),
         QStringLiteral("2027.3.4 \u0E1E\u0E24.")},
        // Not a day key: unchanged.
        {"2026-02-30", L::english, QStringLiteral("2026-02-30"), QStringLiteral("2026-02-30")},
        {"2026-3-4", L::japanese, QStringLiteral("2026-3-4"), QStringLiteral("2026-3-4")},
        {"", L::thai, QString(), QString()},
    };
    for (const DayCase& c : cases) {
        // Many rows share a key, so the language is needed as well to tell which one failed.
        SCOPED_TRACE(std::string(c.key) + " " + AppLanguageRaw::rawValue(c.language).toStdString());
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(L10n::dayLabel(key, now, berlin, c.language), c.dayLabel);
        EXPECT_EQ(L10n::numericDate(key, now, berlin, c.language), c.numericDate);
    }
}

// taskListDate is given no "now" to compare with, so the current day is written out like any other
// day.
TEST_F(L10nDatesTest, TaskListDatesShowTheFullWeekdayAndNeverToday)
{
    EXPECT_EQ(L10n::taskListDate(now, berlin, AppLanguage::english), QStringLiteral("3.2 Monday"));
    EXPECT_EQ(L10n::taskListDate(now, berlin, AppLanguage::japanese), QStringLiteral("3.2 \u6708\u66DC\u65E5"));
    EXPECT_EQ(L10n::taskListDate(now, berlin, AppLanguage::traditionalChinese),
              QStringLiteral("3.2 \u661F\u671F\u4E00"));
    // The year is left out even here, where it is not the fixture's 2026: 5 January 2027 gives
    // "1.5" and the Thai weekday.
    EXPECT_EQ(L10n::taskListDate(at(berlin, 2027, 1, 5, 0), berlin, AppLanguage::thai),
              QStringLiteral("1.5 \u0E27\u0E31\u0E19\u0E2D\u0E31\u0E07\u0E04\u0E32\u0E23"));
}

TEST_F(L10nDatesTest, DaysAreTakenInTheCalendarsZone)
{
    // 23:30 UTC on 2 March is already midday of 3 March in Auckland.
    const Instant late = Instant::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(23, 30), QTimeZone::utc()));
    const Calendar auckland = zone("Pacific/Auckland");
    // Here `late` is the "now" argument. The same key is today in Auckland and, below, tomorrow in
    // UTC, so the zone of the calendar alone decides the word.
    EXPECT_EQ(L10n::dayLabel(QStringLiteral("2026-03-03"), late, auckland, AppLanguage::english),
              QStringLiteral("Today"));
    EXPECT_EQ(L10n::dayLabel(QStringLiteral("2026-03-04"), late, auckland, AppLanguage::english),
              QStringLiteral("Tomorrow"));
    EXPECT_EQ(L10n::dayLabel(QStringLiteral("2026-03-03"), late, Calendar::utc(), AppLanguage::english),
              QStringLiteral("Tomorrow"));
    EXPECT_EQ(L10n::taskListDate(late, auckland, AppLanguage::english), QStringLiteral("3.3 Tuesday"));
    EXPECT_EQ(L10n::taskListDate(late, Calendar::utc(), AppLanguage::english), QStringLiteral("3.2 Monday"));
    // The same instant through kept formatters of two zones, back and forth.
    for (int i = 0; i < 2; ++i) {
        // The instant is 00:30 on 3 March in Berlin and 18:30 on 2 March in New York. The second
        // pass asks again after both zones have been used, so a formatter kept under the wrong
        // zone would show the other day.
        EXPECT_EQ(L10n::taskListDate(late, berlin, AppLanguage::english), QStringLiteral("3.3 Tuesday"));
        EXPECT_EQ(L10n::taskListDate(late, zone("America/New_York"), AppLanguage::english),
                  QStringLiteral("3.2 Monday"));
    }
    // A zone known to Qt only by its offset.
    const Calendar fixed{QTimeZone(-11 * 3600)};
    // Eleven hours behind UTC the instant is 12:30 on 2 March.
    EXPECT_EQ(L10n::taskListDate(late, fixed, AppLanguage::english), QStringLiteral("3.2 Monday"));
    // A day key names a calendar day, so the offset must not move it to the 9th or the 11th.
    EXPECT_EQ(L10n::numericDate(QStringLiteral("2026-03-10"), late, fixed, AppLanguage::english),
              QStringLiteral("3.10 Tue"));
}

TEST_F(L10nDatesTest, DaysAcrossClockChanges)
{
    struct Case {
        const char* zone;
        int year, month, day; // the day of the change
        QString numeric;
        QString full;
    };
    // On these days the clocks go forward or back, so the day lasts 23 or 25 hours and adding 24
    // hours to its start does not reach the start of the next one.
    const Case cases[] = {
        {"Europe/Berlin", 2026, 3, 29, QStringLiteral("3.29 Sun"), QStringLiteral("3.29 Sunday")},
        {"Europe/Berlin", 2026, 10, 25, QStringLiteral("10.25 Sun"), QStringLiteral("10.25 Sunday")},
        {"Pacific/Auckland", 2026, 4, 5, QStringLiteral("4.5 Sun"), QStringLiteral("4.5 Sunday")},
        // Midnight does not exist there that day: the day starts at 01:00.
        {"America/Havana", 2026, 3, 8, QStringLiteral("3.8 Sun"), QStringLiteral("3.8 Sunday")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const Calendar calendar = zone(c.zone);
        // Month and day are padded to two digits, 8 March becoming "2026-03-08", because an
        // unpadded text is not taken as a day key.
        const QString key = QStringLiteral("%1-%2-%3")
                                .arg(c.year)
                                .arg(c.month, 2, 10, QLatin1Char('0'))
                                .arg(c.day, 2, 10, QLatin1Char('0'));
        // Noon five days earlier is far enough away that the result is a date and not "Today" or
        // "Tomorrow".
        const Instant before = at(calendar, c.year, c.month, c.day - 5, 12);
        EXPECT_EQ(L10n::numericDate(key, before, calendar, AppLanguage::english), c.numeric);
        const std::optional<Instant> start = veltrum::TaskDates::date(key, calendar);
        // Stops the test when the key gives no date, because the value is dereferenced next.
        ASSERT_TRUE(start);
        // The first instant of the day is the sensitive one: a start that came out an hour early
        // would print the Saturday before.
        EXPECT_EQ(L10n::taskListDate(*start, calendar, AppLanguage::english), c.full);
        // The last minute of that day is still that day.
        EXPECT_EQ(L10n::taskListDate(at(calendar, c.year, c.month, c.day, 23, 59), calendar, AppLanguage::english),
                  c.full);
    }
}

TEST_F(L10nDatesTest, KeptFormattersGiveWhatNewOnesGive)
{
    const Calendar zones[] = {berlin, zone("Pacific/Auckland"), zone("Asia/Bangkok"), Calendar::utc()};
    // 23:30 in Berlin in summer is 21:30 UTC, still 1 July, but already 2 July in Auckland and
    // Bangkok. The zones therefore disagree about the day, and a mix-up between their formatters
    // shows in the text.
    const Instant instant = at(berlin, 2027, 7, 1, 23, 30);
    // Collects three texts for each pair of zone and language, always in the same order, since the
    // lists are compared position by position.
    auto all = [&] {
        QStringList out;
        for (const Calendar& calendar : zones) {
            for (AppLanguage language : AppLanguageRaw::allCases()) {
                // Both keys lie in another year than the instant they are compared with, so these
                // two calls use the patterns with a year, and taskListDate below the one without.
                out.append(L10n::dayLabel(QStringLiteral("2026-07-01"), instant, calendar, language));
                out.append(L10n::numericDate(QStringLiteral("2027-07-02"), now, calendar, language));
                out.append(L10n::taskListDate(instant, calendar, language));
            }
        }
        return out;
    };
    const QStringList first = all();
    L10n::resetCache();
    QStringList fresh;
    // Everything made anew for each call, as if nothing were kept.
    for (const Calendar& calendar : zones) {
        for (AppLanguage language : AppLanguageRaw::allCases()) {
            // Cleared before each single call, so that even the three calls of one language cannot
            // share a formatter. The order of the calls must match that in all().
            L10n::resetCache();
            fresh.append(L10n::dayLabel(QStringLiteral("2026-07-01"), instant, calendar, language));
            L10n::resetCache();
            fresh.append(L10n::numericDate(QStringLiteral("2027-07-02"), now, calendar, language));
            L10n::resetCache();
            fresh.append(L10n::taskListDate(instant, calendar, language));
        }
    }
    EXPECT_EQ(first, fresh);
    // Runs once more after the repeated clearing, to show that the cache fills again with the same
    // results.
    EXPECT_EQ(all(), fresh);
}
