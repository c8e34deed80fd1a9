/*
 * Turns one typed line into a proposed title, due day, time, reminder, project and priority. The
 * line is split on white space and normalised, then one left-to-right pass offers each token to
 * the day, time, project and priority readers in that order. Each of these is filled at most once,
 * and tokens that are not taken form the title. The reminder is worked out after the pass, because
 * the day and the time may be typed in either order and a time without a day has to find its own.
 */
#include "model/QuickParser.h"

#include "model/TaskDates.h"
#include "model/TaskLists.h"
#include "support/Text.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace veltrum {

namespace {

// A token keeps its typed form for the title and the warnings; every comparison uses `word`: lower case,
// then canonically composed, so a decomposed "mañana" still matches.
struct Token {
    QString typed;
    QString word;
};

// A time on the 24-hour clock, with the number of tokens it took up: 2 when "3 pm" is typed as two
// words, otherwise 1.
struct ClockTime {
    int hour = 0;
    int minute = 0;
    qsizetype tokensUsed = 1;
};

const QHash<QString, int>& dayWords()
{
    // Offsets for today/tomorrow words; weekday words map to 100 + d (Sunday = 1 … Saturday = 7).
    static const QHash<QString, int> words = [] {
        QHash<QString, int> table;
        for (const char16_t* w : {u"today", u"今天", u"今日", u"hoy"})
            table.insert(QString::fromUtf16(w), 0);
        for (const char16_t* w : {u"tomorrow", u"明天", u"明日", u"ma\u00F1ana", u"manana"})
            table.insert(QString::fromUtf16(w), 1);
        const char16_t* weekdays[7][6] = {
            {u"sunday", u"周日", u"週日", u"星期日", u"日曜日", u"domingo"},
            {u"monday", u"周一", u"週一", u"星期一", u"月曜日", u"lunes"},
            {u"tuesday", u"周二", u"週二", u"星期二", u"火曜日", u"martes"},
            {u"wednesday", u"周三", u"週三", u"星期三", u"水曜日", u"mi\u00E9rcoles"},
            {u"thursday", u"周四", u"週四", u"星期四", u"木曜日", u"jueves"},
            {u"friday", u"周五", u"週五", u"星期五", u"金曜日", u"viernes"},
            {u"saturday", u"周六", u"週六", u"星期六", u"土曜日", u"s\u00E1bado"},
        };
        // Row 0 is Sunday, so d + 1 is the weekday number and "monday" is stored as 102. The keys
        // are composed the same way as Token::word, or accented names could miss.
        for (int d = 0; d < 7; ++d)
            for (const char16_t* w : weekdays[d])
                table.insert(Text::nfc(QString::fromUtf16(w)), 100 + d + 1);
        return table;
    }();
    return words;
}

bool isNextWeekWord(const QString& word)
{
    return word == u"下周" || word == u"下週" || word == u"来週";
}

bool isNextWord(const QString& word)
{
    return word == u"next" || word == u"pr\u00F3xima" || word == u"proxima";
}

// "next" pairs only with "week", "próxima"/"proxima" only with "semana".
bool completesNextWeek(const QString& first, const QString& second)
{
    return first == u"next" ? second == u"week" : second == u"semana";
}

std::optional<int> dayOffset(const QString& word, Instant now, const Calendar& calendar)
{
    const auto& words = dayWords();
    const auto found = words.constFind(word);
    if (found == words.constEnd())
        return std::nullopt;
    // Small values are day offsets already; the gap up to 100 is what tells them from weekdays.
    if (*found < 100)
        return *found;
    // A weekday always names a day 1 to 7 days ahead, never today.
    const int days = (*found - 100 - calendar.weekday(now) + 7) % 7;
    // Example: on a Friday (6), "wednesday" is stored as 104 and gives (104 - 100 - 6 + 7) % 7 = 5
    // days. Typing "friday" that day gives 0, which becomes 7. Adding 7 keeps the dividend from
    // going negative.
    return days == 0 ? 7 : days;
}

bool startsWithAsciiDigit(const QString& word)
{
    return !word.isEmpty() && word.front() >= u'0' && word.front() <= u'9';
}

std::optional<ClockTime> parseTime(const QList<Token>& tokens, qsizetype index)
{
    // Anchoring makes the whole word match, so "3pmx" is no time. The groups are the hour, the
    // optional minute and am or pm.
    static const QRegularExpression twelveHour(
        QRegularExpression::anchoredPattern(QStringLiteral("(0?[1-9]|1[0-2])(?::([0-5][0-9]))?(am|pm)")));
    static const QRegularExpression twentyFourHour(
        QRegularExpression::anchoredPattern(QStringLiteral("([01]?[0-9]|2[0-3]):([0-5][0-9])")));

    const QString& candidate = tokens[index].word;
    // Both forms start with an ASCII digit; skipping other words keeps parsing cheap while typing.
    if (!startsWithAsciiDigit(candidate))
        return std::nullopt;

    const auto fromTwelveHour = [](const QRegularExpressionMatch& match, qsizetype used) {
        // The remainder turns hour 12 into 0 before the afternoon is added: 12am is 0, 12pm is 12
        // and 3pm is 15.
        const int hour = match.capturedView(1).toInt() % 12 + (match.capturedView(3) == u"pm" ? 12 : 0);
        const int minute = match.hasCaptured(2) ? match.capturedView(2).toInt() : 0;
        return ClockTime{hour, minute, used};
    };

    // The pair is tried before the single word. For "3:30 pm" the first word alone would match the
    // 24-hour form, giving 03:30 and leaving "pm" in the title. If the joined text is no time, as
    // with "15:00 pm", the first word is still tried alone.
    if (index + 1 < tokens.size()) {
        const QString& next = tokens[index + 1].word;
        if (next == u"am" || next == u"pm") {
            const auto match = twelveHour.match(candidate + next);
            if (match.hasMatch())
                return fromTwelveHour(match, 2);
        }
    }
    if (const auto match = twelveHour.match(candidate); match.hasMatch())
        return fromTwelveHour(match, 1);
    if (const auto match = twentyFourHour.match(candidate); match.hasMatch())
        return ClockTime{match.capturedView(1).toInt(), match.capturedView(2).toInt(), 1};
    // A bare number such as "3" ends up here, because the first form needs am or pm and the second
    // needs minutes.
    return std::nullopt;
}

std::optional<Priority> priorityValue(const QString& word)
{
    static const QHash<QString, Priority> words = {
        {QStringLiteral("low"), Priority::low},       {QStringLiteral("baja"), Priority::low},
        {QStringLiteral("bajo"), Priority::low},      {QString::fromUtf16(u"低"), Priority::low},
        {QStringLiteral("medium"), Priority::medium}, {QStringLiteral("media"), Priority::medium},
        {QStringLiteral("medio"), Priority::medium},  {QString::fromUtf16(u"中"), Priority::medium},
        {QStringLiteral("high"), Priority::high},     {QStringLiteral("alta"), Priority::high},
        {QStringLiteral("alto"), Priority::high},     {QString::fromUtf16(u"高"), Priority::high},
    };
    // The lookup is exact and relies on the caller passing text already lowered and composed, as
    // Token::word is.
    const auto found = words.constFind(word);
    return found == words.constEnd() ? std::nullopt : std::optional<Priority>(*found);
}

// The user-perceived characters (grapheme clusters) of a word: "#" followed by a combining mark is one
// character that is not "#".
QList<QStringView> characters(const QString& word)
{
    QList<QStringView> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    qsizetype start = 0;
    while (start < word.size()) {
        qsizetype end = finder.toNextBoundary();
        // toNextBoundary() returns -1 when there is no further boundary. Taking the rest of the
        // word then keeps the loop moving forward.
        if (end <= start)
            end = word.size();
        result.append(QStringView(word).mid(start, end - start));
        start = end;
    }
    return result;
}

// The word without its first character when that character is exactly `sigil`.
std::optional<QStringView> afterSigil(const QString& word, QChar sigil, QList<QStringView>* chars = nullptr)
{
    // Comparing the first unit is cheap and rules out ordinary words before the split into
    // characters.
    if (word.isEmpty() || word.front() != sigil)
        return std::nullopt;
    QList<QStringView> list = characters(word);
    if (list.front() != QStringView(&sigil, 1))
        return std::nullopt;
    // The remainder and the characters are views into the word, so the word must outlive them. The
    // remainder is cut before the list is moved out, while its front can still be read.
    const QStringView rest = QStringView(word).mid(list.front().size());
    if (chars)
        *chars = std::move(list);
    return rest;
}

QString projectKey(const QString& name)
{
    // Every White_Space character lies in the BMP, so looking at single UTF-16 units is enough.
    QString squeezed;
    squeezed.reserve(name.size());
    // A typed token cannot hold white space, so the name drops its own: "Home Office" becomes
    // "homeoffice" and is found by "#HomeOffice". Lowering and composing follow the same steps as
    // in tokenize().
    for (const QChar unit : name) {
        if (!Text::isWhiteSpace(unit.unicode()))
            squeezed.append(unit);
    }
    return Text::nfc(Text::lowerLocaleFree(squeezed));
}

bool readsExactly(Instant instant, int hour, int minute, const Calendar& calendar)
{
    const DateComponents c = calendar.components(instant);
    return c.hour == hour && c.minute == minute && c.second == 0;
}

// The instants of the given day whose wall clock reads hour:minute:00, ascending: none when the clocks jump
// over that reading, two when they are set back over it. The day's own start counts, so midnight matches.
QList<Instant> matchingTimes(Instant day, int hour, int minute, const Calendar& calendar)
{
    const DateComponents c = calendar.components(day);
    QList<Instant> found;
    for (const Instant candidate : calendar.instants(c.year, c.month, c.day, hour, minute, 0)) {
        // A candidate counts only if the calendar reads it back as the same day and the exact
        // time, so a reading that the clocks skip yields nothing.
        if (calendar.isSameDay(candidate, day) && readsExactly(candidate, hour, minute, calendar))
            found.append(candidate);
    }
    // std::unique() drops adjacent duplicates only, so sorting has to come first; the ascending
    // order also serves parse(), which takes the first time after now.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// The earliest instant strictly after `now` reading hour:minute:00, either pass of a repeated reading
// counting; days on which the reading does not exist are passed over.
std::optional<Instant> nextReading(Instant now, int hour, int minute, const Calendar& calendar)
{
    std::optional<Instant> earliest;
    // Both passes are asked for because, once the first pass of a repeated reading is over, the
    // second can still come sooner than the next day's reading.
    for (const auto repeated : {Calendar::RepeatedTime::first, Calendar::RepeatedTime::last}) {
        const auto found = calendar.nextMatching(now, hour, minute, repeated);
        if (found && *found > now && (!earliest || *found < *earliest))
            earliest = found;
    }
    return earliest;
}

QList<Token> tokenize(const QString& text)
{
    QList<Token> tokens;
    for (QString& typed : Text::splitOnWhiteSpace(text)) {
        // The word is made before the typed form is moved into the token; the other way round it
        // would be built from a moved-from string.
        QString word = Text::nfc(Text::lowerLocaleFree(typed));
        tokens.append(Token{std::move(typed), std::move(word)});
    }
    return tokens;
}

} // namespace

QuickParseResult QuickParser::parse(const QString& text, const QList<Project>& projects, Instant now,
                                    const Calendar& calendar)
{
    QuickParseResult result;
    const QList<Token> tokens = tokenize(text);

    std::optional<Instant> dueDay;
    std::optional<ClockTime> time;
    // Set by the first well-formed "#" token whether or not a project is found, which limits a
    // line to one project warning. Later "#" tokens go to the title.
    bool projectTried = false;
    QStringList titleWords;

    qsizetype index = 0;
    while (index < tokens.size()) {
        const Token& token = tokens[index];
        const QString& word = token.word;

        // Once a day is set, further day words are plain text: "today tomorrow" is due today and
        // has the title "tomorrow".
        if (!dueDay) {
            // "next week" is the same next Monday as the editors' preset: 1 to 7 days ahead, never today.
            if (isNextWeekWord(word)) {
                dueDay = TaskDates::date(DuePreset::nextWeek, now, calendar);
                ++index;
                continue;
            }
            // A "next" at the end of the line, or before a word that does not complete it, falls
            // through to the other readers and ends in the title.
            if (isNextWord(word) && index + 1 < tokens.size() && completesNextWeek(word, tokens[index + 1].word)) {
                dueDay = TaskDates::date(DuePreset::nextWeek, now, calendar);
                index += 2;
                continue;
            }
            if (const auto days = dayOffset(word, now, calendar)) {
                // Counting starts from the start of today and not from now, so the result stands
                // for a day, without the current time of day in it.
                dueDay = calendar.addingDays(calendar.startOfDay(now), *days);
                ++index;
                continue;
            }
        }

        if (!time) {
            if (const auto parsed = parseTime(tokens, index)) {
                time = parsed;
                // This may skip two tokens, so that a separate "am" or "pm" does not reach the
                // title.
                index += parsed->tokensUsed;
                continue;
            }
        }

        if (!projectTried) {
            QList<QStringView> chars;
            const auto wanted = afterSigil(word, u'#', &chars);
            // The first character is the sigil itself, so two are needed for a name. A lone "#" or
            // a token like "#a#b" is left for the title and does not use up the one attempt.
            const bool wellFormed =
                wanted && chars.size() >= 2 &&
                std::none_of(chars.cbegin() + 1, chars.cend(), [](QStringView c) { return c == u"#" || c == u"!"; });
            if (wellFormed) {
                projectTried = true;
                const Project* match = nullptr;
                int matches = 0;
                // The search goes on after a match, because two projects whose names reduce to the
                // same key make the token ambiguous.
                for (const Project& project : projects) {
                    if (projectKey(project.name) == *wanted) {
                        match = &project;
                        ++matches;
                    }
                }
                // Without a unique match the token is not consumed: after the warning it carries
                // on to the title, so the typed text is kept.
                if (matches == 1) {
                    result.projectId = match->id;
                    ++index;
                    continue;
                }
                // The translations find the token between the opening text and the closing quote.
                result.warnings.append(
                    matches == 0
                        ? QStringLiteral("No project \u201C") + token.typed + QStringLiteral("\u201D.")
                        : QStringLiteral("Multiple projects match \u201C") + token.typed + QStringLiteral("\u201D."));
            }
        }

        if (!result.priority) {
            // An unknown word such as "!soon" stays in the title and leaves the priority open for
            // a later token.
            if (const auto rest = afterSigil(word, u'!')) {
                if (const auto priority = priorityValue(rest->toString())) {
                    result.priority = priority;
                    ++index;
                    continue;
                }
            }
        }

        // The typed form goes into the title, so its capitals and accents survive the normalising.
        titleWords.append(token.typed);
        ++index;
    }

    result.title = titleWords.join(u' ');

    if (time) {
        // Padding gives two digits each, so 9:05 becomes "09:05". It is set before the reminder is
        // looked for, so the time is kept even when that search fails.
        result.dueTime = QString::asprintf("%02d:%02d", time->hour, time->minute);
        if (!dueDay) {
            // With no day typed, the next occurrence decides it: at 10:00, "9:30" normally lands
            // on the following day. If none is found, the due day stays empty as well.
            if (const auto next = nextReading(now, time->hour, time->minute, calendar)) {
                result.remindAt = next;
                dueDay = next; // its day is the due day; the key is all that is kept
            } else {
                result.warnings.append(QStringLiteral("Could not resolve the reminder time."));
            }
        } else {
            const QList<Instant> times = matchingTimes(*dueDay, time->hour, time->minute, calendar);
            // An empty list means the clocks jump over this reading on that day. The due day and
            // the time are kept, and only the reminder is missing.
            if (times.isEmpty()) {
                result.warnings.append(QStringLiteral("Reminder time does not exist in this time zone."));
            } else {
                // The times ascend, so this is the earliest one still ahead, which can be the
                // second pass of a repeated reading. A time equal to now counts as passed.
                const auto later = std::find_if(times.cbegin(), times.cend(), [&](Instant t) { return t > now; });
                if (later != times.cend())
                    result.remindAt = *later;
                else
                    result.warnings.append(QStringLiteral("Reminder time has passed."));
            }
        }
    }

    // This has to follow the time step, which may have supplied the day.
    if (dueDay)
        result.due = TaskLists::dayKey(*dueDay, calendar);
    return result;
}

} // namespace veltrum
