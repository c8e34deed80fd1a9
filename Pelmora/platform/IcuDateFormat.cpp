/*
 * Turns instants into localized text through ICU, with one process-wide cache of formatters,
 * skeleton patterns and zone lookups behind a single mutex. The entry points that use the cache
 * take the lock first and then call the helpers ending in Locked, which rely on it being held. A
 * skeleton is first resolved to a pattern, and from there takes the same path as a fixed pattern.
 * The weekday names are read straight from ICU's symbols and touch neither cache nor lock.
 */
#include "platform/IcuDateFormat.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace pelmora {

using veltrum::Calendar;
using veltrum::Instant;

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    // ICU's buffer need not end in a NUL, so the length has to be passed along.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale gregorianLocale(AppLanguage language)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(AppLanguageRaw::rawValue(language).toStdString(), status);
    if (U_FAILURE(status))
        locale = icu::Locale::getRoot();
    // ICU calls do nothing when handed a failed status, so without this reset the calendar keyword
    // would not be set after the fallback to the root locale.
    status = U_ZERO_ERROR;
    locale.setKeywordValue("calendar", "gregorian", status);
    return locale;
}

// ICU's zone of that name, or nothing when ICU does not know it (Qt's fixed "UTC+05:30" style).
std::unique_ptr<icu::TimeZone> namedZone(const QByteArray& id)
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.toStdString())));
    // For a name it does not know, ICU returns its "unknown" zone, which behaves like GMT, rather
    // than null. Without this comparison such a zone would silently be formatted as GMT.
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return nullptr;
    return zone;
}

// What a formatter depends on. The offset stays 0 for zones ICU knows, so one formatter serves
// summer and winter alike and ICU applies the zone's rules itself.
struct Key {
    AppLanguage language;
    QString pattern;
    QByteArray zone;
    int fixedOffset; // milliseconds, only for zones ICU does not know by name
    friend bool operator==(const Key&, const Key&) = default;
};

size_t qHash(const Key& key, size_t seed = 0)
{
    return qHashMulti(seed, key.language, key.pattern, key.zone, key.fixedOffset);
}

// The mutex guards the formatters as well as the maps, since every caller with the same key shares
// one formatter object.
struct Cache {
    QMutex mutex;
    QHash<Key, std::shared_ptr<icu::SimpleDateFormat>> formatters;
    QHash<std::pair<AppLanguage, QString>, QString> skeletons;
    QHash<QByteArray, bool> namedZones; // zone id -> whether ICU knows it by that name
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

// Keeps the cache from growing without bound when a caller walks through many fixed-offset zones.
constexpr qsizetype cacheLimit = 512;

// Needs the cache's mutex held. The result is stored even when ICU fails, so a failed lookup is
// not tried again until the cache is cleared.
QString bestPatternLocked(Cache& c, AppLanguage language, const QString& skeleton)
{
    auto key = std::make_pair(language, skeleton);
    auto it = c.skeletons.constFind(key);
    if (it != c.skeletons.constEnd())
        return *it;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(gregorianLocale(language), status));
    // On failure the skeleton itself serves as the pattern: its fields still appear, but in the
    // skeleton's order and without punctuation.
    QString pattern = skeleton;
    if (U_SUCCESS(status) && generator) {
        icu::UnicodeString best = generator->getBestPattern(toIcu(skeleton), status);
        if (U_SUCCESS(status))
            pattern = fromIcu(best);
    }
    c.skeletons.insert(key, pattern);
    return pattern;
}

// Needs the cache's mutex held, through the formatting too. An unnamed zone at +05:30 has 19800
// seconds, so its key holds 19800000; if its offset differs at another instant, that instant gets
// a separate formatter.
QString formatLocked(Cache& c, Instant instant, const Calendar& calendar, AppLanguage language, const QString& pattern)
{
    const QByteArray zoneID = calendar.zone().id();
    auto known = c.namedZones.constFind(zoneID);
    if (known == c.namedZones.constEnd())
        known = c.namedZones.insert(zoneID, namedZone(zoneID) != nullptr);
    // A zone ICU cannot name keeps the offset it has at this instant.
    Key key{language, pattern, zoneID, *known ? 0 : calendar.offsetSeconds(instant) * 1000};

    std::shared_ptr<icu::SimpleDateFormat> formatter = c.formatters.value(key);
    if (!formatter) {
        std::unique_ptr<icu::TimeZone> zone =
            *known ? namedZone(zoneID)
                   : std::make_unique<icu::SimpleTimeZone>(key.fixedOffset,
                                                           icu::UnicodeString::fromUTF8(zoneID.toStdString()));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = gregorianLocale(language);
        formatter = std::make_shared<icu::SimpleDateFormat>(toIcu(pattern), locale, status);
        // Returning before the insert keeps a half-built formatter out of the cache; the caller
        // gets an empty text.
        if (U_FAILURE(status) || !zone)
            return {};
        auto gregorian = std::make_unique<icu::GregorianCalendar>(*zone, locale, status);
        if (U_FAILURE(status))
            return {};
        // The formatter takes ownership of the calendar, hence the release. The calendar also
        // carries the zone, which the formatter would otherwise take from the process default.
        formatter->adoptCalendar(gregorian.release());
        // Everything is dropped at once rather than by age. The formatter just built is held by
        // its own shared pointer and goes in afterwards.
        if (c.formatters.size() >= cacheLimit)
            c.formatters.clear();
        c.formatters.insert(key, formatter);
    }
    icu::UnicodeString out;
    // ICU counts dates in milliseconds since 1970 as a double, so the instant needs no scaling.
    formatter->format(double(instant.msSince1970()), out);
    return fromIcu(out);
}

} // namespace

QString IcuDateFormat::withPattern(Instant instant, const Calendar& calendar, AppLanguage language,
                                   const QString& pattern)
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    return formatLocked(c, instant, calendar, language, pattern);
}

QString IcuDateFormat::withSkeleton(Instant instant, const Calendar& calendar, AppLanguage language,
                                    const QString& skeleton)
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    // The pattern is resolved through the Locked helper under the lock already held. Calling the
    // public bestPattern here would deadlock, as the mutex is not recursive.
    return formatLocked(c, instant, calendar, language, bestPatternLocked(c, language, skeleton));
}

QString IcuDateFormat::bestPattern(AppLanguage language, const QString& skeleton)
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    return bestPatternLocked(c, language, skeleton);
}

QStringList IcuDateFormat::veryShortWeekdaySymbols(AppLanguage language)
{
    // Starts as seven empty texts, so callers can index all seven days even when ICU fails or
    // returns a shorter list.
    QStringList symbols(7);
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols formatSymbols(gregorianLocale(language), status);
    if (U_FAILURE(status))
        return symbols;
    int32_t count = 0;
    // The array belongs to formatSymbols, so the names must be copied out before that object goes
    // away.
    const icu::UnicodeString* names =
        formatSymbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
    // ICU's list starts with an empty entry, then UCAL_SUNDAY (1) … UCAL_SATURDAY (7).
    for (int day = 1; day <= 7 && day < count; ++day)
        symbols[day - 1] = fromIcu(names[day]);
    return symbols;
}

// Also forgets resolved patterns and which zone names ICU knows, so the next call asks ICU again
// for all three.
void IcuDateFormat::clearCache()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.formatters.clear();
    c.skeletons.clear();
    c.namedZones.clear();
}

} // namespace pelmora
