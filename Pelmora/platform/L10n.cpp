/*
 * Turns English source sentences, errors, parser warnings and dates into text for one of the app's
 * languages. Sentences go through lookup() to a table per language that is loaded on first use; a
 * miss gives back the key itself. Day texts go through dayText(), which checks today and tomorrow
 * first, then a map of finished texts, and formats only what is left. Two function-local
 * singletons hold these caches, each under its own non-recursive mutex, so code that holds one
 * must not call a function that locks it again.
 */
#include "platform/L10n.h"

#include "model/DuePreset.h"
#include "model/TaskDates.h"
#include "model/TaskLists.h"
#include "platform/IcuDateFormat.h"
#include "platform/LanguageNotifier.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "platform/StringsTable.h"
#include "storage/StoreError.h"
#include "support/Error.h"
#include "sync/SyncValidationError.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTime>
#include <QtDebug>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <memory>

namespace pelmora {

using veltrum::Calendar;
using veltrum::Instant;

namespace {

// The category names ICU's plural rules return for a language. pluralCategory() builds the
// "key#category" suffix and pluralBase() strips it, so both sides have to agree on these
// spellings.
const QString pluralCategories[] = {
    QStringLiteral("zero"), QStringLiteral("one"),  QStringLiteral("two"),
    QStringLiteral("few"),  QStringLiteral("many"), QStringLiteral("other"),
};

// "key#one" -> "key"; any other text unchanged. Keys may hold '#' themselves ("#Personal"), so only a
// plural category after the last one counts.
QString pluralBase(const QString& key)
{
    // For "%lld tasks#one" the suffix is "one", so the result is "%lld tasks". For "#Personal" the
    // suffix is "Personal", which is no category, and the key stays whole.
    qsizetype hash = key.lastIndexOf(u'#');
    if (hash < 0)
        return key;
    QStringView suffix = QStringView(key).mid(hash + 1);
    for (const QString& category : pluralCategories) {
        if (suffix == category)
            return key.left(hash);
    }
    return key;
}

// Reads and checks one language's table; nothing when there is none or it does not parse.
std::shared_ptr<const StringsTable> loadTable(AppLanguage language)
{
    const QString code = AppLanguageRaw::rawValue(language);
    const QString relative = QStringLiteral("/Localizable.strings");
    std::optional<QByteArray> bytes = Resources::read(code + QStringLiteral(".lproj") + relative);
    QString used = code;
    // Second try for file systems that tell case apart: a code with capitals is looked for again
    // in an all-lower-case folder. "used" follows along so that the warnings name the folder
    // really read.
    if (!bytes && code != code.toLower()) {
        used = code.toLower();
        bytes = Resources::read(used + QStringLiteral(".lproj") + relative);
    }
    if (!bytes)
        return nullptr;
    try {
        auto table = std::make_shared<StringsTable>(StringsTable::parse(*bytes));
        // Callers format after translating, so a translation must take exactly its key's arguments.
        for (const StringsTable::Entry& entry : table->entries()) {
            // Plural entries are compared with the key without its category, since that is the
            // sentence the caller passes to tr() along with the arguments.
            if (FormatString::placeholders(entry.value) != FormatString::placeholders(pluralBase(entry.key))) {
                qWarning().noquote() << QStringLiteral("%1.lproj/Localizable.strings line %2: placeholders differ "
                                                       "from the key's; the English text is used")
                                            .arg(used, QString::number(entry.line));
                table->remove(entry.key);
            }
        }
        return table;
    } catch (const StringsTableError& error) {
        // A table that does not parse ends as null, just like a missing one, so every lookup in
        // that language falls back to the key.
        qWarning().noquote()
            << QStringLiteral("%1.lproj/Localizable.strings is not used: %2").arg(used, error.description());
        return nullptr;
    }
}

struct Tables {
    // Guards both maps below.
    QMutex mutex;
    QHash<AppLanguage, std::shared_ptr<const StringsTable>> loaded; // null: no usable table
    // ICU rules by language, filled by pluralCategory(). They come from ICU's own data rather than
    // from the resource root, which is why resetCache() leaves them.
    QHash<AppLanguage, std::shared_ptr<icu::PluralRules>> plurals;
};

Tables& tables()
{
    static Tables instance;
    return instance;
}

std::shared_ptr<const StringsTable> table(AppLanguage language)
{
    Tables& t = tables();
    // Held while the file is read, so threads that ask for the same language at once load it a
    // single time. loadTable() must therefore not call tr(), which would wait for this same mutex.
    QMutexLocker lock(&t.mutex);
    auto it = t.loaded.constFind(language);
    if (it != t.loaded.constEnd())
        return *it;
    auto loaded = loadTable(language);
    // A null result is stored too: a missing or broken table is neither read nor warned about
    // again until resetCache().
    t.loaded.insert(language, loaded);
    return loaded;
}

std::optional<QString> lookup(const QString& key, AppLanguage language)
{
    // The shared pointer keeps the table alive while it is searched without the lock, even if
    // resetCache() drops it from the map on another thread.
    auto t = table(language);
    if (!t)
        return std::nullopt;
    return t->value(key);
}

} // namespace

AppLanguage L10n::language()
{
    std::optional<QString> stored = Preferences::standard().stored(PreferenceKeys::appLanguage);
    if (!stored)
        return AppLanguage::english;
    return AppLanguageRaw::fromRawValue(*stored).value_or(AppLanguage::english);
}

QLocale L10n::locale()
{
    return QLocale(AppLanguageRaw::rawValue(language()));
}

QString L10n::shortTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Hours and minutes only: drop seconds with the separator before them, and any zone.
    format.remove(QRegularExpression(QStringLiteral("[^hHmaApP]*s+")));
    // A zone letter goes together with the blanks before it, so "HH:mm t" becomes "HH:mm".
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    // Day periods ("B", as in Traditional Chinese) are no pattern letter of Qt's: it would write a literal
    // "B". Without them, and without an AM/PM marker, the hour is on the 24-hour clock.
    format.remove(QRegularExpression(QStringLiteral("[Bb]+")));
    // The marker test ignores case because Qt writes it as "AP", "ap" or "Ap". "Bh:mm" has lost
    // its "B" by now and becomes "H:mm", while "h:mm AP" keeps its 12-hour "h".
    if (!format.contains(QLatin1Char('a'), Qt::CaseInsensitive))
        format.replace(QLatin1Char('h'), QLatin1Char('H'));
    return format.trimmed();
}

