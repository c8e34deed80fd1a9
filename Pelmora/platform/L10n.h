#pragma once

#include "platform/AppLanguage.h"
#include "platform/FormatString.h"
#include "support/Calendar.h"
#include "support/Instant.h"

#include <QLocale>
#include <QString>
#include <exception>

class QObject;

namespace pelmora {

class LanguageNotifier;

// Translation and localised formatting. Every sentence is written in the code in English; that sentence is
// the key of the tables "<code>.lproj/Localizable.strings" under the resource root. Translate first, then
// format:
//     L10n::format(L10n::tr(QStringLiteral("Exported %lld tasks to %@.")), count, name)
// Calls that read the current language (and the static texts) belong to the main thread, like the
// preferences; lookups with a language given and the date functions may run anywhere.
namespace L10n {

// "appLanguage" of the standard preferences, read anew on every call; English when it is missing or not
// exactly one of the raw values.
AppLanguage language();
// The locale named by the language's raw value.
QLocale locale();

// The hour-and-minute pattern (Qt's) of a locale's short time format: 12 or 24 hours by the language, not
// the system. Every place that shows a time of day uses it, so a row and its editor agree.
QString shortTimeFormat(const QLocale& locale);
// A stored "HH:MM" time of day in that format for the language; a text that is no valid time comes back
// unchanged.
QString timeText(const QString& hoursAndMinutes, AppLanguage language);

// The translation of `key` in the current language (or the one given), or the key itself. A table is read
// from "<code>.lproj" or else "<lower-cased code>.lproj" the first time a language needs it; a table that
// does not parse counts as absent (with one warning), and an entry whose placeholders differ from its
// key's is never used.
QString tr(const QString& key);
QString tr(const QString& key, AppLanguage language);
// Plural lookup: the entry "key#category" for the language's plural category of `count` ("one", "few",
// "other", ...), else the plain translation, else the key. The count is not inserted.
QString tr(const QString& key, qint64 count);
QString tr(const QString& key, qint64 count, AppLanguage language);

// The language's plural category of a count, as ICU names it.
QString pluralCategory(qint64 count, AppLanguage language);

// Fills the placeholders of a translated sentence; see FormatString.
template <typename... Arguments> QString format(const QString& translated, const Arguments&... arguments)
{
    return FormatString::format(translated, QList<FormatArgument>{FormatArgument(arguments)...});
}

// The user's sentence for an error: the fixed sentences of the sync limit and store errors, translated;
// any other error's own description unchanged.
QString errorDescription(const std::exception& error);
// The same without the error's own sentence on what was kept, for messages that say that themselves
// ("Your existing file has been preserved. %@"), so the user reads it once.
QString errorCause(const std::exception& error);

// A warning of the quick-add parser in the current language; the project-name warnings keep the name.
QString parserWarning(const QString& warning);

// "Today", "Tomorrow" (translated) or a short date in the language's words; a text that is not a day key
// "YYYY-MM-DD" comes back unchanged.
QString dayLabel(const QString& dayKey, veltrum::Instant now, const veltrum::Calendar& calendar, AppLanguage language);
// "Today", "Tomorrow" or "M.d EEE" ("yyyy.M.d EEE" in another year) in every language.
QString numericDate(const QString& dayKey, veltrum::Instant now, const veltrum::Calendar& calendar,
                    AppLanguage language);
// "M.d EEEE" with the full weekday, never Today or Tomorrow.
QString taskListDate(veltrum::Instant date, const veltrum::Calendar& calendar, AppLanguage language);

// Sets a text property of a widget or action ("text", "title", "placeholderText", "toolTip",
// "windowTitle", ...) to the translation of `key`, and again whenever the language changes.
void setStaticText(QObject* target, const QString& key, const char* property = "text");

// Emits languageChanged when "appLanguage" changes and re-translates the static texts.
LanguageNotifier& notifier();

// Forgets the tables read so far and every kept date text and formatter (tests that point the resource root
// elsewhere).
void resetCache();

} // namespace L10n
} // namespace pelmora
