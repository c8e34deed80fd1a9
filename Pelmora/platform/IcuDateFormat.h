#pragma once

#include "platform/AppLanguage.h"
#include "support/Calendar.h"
#include "support/Instant.h"

#include <QString>
#include <QStringList>

namespace pelmora {

// Dates in the words of a language through ICU, always in the Gregorian calendar (Thai would otherwise
// count Buddhist years) and in the given calendar's zone. Building an ICU formatter costs far more than
// using one, so formatters are kept per language, pattern and zone; the output is the same as with a new
// one each time. Thread-safe.
namespace IcuDateFormat {

// A fixed pattern in ICU's letters ("M.d EEE").
QString withPattern(veltrum::Instant instant, const veltrum::Calendar& calendar, AppLanguage language,
                    const QString& pattern);

// The language's own order and punctuation for these fields ("EEEdMMM"), as its locale data gives them.
QString withSkeleton(veltrum::Instant instant, const veltrum::Calendar& calendar, AppLanguage language,
                     const QString& skeleton);

// The pattern a skeleton gives in a language (for tests and diagnostics).
QString bestPattern(AppLanguage language, const QString& skeleton);

// The language's very short stand-alone weekday names ("S", "M", … in English), Sunday first; seven
// texts, empty ones where ICU has none.
QStringList veryShortWeekdaySymbols(AppLanguage language);

// Forgets every kept formatter.
void clearCache();

} // namespace IcuDateFormat
} // namespace pelmora