QString L10n::timeText(const QString& hoursAndMinutes, AppLanguage language)
{
    // Two digits are required on both sides and the hour ends at 23, so "9:05" and "24:00" do not
    // match and are returned as they came, while "09:05" goes on as 9 and 5.
    static const QRegularExpression pattern(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
    const QRegularExpressionMatch match = pattern.match(hoursAndMinutes);
    if (!match.hasMatch())
        return hoursAndMinutes;
    const QLocale locale(AppLanguageRaw::rawValue(language));
    const QTime time(match.captured(1).toInt(), match.captured(2).toInt());
    return locale.toString(time, shortTimeFormat(locale));
}

QString L10n::tr(const QString& key)
{
    return tr(key, language());
}

QString L10n::tr(const QString& key, AppLanguage language)
{
    // No table and no entry end the same way, with the key as the text.
    return lookup(key, language).value_or(key);
}

QString L10n::tr(const QString& key, qint64 count)
{
    return tr(key, count, language());
}

QString L10n::tr(const QString& key, qint64 count, AppLanguage language)
{
    // In English a count of 1 asks for "key#one", and 0 or 5 for "key#other". pluralCategory() has
    // released the tables mutex by the time lookup() takes it.
    if (auto plural = lookup(key + u'#' + pluralCategory(count, language), language))
        return *plural;
    return tr(key, language);
}

QString L10n::pluralCategory(qint64 count, AppLanguage language)
{
    Tables& t = tables();
    // Stays locked through select() below, so both the map and the shared rules are used by one
    // thread at a time.
    QMutexLocker lock(&t.mutex);
    std::shared_ptr<icu::PluralRules> rules = t.plurals.value(language);
    if (!rules) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icu::Locale::forLanguageTag(AppLanguageRaw::rawValue(language).toStdString(), status);
        if (U_SUCCESS(status))
            rules.reset(icu::PluralRules::forLocale(locale, status));
        // Covers a bad language tag as well as failed rules. The failure is not stored, so the
        // next call tries again, and "other" leads to the general form meanwhile.
        if (U_FAILURE(status) || !rules)
            return QStringLiteral("other");
        t.plurals.insert(language, rules);
    }
    icu::UnicodeString category = rules->select(double(count));
    // ICU and Qt both hold UTF-16, so the buffer can be read as QChar. The explicit length is
    // needed because getBuffer() does not promise a terminator, and QString copies the text before
    // "category" goes away.
    return QString(reinterpret_cast<const QChar*>(category.getBuffer()), category.length());
}

