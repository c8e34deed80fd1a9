/*
 * Replaces placeholders in a sentence by hand-written parsing instead of handing the text to
 * printf. One parser decides what counts as a placeholder, and both the formatting and the listing
 * of placeholders go through it, so the two agree on syntax and argument numbering. Formatting
 * walks the text once, copying the literal stretches between placeholders and padding each value
 * to its width.
 */
#include "platform/FormatString.h"

#include <QRegularExpression>
#include <algorithm>

namespace pelmora {

QString FormatArgument::text() const
{
    if (auto text = std::get_if<QString>(&m_value))
        return *text;
    if (auto number = std::get_if<qint64>(&m_value))
        return QString::number(*number);
    return QString::number(std::get<quint64>(m_value));
}

namespace {

struct Placeholder {
    qsizetype start = 0;
    // Counts from the percent sign through the conversion letter.
    qsizetype length = 0;
    int position = 0; // 1-based argument number, 0 when not written
    bool zeroPad = false;
    bool leftAlign = false;
    int width = 0;
    QChar conversion;
    QString spec; // everything after the position, e.g. "02lld"
};

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads the placeholder starting at `at` (a '%' that is not part of "%%"); nothing when the text there is
// not one we format.
std::optional<Placeholder> readPlaceholder(const QString& text, qsizetype at)
{
    Placeholder p;
    p.start = at;
    qsizetype i = at + 1;
    auto digits = [&](qsizetype from) {
        qsizetype j = from;
        while (j < text.size() && isDigit(text.at(j)))
            ++j;
        return j;
    };
    // An argument position is digits followed by '$' (never starting with 0).
    qsizetype end = digits(i);
    // Without the '$' these digits are left unread here and are parsed again below as flags and
    // width.
    if (end > i && end < text.size() && text.at(end) == u'$' && text.at(i) != u'0') {
        bool ok = false;
        int position = text.mid(i, end - i).toInt(&ok);
        if (!ok || position < 1 || position > 99)
            return std::nullopt;
        p.position = position;
        i = end + 1;
    }
    qsizetype specStart = i;
    while (i < text.size() && (text.at(i) == u'0' || text.at(i) == u'-')) {
        if (text.at(i) == u'0')
            p.zeroPad = true;
        else
            p.leftAlign = true;
        ++i;
    }
    end = digits(i);
    // Three digits at most keep the conversion from overflowing and the padding below 1000
    // characters.
    if (end - i > 3)
        return std::nullopt;
    if (end > i)
        p.width = text.mid(i, end - i).toInt();
    i = end;
    int longs = 0;
    // A third 'l' is left in place and then refused as a conversion letter.
    while (i < text.size() && text.at(i) == u'l' && longs < 2) {
        ++longs;
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    QChar c = text.at(i);
    if (c == u'@') {
        if (longs > 0)
            return std::nullopt;
    } else if (c != u'd' && c != u'i' && c != u'u') {
        return std::nullopt;
    }
    p.conversion = c;
    // For "%2$02lld" the position is 2, the spec "02lld" and the length 8.
    p.spec = text.mid(specStart, i + 1 - specStart);
    p.length = i + 1 - at;
    return p;
}

// Every placeholder in order; "%%" is skipped.
QList<Placeholder> scan(const QString& text)
{
    QList<Placeholder> found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'%')
            continue;
        if (i + 1 < text.size() && text.at(i + 1) == u'%') {
            ++i;
            continue;
        }
        if (auto p = readPlaceholder(text, i)) {
            found.append(*p);
            // One less than the length, because the loop's own increment adds the last step.
            i += p->length - 1;
        }
    }
    return found;
}

// Width is a minimum, so longer values are never cut. The argument's own type decides how it is
// printed; the conversion letter matters only for zero padding.
QString render(const Placeholder& p, const FormatArgument& argument)
{
    QString body = argument.text();
    if (body.size() >= p.width)
        return body;
    qsizetype fill = p.width - body.size();
    // Tested before zero padding, so '-' wins when both flags are given.
    if (p.leftAlign)
        return body + QString(fill, u' ');
    if (p.zeroPad && p.conversion != u'@' && !argument.isText()) {
        // Zeros go between sign and digits: -5 with "%04d" becomes "-005".
        qsizetype sign = body.startsWith(u'-') ? 1 : 0;
        return body.left(sign) + QString(fill, u'0') + body.mid(sign);
    }
    return QString(fill, u' ') + body;
}

} // namespace

QString FormatString::format(const QString& text, const QList<FormatArgument>& arguments)
{
    QString out;
    out.reserve(text.size() + 16);
    qsizetype copied = 0;
    int sequential = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'%')
            continue;
        if (i + 1 < text.size() && text.at(i + 1) == u'%') {
            // Copies through the first percent sign and skips the second, so "100%%" gives "100%".
            out.append(QStringView(text).mid(copied, i + 1 - copied));
            copied = i + 2;
            ++i;
            continue;
        }
        auto p = readPlaceholder(text, i);
        if (!p)
            continue;
        // Explicit positions do not advance the sequential counter: "%2$@ %@" with a and b gives
        // "b a".
        int index = p->position > 0 ? p->position - 1 : sequential++;
        // With no value, `copied` stays put, so the placeholder goes out with the next literal
        // stretch.
        if (index < arguments.size()) {
            out.append(QStringView(text).mid(copied, i - copied));
            out.append(render(*p, arguments.at(index)));
            copied = i + p->length;
        }
        i += p->length - 1;
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

QStringList FormatString::placeholders(const QString& text)
{
    QStringList result;
    int sequential = 0;
    for (const Placeholder& p : scan(text)) {
        // Numbered as in formatting, but from 1: "%@ %02d" lists "1:@" and "2:02d".
        int position = p.position > 0 ? p.position : ++sequential;
        result.append(QString::number(position) + u':' + p.spec);
    }
    static const QRegularExpression named(QStringLiteral("\\{[A-Za-z_][A-Za-z0-9_]*\\}"));
    for (auto it = named.globalMatch(text); it.hasNext();)
        result.append(it.next().captured());
    // Sorting lets a translation reorder its placeholders and still compare equal; repeated ones
    // stay repeated.
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace pelmora
