/*
 * Measures, cuts, compares and transforms UTF-16 text given as views. Counting and cutting by
 * scalar rest on one pair-aware reader, grapheme work goes through Qt's boundary finder, and
 * normalization, lower-casing and caseless comparison are handed to ICU. ICU calls that produce
 * text share one helper that sizes the output buffer and falls back to the unchanged input on
 * failure. The functions keep no state of their own between calls.
 */
#include "support/Text.h"

#include <QTextBoundaryFinder>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

namespace veltrum::Text {

namespace {

// Reads one scalar at `i` and advances past it; an unpaired surrogate is read as itself.
char32_t nextScalar(QStringView text, qsizetype& i)
{
    const char16_t c = text[i].unicode();
    ++i;
    // The bounds check comes before the look at the second unit, so a high surrogate at the very
    // end is returned alone and `i` moves by one. A complete pair moves it by two.
    if (QChar::isHighSurrogate(c) && i < text.size() && QChar::isLowSurrogate(text[i].unicode())) {
        const char16_t low = text[i].unicode();
        ++i;
        return QChar::surrogateToUcs4(c, low);
    }
    return c;
}

const UChar* uchars(QStringView text)
{
    static_assert(sizeof(UChar) == sizeof(char16_t));
    // ICU refuses a null pointer even with length 0, and an empty view may hold one.
    static const UChar empty[1] = {0};
    return text.isEmpty() ? empty : reinterpret_cast<const UChar*>(text.utf16());
}

int32_t icuLength(QStringView text)
{
    // ICU lengths are 32-bit; no text of this program comes near that.
    Q_ASSERT(text.size() <= INT32_MAX);
    return int32_t(text.size());
}

// Runs an ICU string transformation with the usual preflight-then-fill protocol.
template <typename Transform> QString icuTransform(QStringView text, Transform transform)
{
    if (text.isEmpty())
        return QString();
    // Eight spare units let a slightly longer result fit at the first attempt. `transform` may run
    // twice, so it must give the same result each time.
    QString out(text.size() + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = transform(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), status);
    // On overflow ICU still reports the full length it needs, so the second call gets a buffer of
    // exactly that size. The status must be reset first, because ICU functions return at once when
    // handed a failure code.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        length = transform(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), status);
    }
    if (U_FAILURE(status))
        return text.toString();
    out.resize(length);
    return out;
}

const UNormalizer2* nfcNormalizer()
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be closed or deleted.
    const UNormalizer2* n = unorm2_getNFCInstance(&status);
    Q_ASSERT(U_SUCCESS(status));
    return n;
}

} // namespace

qsizetype scalarCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size();) {
        nextScalar(text, i);
        ++count;
    }
    return count;
}

qsizetype graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    // The finder starts at position 0, which is not reported itself, so each boundary returned is
    // the end of one cluster.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qsizetype utf8Count(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = nextScalar(text, i);
        // For "a€😀" the sum is 1 + 3 + 4 = 8 bytes. The surrogate test must come before the range
        // tests, since a lone surrogate would otherwise count as three bytes.
        if (c < 0x80 || QChar::isSurrogate(c))
            bytes += 1; // QString::toUtf8 writes an unpaired surrogate as "?"

        else if (c < 0x800)
            bytes += 2;
        else if (c < 0x10000)
            bytes += 3;
        else
            bytes += 4;
    }
    return bytes;
}

QString nfc(QStringView text)
{
    const UNormalizer2* n = nfcNormalizer();
    UErrorCode status = U_ZERO_ERROR;
    // Text already in NFC is copied without a transformation. An ICU error here also leads on to
    // the full normalization below.
    if (unorm2_isNormalized(n, uchars(text), icuLength(text), &status) && U_SUCCESS(status))
        return text.toString();
    return icuTransform(text, [&](UChar* dest, int32_t capacity, UErrorCode& st) {
        return unorm2_normalize(n, uchars(text), icuLength(text), dest, capacity, &st);
    });
}