QString L10n::errorDescription(const std::exception& error)
{
    // The particular types are tested before the general veltrum::Error below; in the other order
    // an error that is both would show its own description instead of the translated sentence.
    if (dynamic_cast<const veltrum::SyncValidationError*>(&error))
        return tr(veltrum::SyncValidationError::message);
    if (auto store = dynamic_cast<const veltrum::StoreError*>(&error)) {
        using Kind = veltrum::StoreError::Kind;
        // There is no default, so a compiler that checks enum switches can point out a new kind
        // that has no sentence here.
        switch (store->kind()) {
        case Kind::notLoaded:
            return L10n::tr(
                QStringLiteral("Data could not be loaded. Saving is disabled to protect the original file."));
        case Kind::changedOnDisk:
            return L10n::tr(QStringLiteral("The data file changed outside Pelmora. Your edits are still in memory; the "
                                           "file on disk has not been overwritten."));
        case Kind::missingPrimaryWithBackup:
            return L10n::tr(QStringLiteral("tasks.json is missing, but a backup exists. Restore a copy of "
                                           "tasks.backup.json as tasks.json, then retry."));
        case Kind::duplicateIdentifiers:
            return L10n::tr(QStringLiteral("The data contains duplicate identifiers. The file has been preserved."));
        case Kind::unsupportedVersion:
            return format(
                L10n::tr(QStringLiteral("This file uses unsupported data version %@. The file has been preserved.")),
                QString::number(store->version()));
        case Kind::databaseInUse:
        case Kind::noDatabase:
            break; // the store's own description
        }
    }
    if (auto own = dynamic_cast<const veltrum::Error*>(&error))
        return own->description();
    // An exception from outside the program's own types has only what(), which is read as UTF-8.
    return QString::fromUtf8(error.what());
}

QString L10n::errorCause(const std::exception& error)
{
    if (auto store = dynamic_cast<const veltrum::StoreError*>(&error)) {
        using Kind = veltrum::StoreError::Kind;
        // Only these two kinds have a shorter sentence. For version 7 the text is "This file uses
        // unsupported data version 7.", without the remark that the file has been preserved.
        if (store->kind() == Kind::duplicateIdentifiers)
            return L10n::tr(QStringLiteral("The data contains duplicate identifiers."));
        if (store->kind() == Kind::unsupportedVersion)
            return format(L10n::tr(QStringLiteral("This file uses unsupported data version %@.")),
                          QString::number(store->version()));
    }
    // The remaining store kinds and the sync error use their full description; without this test
    // those that are also a veltrum::Error would give cause() instead.
    if (dynamic_cast<const veltrum::SyncValidationError*>(&error) || dynamic_cast<const veltrum::StoreError*>(&error))
        return errorDescription(error);
    if (auto own = dynamic_cast<const veltrum::Error*>(&error))
        return own->cause();
    return QString::fromUtf8(error.what());
}

QString L10n::parserWarning(const QString& warning)
{
    static const QString missing = QStringLiteral("No project \u201C");
    static const QString ambiguous = QStringLiteral("Multiple projects match \u201C");
    static const QString closing = QStringLiteral("\u201D.");
    // The name sits between the prefix and the closing mark; a warning cut off before that mark is looked up
    // whole.
    auto name = [&](const QString& prefix) {
        // For "No project “Home”." the prefix has 12 characters, the closing 2 and the whole 18,
        // which leaves the 4 of "Home". The length cannot go below zero: both ends have matched,
        // and they cannot overlap because the prefix ends in an opening quote.
        return warning.mid(prefix.size(), warning.size() - prefix.size() - closing.size());
    };
    if (warning.startsWith(missing)) {
        if (warning.endsWith(closing))
            return format(L10n::tr(QStringLiteral("No project \u201C%@\u201D.")), name(missing));
    } else if (warning.startsWith(ambiguous)) {
        if (warning.endsWith(closing))
            return format(L10n::tr(QStringLiteral("Multiple projects match \u201C%@\u201D.")), name(ambiguous));
    }
    // Warnings that carry no name are keys themselves; one without a translation is shown as the
    // parser wrote it.
    return L10n::tr(warning);
}

