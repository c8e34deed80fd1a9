/*
 * Checks how one typed line becomes a task: title, day, time, reminder, project, priority and
 * warnings. Most of it is a table whose rows give the line, the current time, the projects and the
 * time zone, and a single parameterised test parses each row and compares the whole result at
 * once. Rows are written as plain text and turned into instants and identifiers by small helpers,
 * which number the projects the same way on both sides of the comparison. Two separate tests cover
 * the exact bytes of the warning quotes and the influence of the zone on the day.
 */
#include "model/QuickParser.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <cctype>
#include <ostream>
#include <string>

namespace veltrum {

// Readable failures: the whole record, instants as UTC text.
void PrintTo(const QuickParseResult& r, std::ostream* os)
{
    // Indexed by the enumerator's number without a range check, so the names must stay in the
    // order of Priority and grow with it.
    static const char* const priorityNames[] = {"low", "medium", "high"};
    // A present value is printed in quotes, which tells an empty string apart from none.
    const auto text = [](const std::optional<QString>& v) {
        return v ? "\"" + v->toStdString() + "\"" : std::string("none");
    };
    *os << "{title \"" << r.title.toStdString() << "\", due " << text(r.due) << ", dueTime " << text(r.dueTime)
        << ", remindAt "
        << (r.remindAt ? r.remindAt->toDateTime().toString(Qt::ISODate).toStdString() : std::string("none"))
        << ", project " << (r.projectId ? r.projectId->upper().toStdString() : std::string("none")) << ", priority "
        << (r.priority ? std::string(priorityNames[int(*r.priority)]) : std::string("none")) << ", warnings [";
    for (const QString& w : r.warnings)
        *os << "\"" << w.toStdString() << "\" ";
    *os << "]}";
}

namespace {

Uuid projectId(int n)
{
    // Pads the number to twelve decimal digits for the last group: 2 becomes 000000000002.
    return *Uuid::parse(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Projects get identifiers 1, 2, … in list order.
QList<Project> projectsNamed(const QStringList& names)
{
    QList<Project> projects;
    // The identifier is the list position plus one, matching Expected::project. Two projects with
    // equal names therefore still have different identifiers, which the ambiguity rows rely on.
    for (qsizetype i = 0; i < names.size(); ++i)
        projects.append(Project{projectId(int(i + 1)), names[i], Project::palette().value(0), qint64(i)});
    return projects;
}

Instant at(const QString& isoWithOffset)
{
    // The offset in the text fixes the instant, so the result does not depend on the time zone of
    // the machine running the test.
    const QDateTime dt = QDateTime::fromString(isoWithOffset, Qt::ISODate);
    EXPECT_TRUE(dt.isValid()) << isoWithOffset.toStdString();
    return Instant::fromDateTime(dt);
}

// Rows fill these fields by position, so their order is part of the table's format and a new field
// belongs at the end. An empty pair of braces stands for no value, and trailing fields may be left
// out.
struct Expected {
    // The words that no rule used, in their original order and joined by single blanks. A word
    // that looks special but is refused stays here, such as 13pm or a second day word.
    QString title = {};
    // Counted in the zone's calendar. From Friday 2026-03-06, the word friday means 2026-03-13 and
    // never the same day, and next week means the coming Monday, 2026-03-09. On Sunday 2026-03-01,
    // next week is already the following day.
    std::optional<QString> due = {};
    // Always in 24-hour form: 9 pm gives 21:00, 12am gives 00:00 and 12pm gives 12:00. It is kept
    // even when no reminder can be set, so a row may have a due time, no remindAt and a warning.
    std::optional<QString> dueTime = {};
    // The offset decides which pass of a repeated hour is meant. On 2026-11-01, 01:30 with -04:00
    // is the first pass and with -05:00 the second, one hour later. The parser is expected to pick
    // the first pass still ahead of the current time.
    std::optional<QString> remindAt = {}; // ISO-8601 with the zone's offset
    // Names match as a whole, ignoring case and blanks, so #myproject finds My Project but #my
    // does not. Two matches count as none and give a warning.
    std::optional<int> project = {};      // 1-based position in the case's project list
    // Only the first valid priority word counts. An unknown one such as !med does not use up the
    // slot, so a later !baja still sets low.
    std::optional<Priority> priority = {};
    // The order matters: the project warning comes before the reminder warning.
    QStringList warnings = {};
};

struct Case {
    const char* name;
    QString line;
    QString now; // ISO-8601 with the zone's offset
    Expected expected;
    // Used when a row ends after its expected result. A row that needs another zone has to name
    // its projects first, which is why the São Paulo rows pass an empty list.
    QStringList projects = {QStringLiteral("Work"), QStringLiteral("Personal"), QStringLiteral("Home")};
    QByteArray zone = "America/New_York";
};

// Expected only where the line names a day. Without one, a passed time moves to the next day: 8am
// typed at 10:00 on Friday means Saturday 08:00 and gives no warning.
const QString passed = QStringLiteral("Reminder time has passed.");
// Expected when clocks jump over the time on a named day, as with today 2:30am on 2026-03-08 in
// New York. With no day in the line, the parser goes on to 2026-03-09, where 02:30 exists.
const QString gap = QStringLiteral("Reminder time does not exist in this time zone.");

// 2026-03-06 is a Friday. New York sets its clocks forward over 02:00–03:00 on Sunday 2026-03-08 and back
// over 01:00–02:00 on Sunday 2026-11-01. São Paulo skipped midnight on 2018-11-04 and repeated
// 23:00–24:00 of 2018-02-17.
const QString friday10 = QStringLiteral("2026-03-06T10:00:00-05:00");

// Built once on the first call and returned by reference.
const QList<Case>& cases()
{
    // Each row reads: name, line, current time, expected result, then projects and zone if they
    // differ from the defaults. The expected offset has to suit the date and not the current time:
    // friday 0:00 typed on 2026-03-06 at -05:00 expects 2026-03-13 at -04:00, because New York
    // changes its clocks in between. In the clock-change rows the current time is chosen to fall
    // before, between or after the two passes of the repeated hour, so altering it can change
    // which rule is tested.
    static const QList<Case> table = {
        // The placeholder and the order of parts.
        {"placeholder",
         "dentist tomorrow 9am #Personal !high",
         friday10,
         {"dentist", "2026-03-07", "09:00", "2026-03-07T09:00:00-05:00", 2, Priority::high, {}}},
        {"time passed today lands tomorrow",
         "call mom 8am",
         friday10,
         {"call mom", "2026-03-07", "08:00", "2026-03-07T08:00:00-05:00", {}, {}, {}}},
        {"time ahead today stays today",
         "call mom 8am",
         "2026-03-06T07:00:00-05:00",
         {"call mom", "2026-03-06", "08:00", "2026-03-06T08:00:00-05:00", {}, {}, {}}},
        {"named day with passed time warns",
         "call mom today 8am",
         friday10,
         {"call mom", "2026-03-06", "08:00", {}, {}, {}, {passed}}},
        {"time then day",
         "9am today",
         "2026-03-06T08:00:00-05:00",
         {"", "2026-03-06", "09:00", "2026-03-06T09:00:00-05:00", {}, {}, {}}},
        {"day then time",
         "today 9am",
         "2026-03-06T08:00:00-05:00",
         {"", "2026-03-06", "09:00", "2026-03-06T09:00:00-05:00", {}, {}, {}}},
        {"day alone sets no time", "dentist friday", friday10, {"dentist", "2026-03-13"}},

        // Second words of a kind are title words.
        {"second day word", "today tomorrow", friday10, {"tomorrow", "2026-03-06"}},
        {"second time",
         "9am 10am",
         "2026-03-06T08:00:00-05:00",
         {"10am", "2026-03-06", "09:00", "2026-03-06T09:00:00-05:00", {}, {}, {}}},
        {"second priority", "!high !low", friday10, {"!low", {}, {}, {}, {}, Priority::high, {}}},

        // Day words.
        {"next week on a Monday", "next week", "2026-03-02T10:00:00-05:00", {"", "2026-03-09"}},
        {"next week on a Sunday", "NEXT Week", "2026-03-01T10:00:00-05:00", {"", "2026-03-02"}},
        {"next week on a Saturday", "下周", "2026-03-07T10:00:00-05:00", {"", "2026-03-09"}},
        {"proxima semana", "proxima semana", "2026-03-02T10:00:00-05:00", {"", "2026-03-09"}},
        {"próxima semana", "Próxima SEMANA", friday10, {"", "2026-03-09"}},
        {"próxima decomposed", "pro\u0301xima semana", friday10, {"", "2026-03-09"}},
        {"Japanese next week", "来週 会議", friday10, {"会議", "2026-03-09"}},
        {"next alone", "next", friday10, {"next"}},
        {"next without week", "next month", friday10, {"next month"}},
        {"next pairs only with week", "next semana", friday10, {"next semana"}},
        {"próxima pairs only with semana", "próxima week", friday10, {"próxima week"}},
        {"weekday on that weekday is a week later", "friday", friday10, {"", "2026-03-13"}},
        {"weekday tomorrow", "Saturday", friday10, {"", "2026-03-07"}},
        {"hoy", "hoy", friday10, {"", "2026-03-06"}},
        {"mañana", "MAÑANA", friday10, {"", "2026-03-07"}},
        {"mañana decomposed", "man\u0303ana", friday10, {"", "2026-03-07"}},
        {"manana", "manana", friday10, {"", "2026-03-07"}},
        {"miércoles", "miércoles", friday10, {"", "2026-03-11"}},
        {"miercoles needs its accent", "miercoles sabado", friday10, {"miercoles sabado"}},
        {"no abbreviations", "mon tue", friday10, {"mon tue"}},
        {"Chinese weekdays", "星期一 週二", friday10, {"週二", "2026-03-09"}},
        {"Japanese weekday", "日曜日", friday10, {"", "2026-03-08"}},
        {"day word run together is no day word", "明天开会", friday10, {"明天开会"}},

        // Token splitting on every White_Space character.
        {"ideographic space",
         "明天\u30009am",
         friday10,
         {"", "2026-03-07", "09:00", "2026-03-07T09:00:00-05:00", {}, {}, {}}},
        {"line separator and tabs", "\tdentist\u2028tomorrow\u00A0 x ", friday10, {"dentist x", "2026-03-07"}},

        // Times.
        {"time across two tokens",
         "9 pm",
         friday10,
         {"", "2026-03-06", "21:00", "2026-03-06T21:00:00-05:00", {}, {}, {}}},
        {"upper-case meridiem",
         "9:30 PM",
         friday10,
         {"", "2026-03-06", "21:30", "2026-03-06T21:30:00-05:00", {}, {}, {}}},
        {"13 pm is no time", "13 pm", friday10, {"13 pm"}},
        {"meridiem already given",
         "9am pm",
         friday10,
         {"pm", "2026-03-07", "09:00", "2026-03-07T09:00:00-05:00", {}, {}, {}}},
        {"12pm is noon", "12pm", friday10, {"", "2026-03-06", "12:00", "2026-03-06T12:00:00-05:00", {}, {}, {}}},
        {"leading zero",
         "09am",
         "2026-03-06T08:00:00-05:00",
         {"", "2026-03-06", "09:00", "2026-03-06T09:00:00-05:00", {}, {}, {}}},
        {"24-hour time", "23:59", friday10, {"", "2026-03-06", "23:59", "2026-03-06T23:59:00-05:00", {}, {}, {}}},
        {"not times", "9 24:00 7:5 13pm 9:60 ９am", friday10, {"9 24:00 7:5 13pm 9:60 ９am"}},

        // Midnight, named day or not, and a day that has none.
        {"12am with no day is tomorrow's midnight",
         "12am",
         friday10,
         {"", "2026-03-07", "00:00", "2026-03-07T00:00:00-05:00", {}, {}, {}}},
        {"tomorrow at midnight",
         "tomorrow 12am",
         friday10,
         {"", "2026-03-07", "00:00", "2026-03-07T00:00:00-05:00", {}, {}, {}}},
        {"weekday at midnight",
         "friday 0:00",
         friday10,
         {"", "2026-03-13", "00:00", "2026-03-13T00:00:00-04:00", {}, {}, {}}},
        {"today's midnight has passed", "today 0:00", friday10, {"", "2026-03-06", "00:00", {}, {}, {}, {passed}}},
        {"skipped midnight",
         "tomorrow 0:00",
         "2018-11-03T20:00:00-03:00",
         {"", "2018-11-04", "00:00", {}, {}, {}, {gap}},
         {},
         "America/Sao_Paulo"},
        {"first hour of a day without midnight",
         "tomorrow 1:00",
         "2018-11-03T20:00:00-03:00",
         {"", "2018-11-04", "01:00", "2018-11-04T01:00:00-02:00", {}, {}, {}},
         {},
         "America/Sao_Paulo"},

        // Clocks set forward over the time.
        {"time in the gap of a named day",
         "today 2:30am",
         "2026-03-08T00:30:00-05:00",
         {"", "2026-03-08", "02:30", {}, {}, {}, {gap}}},
        {"time in the gap with no day moves to the next day",
         "2:30am",
         "2026-03-08T00:30:00-05:00",
         {"", "2026-03-09", "02:30", "2026-03-09T02:30:00-04:00", {}, {}, {}}},
        {"time after the gap",
         "today 3:30am",
         "2026-03-08T00:30:00-05:00",
         {"", "2026-03-08", "03:30", "2026-03-08T03:30:00-04:00", {}, {}, {}}},

        // Clocks set back over the time.
        {"before the first pass takes the first",
         "today 1:30am",
         "2026-11-01T01:00:00-04:00",
         {"", "2026-11-01", "01:30", "2026-11-01T01:30:00-04:00", {}, {}, {}}},
        {"between the passes takes the second",
         "today 1:30am",
         "2026-11-01T01:45:00-04:00",
         {"", "2026-11-01", "01:30", "2026-11-01T01:30:00-05:00", {}, {}, {}}},
        {"after both passes has passed",
         "today 1:30am",
         "2026-11-01T01:45:00-05:00",
         {"", "2026-11-01", "01:30", {}, {}, {}, {passed}}},
        {"no day between the passes takes the second",
         "1:30am",
         "2026-11-01T01:45:00-04:00",
         {"", "2026-11-01", "01:30", "2026-11-01T01:30:00-05:00", {}, {}, {}}},
        {"no day after both passes is tomorrow",
         "1:30",
         "2026-11-01T01:45:00-05:00",
         {"", "2026-11-02", "01:30", "2026-11-02T01:30:00-05:00", {}, {}, {}}},
        {"repeated hour before midnight",
         "today 23:30",
         "2018-02-17T23:45:00-02:00",
         {"", "2018-02-17", "23:30", "2018-02-17T23:30:00-03:00", {}, {}, {}},
         {},
         "America/Sao_Paulo"},

        // Projects.
        {"project name without blanks",
         "review #myproject",
         friday10,
         {"review", {}, {}, {}, 1, {}, {}},
         {"My Project"}},
        {"no prefix matching",
         "review #my",
         friday10,
         {"review #my", {}, {}, {}, {}, {}, {"No project \u201C#my\u201D."}},
         {"My Project"}},
        {"ambiguous project",
         "#Work",
         friday10,
         {"#Work", {}, {}, {}, {}, {}, {"Multiple projects match \u201C#Work\u201D."}},
         {"Work", "work"}},
        {"ambiguous across blanks",
         "#ab",
         friday10,
         {"#ab", {}, {}, {}, {}, {}, {"Multiple projects match \u201C#ab\u201D."}},
         {"a b", "A\u3000B", "abc"}},
        {"project name compared composed", "#cafe\u0301", friday10, {"", {}, {}, {}, 1, {}, {}}, {"Café"}},
        {"malformed project tokens", "#a#b #x! #", friday10, {"#a#b #x! #"}},
        {"only the first project token is tried",
         "#nope #Home",
         friday10,
         {"#nope #Home", {}, {}, {}, {}, {}, {"No project \u201C#nope\u201D."}}},
        {"later project tokens are title words", "#Work #Home", friday10, {"#Home", {}, {}, {}, 1, {}, {}}},
        {"hash with a combining mark is no project token", "#\u0301x", friday10, {"#\u0301x"}},
        {"project and reminder warnings in order",
         "#Nope today 8am",
         friday10,
         {"#Nope", "2026-03-06", "08:00", {}, {}, {}, {"No project \u201C#Nope\u201D.", passed}}},

        // Priorities.
        {"Spanish and Chinese priorities", "!ALTA", friday10, {"", {}, {}, {}, {}, Priority::high, {}}},
        {"Chinese priority", "!中", friday10, {"", {}, {}, {}, {}, Priority::medium, {}}},
        {"unknown priority leaves it open",
         "! !med !hi !1 !baja",
         friday10,
         {"! !med !hi !1", {}, {}, {}, {}, Priority::low, {}}},

        // Nothing to parse.
        {"empty line", "", friday10, {}},
        {"blank line", " \u3000\n\t ", friday10, {}},
    };
    return table;
}

// GoogleTest finds this overload through the namespace of Case and uses it to describe the
// parameter of a failing row.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << "\"" << c.line.toStdString() << "\" at " << c.now.toStdString() << " in " << c.zone.toStdString();
}

// Turns the row's text into the parser's own result type, so that one comparison covers every
// field. A field left empty in the row is therefore checked as absent and not skipped.
QuickParseResult expectedResult(const Case& c)
{
    const Expected& e = c.expected;
    QuickParseResult r;
    r.title = e.title;
    r.due = e.due;
    r.dueTime = e.dueTime;
    // Compared as an instant: the offset written in the row matters only for the point in time it
    // yields.
    if (e.remindAt)
        r.remindAt = at(*e.remindAt);
    if (e.project)
        r.projectId = projectId(*e.project);
    r.priority = e.priority;
    r.warnings = e.warnings;
    return r;
}

class QuickParserTable : public testing::TestWithParam<Case> {};

TEST_P(QuickParserTable, ParsesLine)
{
    const Case& c = GetParam();
    const QTimeZone zone(c.zone);
    // A machine without data for this zone would give an invalid QTimeZone; the row stops here
    // instead of reporting misleading dates.
    ASSERT_TRUE(zone.isValid()) << c.zone.toStdString();
    const Calendar calendar(zone);
    // The current time is passed in and not read from the system, so a row gives the same result
    // on any day.
    const QuickParseResult actual = QuickParser::parse(c.line, projectsNamed(c.projects), at(c.now), calendar);
    EXPECT_EQ(actual, expectedResult(c));
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique. Other bytes become underscores, and the row's index in front separates names that end up
// equal: the first row is 0_placeholder. Inserting a row shifts the names of those after it.
INSTANTIATE_TEST_SUITE_P(Lines, QuickParserTable, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             // Works on bytes, so the ñ in mañana, two bytes in UTF-8, becomes two
                             // underscores. The cast is needed because isalnum is undefined for
                             // negative values, which such bytes have where char is signed.
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return std::to_string(info.index) + "_" + name;
                         });

TEST(QuickParser, WarningQuotesAreTypographic)
{
    const QuickParseResult r =
        QuickParser::parse(QStringLiteral("#x"), {}, at(friday10), Calendar(QTimeZone("America/New_York")));
    // Must stop the test on failure, as front() may not be called on an empty list.
    ASSERT_EQ(r.warnings.size(), 1);
    // The quotes are spelled out as UTF-8 bytes, so straight quotes in the message fail here and
    // the check does not depend on how the source file is encoded.
    EXPECT_EQ(r.warnings.front().toUtf8(), QByteArray("No project \xE2\x80\x9C#x\xE2\x80\x9D."));
}

TEST(QuickParser, SameDayKeyDependsOnZone)
{
    // 23:30 in New York is already the next day in Tokyo.
    const Instant now = at(QStringLiteral("2026-03-06T23:30:00-05:00"));
    // Both calls get the same instant and differ only in their calendar. 23:30 at -05:00 is 04:30
    // UTC on the 7th, which is 13:30 on that day in Tokyo, so the word today must give two
    // different dates.
    const auto ny = QuickParser::parse(QStringLiteral("today"), {}, now, Calendar(QTimeZone("America/New_York")));
    const auto tokyo = QuickParser::parse(QStringLiteral("today"), {}, now, Calendar(QTimeZone("Asia/Tokyo")));
    EXPECT_EQ(ny.due, QStringLiteral("2026-03-06"));
    EXPECT_EQ(tokyo.due, QStringLiteral("2026-03-07"));
}

} // namespace
} // namespace veltrum