bool isWhiteSpace(char32_t c)
{
    switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QString trimmed(QStringView text)
{
    // Every White_Space character is in the BMP, so units can be tested one by one.
    qsizetype begin = 0, end = text.size();
    // In a text of white space only, `begin` reaches `end` here, the second loop does not run and
    // the result is empty.
    while (begin < end && isWhiteSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isWhiteSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin).toString();
}

QStringList splitOnWhiteSpace(QStringView text)
{
    QStringList parts;
    // Start of the part being read, or -1 between parts. For " a  bc" it becomes 1, "a" is added
    // at index 2, it becomes 4, and "bc" is added after the loop because no white space closes it.
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isWhiteSpace(text[i].unicode())) {
            if (start >= 0)
                parts.append(text.sliced(start, i - start).toString());
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    if (start >= 0)
        parts.append(text.sliced(start).toString());
    return parts;
}

QString lowerLocaleFree(QStringView text)
{
    // "" is ICU's root locale; a null locale would mean the process default (Turkish dotless i…).
    return icuTransform(text, [&](UChar* dest, int32_t capacity, UErrorCode& st) {
        return u_strToLower(dest, capacity, uchars(text), icuLength(text), "", &st);
    });
}

bool canonicallyEqual(QStringView a, QStringView b)
{
    // Identical units need no normalization, which spares the two NFC copies in the common equal
    // case.
    if (a == b)
        return true;
    return nfc(a) == nfc(b);
}

int compareCaseInsensitive(QStringView a, QStringView b)
{
    // unorm_compare with IGNORE_CASE compares NFD(fold(NFD(x))): canonical caseless matching.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t r = unorm_compare(uchars(a), icuLength(a), uchars(b), icuLength(b),
                                    U_COMPARE_IGNORE_CASE | U_COMPARE_CODE_POINT_ORDER | U_FOLD_CASE_DEFAULT, &status);
    // If ICU fails, Qt's case-insensitive comparison decides, which does not treat composed and
    // decomposed forms as equal.
    const int result = U_FAILURE(status) ? a.compare(b, Qt::CaseInsensitive) : r;
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool equalCaseInsensitive(QStringView a, QStringView b)
{
    return compareCaseInsensitive(a, b) == 0;
}

QString prefixScalars(QStringView text, qsizetype maxScalars)
{
    qsizetype i = 0;
    // A limit of zero or less leaves `i` at 0 and gives an empty text. For "😀a" with limit 1, `i`
    // ends at 2, after the whole pair.
    for (qsizetype n = 0; n < maxScalars && i < text.size(); ++n)
        nextScalar(text, i);
    return text.first(i).toString();
}

QString prefixGraphemes(QStringView text, qsizetype maxGraphemes)
{
    if (maxGraphemes <= 0 || text.isEmpty())
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    for (qsizetype n = 0; n < maxGraphemes; ++n) {
        const qsizetype next = finder.toNextBoundary();
        // A text with fewer clusters than the limit ends the loop early with `end` at its last
        // boundary, so all of it is returned.
        if (next == -1)
            break;
        end = next;
    }
    return text.first(end).toString();
}

QString prefixGraphemesWithinScalars(QStringView text, qsizetype maxScalars)
{
    // Fewer UTF-16 units than the limit means fewer scalars too.
    if (text.size() <= maxScalars || scalarCount(text) <= maxScalars)
        return text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype scalars = 0;
    qsizetype kept = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        // Only the newly found cluster is counted, and it is kept whole or dropped whole. For "e",
        // U+0301, "x" and limit 2, the first cluster holds two scalars and stays, and "x" would
        // make three. With limit 1 the first cluster is already too big and the result is empty.
        scalars += scalarCount(text.sliced(kept, end - kept));
        if (scalars > maxScalars)
            break;
        kept = end;
    }
    return text.first(kept).toString();
}

bool isValidUtf16(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            // Steps over the low half of a complete pair, which the next round would otherwise
            // take for an unpaired one.
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

} // namespace veltrum::Text