namespace {

// What a list's rows share: the keys of today and tomorrow and the current year, for one instant in one
// zone. A whole list is drawn with the same "now", so the last answer is kept.
struct NowFacts {
    QString today;
    QString tomorrow;
    int year = 0;
};

// Chooses the pattern in formatDay(): the language's own date style, or digits with dots.
enum class DayText { label, numeric };

// The date text of a day key that is neither today nor tomorrow depends only on these; nothing when the
// key is not a day.
struct DayTextKey {
    // Whatever changes the text of a day has to be a field here, or one caller would be given
    // another's text. The calendar counts by its zone id alone.
    AppLanguage language;
    DayText kind;
    QByteArray zone;
    int currentYear;
    QString dayKey;
    friend bool operator==(const DayTextKey&, const DayTextKey&) = default;
};

size_t qHash(const DayTextKey& key, size_t seed = 0)
{
    // Combines the same fields that operator== compares, so equal keys have equal hashes.
    return qHashMulti(seed, key.language, int(key.kind), key.zone, key.currentYear, key.dayKey);
}

struct DayTexts {
    QMutex mutex;
    // The instant and zone id that "facts" was worked out for; empty at the start and after
    // resetCache(), which makes nowFacts() compute afresh.
    std::optional<std::pair<double, QByteArray>> factsFor;
    NowFacts facts;
    // An empty value marks a key that is no day, so that bad text is not parsed again on every
    // row.
    QHash<DayTextKey, std::optional<QString>> texts;
};

DayTexts& dayTexts()
{
    static DayTexts instance;
    return instance;
}

// Upper bound on the kept texts. Reaching it empties the map instead of picking out old entries.
constexpr qsizetype dayTextLimit = 20'000;

NowFacts nowFacts(DayTexts& d, Instant now, const Calendar& calendar)
{
    // The caller must hold d.mutex. The instant is compared exactly, so a later "now" recomputes
    // the facts, but the stored day texts stay usable because they depend on the year and not on
    // the instant.
    auto key = std::make_pair(now.secondsSince2001, calendar.zone().id());
    if (d.factsFor != key) {
        const Instant tomorrow = veltrum::TaskDates::date(veltrum::DuePreset::tomorrow, now, calendar);
        d.facts = NowFacts{veltrum::TaskLists::dayKey(now, calendar), veltrum::TaskLists::dayKey(tomorrow, calendar),
                           calendar.components(now).year};
        d.factsFor = key;
    }
    return d.facts;
}

QString dayLabelPattern(AppLanguage language, bool thisYear, bool& skeleton)
{
    // Tells the caller how to read the result: false for a pattern used literally, true for a list
    // of fields that ICU arranges. In English, Thursday 5 March 2026 gives "Thu 5 Mar" during 2026
    // and "Thu 5 Mar 2026" in other years.
    skeleton = false;
    switch (language) {
    case AppLanguage::english:
        return thisYear ? QStringLiteral("EEE d MMM") : QStringLiteral("EEE d MMM yyyy");
    case AppLanguage::simplifiedChinese:
    case AppLanguage::traditionalChinese:
        return thisYear ? QStringLiteral("M\u6708d\u65E5 EEE") : QStringLiteral("yyyy\u5E74M\u6708d\u65E5 EEE");
    case AppLanguage::japanese:
        return thisYear ? QStringLiteral("M\u6708d\u65E5(E)") : QStringLiteral("yyyy\u5E74M\u6708d\u65E5(E)");
    case AppLanguage::spanish:
    case AppLanguage::vietnamese:
    case AppLanguage::thai:
    case AppLanguage::indonesian:
    case AppLanguage::malay:
        break;
    }
    // The language's own order and punctuation for these fields.
    skeleton = true;
    return thisYear ? QStringLiteral("EEEdMMM") : QStringLiteral("EEEdMMMyyyy");
}

// The text of a day that is neither today nor tomorrow, or nothing when the key is not a day.
std::optional<QString> formatDay(DayText kind, const QString& dayKey, int currentYear, const Calendar& calendar,
                                 AppLanguage language)
{
    const std::optional<Instant> date = veltrum::TaskDates::date(dayKey, calendar);
    if (!date)
        return std::nullopt;
    const bool thisYear = calendar.components(*date).year == currentYear;
    // In English "2026-03-05" becomes "3.5 Thu" when the current year is 2026, and "2026.3.5 Thu"
    // otherwise.
    if (kind == DayText::numeric)
        return IcuDateFormat::withPattern(*date, calendar, language,
                                          thisYear ? QStringLiteral("M.d EEE") : QStringLiteral("yyyy.M.d EEE"));
    bool skeleton = false;
    const QString pattern = dayLabelPattern(language, thisYear, skeleton);
    return skeleton ? IcuDateFormat::withSkeleton(*date, calendar, language, pattern)
                    : IcuDateFormat::withPattern(*date, calendar, language, pattern);
}

// "Today", "Tomorrow" or the day's date. Texts of other days are kept: a list shows the same few days on
// many rows, and building one costs a zone lookup and an ICU format.
QString dayText(DayText kind, const QString& dayKey, Instant now, const Calendar& calendar, AppLanguage language)
{
    DayTexts& d = dayTexts();
    QMutexLocker lock(&d.mutex);
    const NowFacts facts = nowFacts(d, now, calendar);
    // Tested before the map, because which day is today changes with "now". A day stored earlier
    // as a date still reads "Today" once it arrives, and its stored text remains right for later.
    if (dayKey == facts.today) {
        // tr() takes the tables mutex and may read a file; releasing this one first avoids holding
        // both and keeps other threads from waiting on that read.
        lock.unlock();
        return L10n::tr(QStringLiteral("Today"), language);
    }
    if (dayKey == facts.tomorrow) {
        lock.unlock();
        return L10n::tr(QStringLiteral("Tomorrow"), language);
    }
    const DayTextKey key{language, kind, calendar.zone().id(), facts.year, dayKey};
    auto it = d.texts.constFind(key);
    if (it == d.texts.constEnd()) {
        // Emptied before the insert, so the new entry survives and "it" points into the current
        // map.
        if (d.texts.size() >= dayTextLimit)
            d.texts.clear();
        it = d.texts.insert(key, formatDay(kind, dayKey, facts.year, calendar, language));
    }
    // An empty entry falls back to the caller's text. The lock is still held here, which keeps the
    // iterator valid while it is read.
    return it->value_or(dayKey);
}

} // namespace

