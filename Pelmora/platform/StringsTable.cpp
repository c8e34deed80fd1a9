/*
 * Turns the bytes of a translation table into a list of entries and a key index.
 * StringsTable::parse decodes all the text first, then drives one Reader forward through it: key,
 * equals sign, value, semicolon, until only blanks and comments remain. The Reader's position and
 * line counter move together, so errors can name a line. The first departure from the format
 * throws, so no half-read table is returned.
 */
#include "platform/StringsTable.h"

#include <QStringDecoder>

namespace pelmora {

QString StringsTableError::description() const
{
    // The two-text form of arg fills both places in one pass, so a percent sign inside the reason
    // is never taken for a place marker.
    return QStringLiteral("Line %1: %2").arg(QString::number(m_line), m_reason);
}

namespace {

// Holds only a reference to the text, which must outlive it and stay unchanged while it reads.
class Reader {
public:
    explicit Reader(const QString& text) : m_text(text) {}

    [[noreturn]] void fail(const QString& reason) const { throw StringsTableError(m_line, reason); }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this gives a null character, so looking two characters ahead needs no bounds
    // check.
    QChar peek(qsizetype ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text.at(m_pos + ahead) : QChar(); }
    // Does not check for the end; callers do that first. Only \n advances the line, so \r\n counts
    // once.
    QChar next()
    {
        QChar c = m_text.at(m_pos++);
        if (c == u'\n')
            ++m_line;
        return c;
    }
    int line() const { return m_line; }

    // Blanks, line breaks and both comment forms.
    void skipSpace()
    {
        while (!atEnd()) {
            QChar c = peek();
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v') {
                next();
            } else if (c == u'/' && peek(1) == u'/') {
                while (!atEnd() && peek() != u'\n')
                    next();
            } else if (c == u'/' && peek(1) == u'*') {
                int start = m_line;
                next();
                next();
                while (true) {
                    if (atEnd())
                        throw StringsTableError(start, QStringLiteral("unterminated comment"));
                    if (peek() == u'*' && peek(1) == u'/') {
                        next();
                        next();
                        break;
                    }
                    next();
                }
            } else {
                return;
            }
        }
    }

    void expect(char16_t c, const char* what)
    {
        skipSpace();
        if (atEnd() || peek() != c)
            fail(QStringLiteral("expected %1").arg(QLatin1String(what)));
        next();
    }

    QString quoted()
    {
        skipSpace();
        if (atEnd() || peek() != u'"')
            fail(QStringLiteral("expected a quoted text"));
        int start = m_line;
        next();
        QString out;
        while (true) {
            if (atEnd())
                throw StringsTableError(start, QStringLiteral("unterminated text"));
            QChar c = next();
            if (c == u'"')
                break;
            if (c != u'\\') {
                out.append(c);
                continue;
            }
            if (atEnd())
                throw StringsTableError(start, QStringLiteral("unterminated text"));
            QChar e = next();
            switch (e.unicode()) {
            case u'"':
                out.append(u'"');
                break;
            case u'\\':
                out.append(u'\\');
                break;
            case u'n':
                out.append(u'\n');
                break;
            case u't':
                out.append(u'\t');
                break;
            case u'r':
                out.append(u'\r');
                break;
            case u'U':
                out.append(QChar(hex4()));
                break;
            default:
                fail(QStringLiteral("unknown escape \\%1").arg(e));
            }
        }
        // \U escapes may form surrogate pairs; only whole pairs are text.
        for (qsizetype i = 0; i < out.size(); ++i) {
            // Checked on the finished text because each half comes from its own escape:
            // \UD83D\UDE00 gives two units, passed over together.
            QChar c = out.at(i);
            if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                fail(QStringLiteral("unpaired surrogate"));
        }
        return out;
    }

private:
    char16_t hex4()
    {
        char16_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (atEnd())
                fail(QStringLiteral("\\U needs four hexadecimal digits"));
            QChar c = next();
            int digit = -1;
            if (c >= u'0' && c <= u'9')
                digit = c.unicode() - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c.unicode() - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c.unicode() - u'A' + 10;
            if (digit < 0)
                fail(QStringLiteral("\\U needs four hexadecimal digits"));
            // Each digit shifts the earlier ones up by 16: 00E9 runs 0, 0, 14, 14 * 16 + 9 = 233.
            // Four digits always fit in 16 bits.
            value = char16_t(value * 16 + digit);
        }
        return value;
    }

    const QString& m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
};

} // namespace

StringsTable StringsTable::parse(const QByteArray& bytes)
{
    // Stateless, so a sequence cut off at the end of the bytes is an error instead of being held
    // for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw StringsTableError(1, QStringLiteral("the table is not valid UTF-8"));
    // The decoder keeps a leading byte-order mark as U+FEFF.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    StringsTable table;
    Reader reader(text);
    while (true) {
        reader.skipSpace();
        if (reader.atEnd())
            break;
        // Taken after the blanks, so it is the line of the key's opening quote.
        int line = reader.line();
        QString key = reader.quoted();
        reader.expect(u'=', "\"=\"");
        QString value = reader.quoted();
        reader.expect(u';', "\";\"");
        // Must come before the insert, which replaces the earlier value. A key written three times
        // is listed twice.
        if (table.m_index.contains(key))
            table.m_duplicates.append(key);
        table.m_index.insert(key, value);
        table.m_entries.append(Entry{key, value, line});
    }
    return table;
}

// An entry with an empty value still answers an empty text; only an absent or removed key answers
// nothing.
std::optional<QString> StringsTable::value(const QString& key) const
{
    auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace pelmora
