#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace veltrum {

// Unicode text helpers. Scalars, grapheme clusters, UTF-8 bytes and UTF-16 units are four different
// counts: name the one a rule counts.
namespace Text {

qsizetype scalarCount(QStringView text);   // Unicode scalar values (code points)
qsizetype graphemeCount(QStringView text); // extended grapheme clusters
qsizetype utf8Count(QStringView text);     // bytes of the UTF-8 form (as QString::toUtf8 writes them)

// Canonical composition (NFC).
QString nfc(QStringView text);

// The 25 characters with the Unicode White_Space property (U+0009–U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool isWhiteSpace(char32_t scalar);
// Removes leading and trailing White_Space characters.
QString trimmed(QStringView text);
// Splits on runs of White_Space characters; no empty parts.
QStringList splitOnWhiteSpace(QStringView text);

// Lower case by Unicode's default (root) mapping, independent of the process locale.
QString lowerLocaleFree(QStringView text);

// Canonical equivalence: equal after NFC.
bool canonicallyEqual(QStringView a, QStringView b);
// Case-insensitive, canonical comparison (full case folding of the NFD forms); <0, 0, >0.
int compareCaseInsensitive(QStringView a, QStringView b);
bool equalCaseInsensitive(QStringView a, QStringView b);

// The longest prefix of whole scalars (never splitting a surrogate pair) within the limit.
QString prefixScalars(QStringView text, qsizetype maxScalars);
// The longest prefix of whole grapheme clusters within the limit.
QString prefixGraphemes(QStringView text, qsizetype maxGraphemes);
// The longest prefix of whole grapheme clusters holding at most `maxScalars` scalars: a text cut to a limit
// counted in scalars without leaving half a character. The text itself when it fits.
QString prefixGraphemesWithinScalars(QStringView text, qsizetype maxScalars);

// False when the text holds an unpaired surrogate (it would not survive UTF-8).
bool isValidUtf16(QStringView text);

} // namespace Text
} // namespace veltrum