QString L10n::dayLabel(const QString& dayKey, Instant now, const Calendar& calendar, AppLanguage language)
{
    return dayText(DayText::label, dayKey, now, calendar, language);
}

QString L10n::numericDate(const QString& dayKey, Instant now, const Calendar& calendar, AppLanguage language)
{
    return dayText(DayText::numeric, dayKey, now, calendar, language);
}

QString L10n::taskListDate(Instant date, const Calendar& calendar, AppLanguage language)
{
    return IcuDateFormat::withPattern(date, calendar, language, QStringLiteral("M.d EEEE"));
}

void L10n::setStaticText(QObject* target, const QString& key, const char* property)
{
    LanguageNotifier::instance().setStaticText(target, key, property);
}

LanguageNotifier& L10n::notifier()
{
    return LanguageNotifier::instance();
}

void L10n::resetCache()
{
    {
        // Each block releases its mutex before the next begins, so the two are not nested here.
        Tables& t = tables();
        QMutexLocker lock(&t.mutex);
        t.loaded.clear();
    }
    {
        DayTexts& d = dayTexts();
        QMutexLocker lock(&d.mutex);
        // Clearing the marker is enough; "facts" itself is read only after nowFacts() has matched
        // or refilled it.
        d.factsFor.reset();
        d.texts.clear();
    }
    IcuDateFormat::clearCache();
}

} // namespace pelmora
