/*
 * Reads UTF-8 JSON text into trees of JSON values, compares and writes such trees, and checks the
 * shape of parsed data. Text goes through a recursive-descent Parser that throws JSONError at the
 * first problem, so no partial value comes out. Writing walks the tree the other way into one
 * growing byte buffer, with strings passing through JSONText. JSONReader sits on an already parsed
 * object and turns wrong or absent members into JSONErrors that carry a path such as
 * "items[2].id". Reading types and writing both depend on the order of the alternatives in the
 * variant m_value.
 */
#include "support/Json.h"

#include "support/Text.h"

#include <QStringList>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrum {

// ---------------------------------------------------------------------------------------------------------------
// JSONError

JSONError::JSONError(Kind kind, QString path, QString detail)
    : m_kind(kind), m_path(std::move(path)), m_detail(std::move(detail))
{
}

QString JSONError::description() const
{
    // Stays empty for an error at the root, so the message then has no "(at ...)" part.
    const QString where = m_path.isEmpty() ? QString() : QStringLiteral(" (at \u201C%1\u201D)").arg(m_path);
    switch (m_kind) {
    case Kind::syntax:
        return QStringLiteral("The data is not valid JSON: %1.").arg(m_detail);
    case Kind::typeMismatch:
    case Kind::missingKey:
    case Kind::invalidValue:
        // The two-argument arg() fills both marks in one pass, so a "%2" that happens to occur in
        // the detail is kept as text.
        return QStringLiteral("The data could not be read because it is not in the expected form: %1%2.")
            .arg(m_detail, where);
    case Kind::nonFiniteNumber:
        return QStringLiteral("The data could not be written because a number is not finite%1.").arg(where);
    }
    // Reached only for a kind that no case above handles; such an error shows its bare detail.
    return m_detail;
}

// Puts an outer path in front of this error's own path, for a caller that read a nested value with
// paths relative to it. Kind and detail are kept. Prefix "items" turns "[2].id" into "items[2].id"
// and "name" into "items.name"; an error without a path gets just the prefix.
JSONError JSONError::prefixed(const QString& prefix) const
{
    if (prefix.isEmpty())
        return *this;
    QString path = prefix;
    if (!m_path.isEmpty()) {
        // An array index attaches directly to what precedes it; a key needs a dot.
        if (!m_path.startsWith(QLatin1Char('[')))
            path += QLatin1Char('.');
        path += m_path;
    }
    return JSONError(m_kind, path, m_detail);
}

// ---------------------------------------------------------------------------------------------------------------
// Access

JSON::Type JSON::type() const
{
    // The numbers are positions in the variant m_value, with null at 0 under default. Reordering
    // the alternatives means changing this switch and the one in JSONWriter::value_ together.
    switch (m_value.index()) {
    case 1:
        return Type::boolean;
    case 2:
        return Type::number;
    case 3:
        return Type::string;
    case 4:
        return Type::array;
    case 5:
        return Type::object;
    default:
        return Type::null;
    }
}

std::optional<bool> JSON::boolean() const
{
    if (const bool* b = std::get_if<bool>(&m_value))
        return *b;
    return std::nullopt;
}

// Returns the double half of the Number even when an exact integer is stored beside it; integer()
// is the accessor that looks at the exact half.
std::optional<double> JSON::number() const
{
    if (const Number* n = std::get_if<Number>(&m_value))
        return n->value;
    return std::nullopt;
}

// The exact half wins when present. Otherwise the double must be finite, integral and in range:
// 1e3 gives 1000, while 2.5 and 1e19 give nothing.
std::optional<qint64> JSON::integer() const
{
    const Number* n = std::get_if<Number>(&m_value);
    if (!n)
        return std::nullopt;
    if (n->hasExact)
        return n->exact;
    const double d = n->value;
    // [-2^63, 2^63): both bounds are exact doubles, and every integral double inside converts exactly.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(d);
}

std::optional<QString> JSON::string() const
{
    if (const QString* s = std::get_if<QString>(&m_value))
        return *s;
    return std::nullopt;
}

const JSON::Array* JSON::array() const
{
    return std::get_if<Array>(&m_value);
}

const JSON::Object* JSON::object() const
{
    return std::get_if<Object>(&m_value);
}

JSON::Array* JSON::array()
{
    return std::get_if<Array>(&m_value);
}

JSON::Object* JSON::object()
{
    return std::get_if<Object>(&m_value);
}

// Returns a pointer into this value, so it lasts no longer than the object it points into. Null
// means either that this is not an object or that the key is absent; a member holding JSON null
// gives a non-null pointer.
const JSON* JSON::member(const QString& key) const
{
    const Object* o = object();
    if (!o)
        return nullptr;
    auto it = o->constFind(key);
    return it == o->cend() ? nullptr : &it.value();
}

// Same lookup as member(), but hands out a copy that is independent of this value's lifetime.
std::optional<JSON> JSON::operator[](const QString& key) const
{
    if (const JSON* m = member(key))
        return *m;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// Equality

namespace {

QString canonical(const QString& s)
{
    return Text::nfc(s);
}

bool sameText(const QString& a, const QString& b)
{
    return Text::canonicallyEqual(a, b);
}

} // namespace

// Equality by meaning, unlike identical(). Numbers compare as doubles, so 0.0 equals -0.0, NaN
// differs from itself, and the exact halves play no part. Strings and keys compare as canonical
// text rather than by code unit.
bool operator==(const JSON& a, const JSON& b)
{
    if (a.m_value.index() != b.m_value.index())
        return false;
    switch (a.type()) {
    case JSON::Type::null:
        return true;
    case JSON::Type::boolean:
        return *a.boolean() == *b.boolean();
    case JSON::Type::number:
        return *a.number() == *b.number();
    case JSON::Type::string:
        return sameText(std::get<QString>(a.m_value), std::get<QString>(b.m_value));
    case JSON::Type::array:
        return *a.array() == *b.array();
    case JSON::Type::object: {
        const JSON::Object& x = *a.object();
        const JSON::Object& y = *b.object();
        if (x.size() != y.size())
            return false;
        // First walk both objects in step and compare the raw keys. When they match, the values
        // can be compared pairwise without normalizing a single key.
        bool sameKeys = true;
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
            if (i.key() != j.key()) {
                sameKeys = false;
                break;
            }
        }
        if (sameKeys) {
            for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j)
                if (!(i.value() == j.value()))
                    return false;
            return true;
        }
        // Keys are text too: a precomposed key names the same member as its decomposed spelling.
        QMap<QString, const JSON*> nx, ny;
        // The new maps hold pointers into x and y, so values are not copied. They are rebuilt
        // because normalizing can change the sort order, and the pairwise walk below needs both
        // sides sorted by the normalized key.
        for (auto i = x.cbegin(); i != x.cend(); ++i)
            nx.insert(canonical(i.key()), &i.value());
        for (auto j = y.cbegin(); j != y.cend(); ++j)
            ny.insert(canonical(j.key()), &j.value());
        // Two keys of one object that normalize to the same text collapse into one entry. The lost
        // entry shows up as a smaller size, and the objects count as different instead of silently
        // ignoring a member.
        if (nx.size() != x.size() || ny.size() != y.size() || nx.size() != ny.size())
            return false;
        for (auto i = nx.cbegin(), j = ny.cbegin(); i != nx.cend(); ++i, ++j)
            if (i.key() != j.key() || !(*i.value() == *j.value()))
                return false;
        return true;
    }
    }
    return false;
}

// Strict sameness of the stored representation: strings and keys compare by code unit, with no
// normalization. Two values can be equal under == and still not be identical.
bool JSON::identical(const JSON& a, const JSON& b)
{
    if (a.m_value.index() != b.m_value.index())
        return false;
    switch (a.type()) {
    case Type::null:
        return true;
    case Type::boolean:
        return std::get<bool>(a.m_value) == std::get<bool>(b.m_value);
    case Type::number: {
        const Number& x = std::get<Number>(a.m_value);
        const Number& y = std::get<Number>(b.m_value);
        // Comparing bits tells -0.0 from 0.0 and lets a NaN match the same NaN. The exact halves
        // must agree too, so two large integers that round to one double stay distinct.
        return std::bit_cast<quint64>(x.value) == std::bit_cast<quint64>(y.value) && x.hasExact == y.hasExact &&
               x.exact == y.exact;
    }
    case Type::string:
        return std::get<QString>(a.m_value) == std::get<QString>(b.m_value);
    case Type::array: {
        const Array& x = std::get<Array>(a.m_value);
        const Array& y = std::get<Array>(b.m_value);
        // Containers sharing one data block have the same contents, which saves the walk. The
        // shortcut agrees with the full comparison even for NaN, because numbers are compared by
        // bits.
        if (x.isSharedWith(y))
            return true;
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!identical(x.at(i), y.at(i)))
                return false;
        return true;
    }
    case Type::object:
        return identical(std::get<Object>(a.m_value), std::get<Object>(b.m_value));
    }
    return false;
}

bool JSON::identical(const Object& a, const Object& b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    // Walking the two in step relies on both iterating in the same key order; the sizes were
    // checked first, so j cannot run past its end.
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j)
        if (i.key() != j.key() || !identical(i.value(), j.value()))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

namespace {

// Parsing recurses once per nested container, so this bounds stack use. 512 nested arrays parse;
// the 513th opening bracket fails.
constexpr int maxDepth = 512;

// A cursor over the caller's bytes. It keeps raw pointers and copies nothing, so the byte array
// must outlive it. On entry to a parse method m_p stands on the first byte of the construct, and
// on success just past its last.
class Parser {
public:
    explicit Parser(const QByteArray& bytes)
        : m_p(bytes.constData()), m_begin(bytes.constData()), m_end(bytes.constData() + bytes.size())
    {
    }

    JSON document()
    {
        // A leading byte order mark is skipped. m_begin stays put, so byte offsets in errors still
        // count those three bytes.
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        skipSpace();
        JSON value = parseValue(0);
        skipSpace();
        // One value is the whole document: "1 2" fails at the 2 instead of yielding 1.
        if (m_p != m_end)
            fail("unexpected text after the value");
        return value;
    }

private:
    // Reports the current cursor as the error position. Callers that have moved on set m_p back to
    // the offending byte before calling this.
    [[noreturn]] void fail(const char* what) const
    {
        throw JSONError(JSONError::Kind::syntax, QString(),
                        QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(qint64(m_p - m_begin)));
    }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // Consumes the word only on a full match, so a failure is reported at its first byte. What
    // follows is not looked at: in "[truex]" the x is refused by the array's check for a comma or
    // bracket.
    bool literal(const char* word)
    {
        const size_t n = std::strlen(word);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    // Picks the parser from the first byte. The caller has already skipped white space. The depth
    // passed in is the number of containers around the value, so an array or object at the root
    // has depth 1.
    JSON parseValue(int depth)
    {
        if (m_p == m_end)
            fail("unexpected end of data");
        switch (*m_p) {
        case '{':
            return parseObject(depth + 1);
        case '[':
            return parseArray(depth + 1);
        case '"':
            return JSON(parseString());
        case 't':
            if (literal("true"))
                return JSON(true);
            break;
        case 'f':
            if (literal("false"))
                return JSON(false);
            break;
        case 'n':
            if (literal("null"))
                return JSON();
            break;
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return parseNumber();
        }
        fail("unexpected character");
    }

    JSON parseObject(int depth)
    {
        if (depth > maxDepth)
            fail("nesting too deep");
        ++m_p; // '{'
        JSON::Object members;
        skipSpace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            return JSON(std::move(members));
        }
        for (;;) {
            skipSpace();
            // Also reached after a comma, which is how a trailing comma is refused: {"a":1,} fails
            // here at the closing brace.
            if (m_p == m_end || *m_p != '"')
                fail("expected a key");
            const char* keyStart = m_p;
            QString key = parseString();
            skipSpace();
            if (m_p == m_end || *m_p != ':')
                fail("expected ':'");
            ++m_p;
            skipSpace();
            JSON value = parseValue(depth);
            // Keys compare by code unit here, so two canonically equivalent spellings are accepted
            // as separate members. Moving the cursor back makes the error point at the second key
            // rather than at the end of its value.
            if (members.contains(key)) {
                m_p = keyStart;
                fail("duplicate key");
            }
            members.insert(key, std::move(value));
            skipSpace();
            if (m_p == m_end)
                fail("unexpected end of data");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                return JSON(std::move(members));
            }
            fail("expected ',' or '}'");
        }
    }

    JSON parseArray(int depth)
    {
        if (depth > maxDepth)
            fail("nesting too deep");
        ++m_p; // '['
        JSON::Array elements;
        skipSpace();
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            return JSON(std::move(elements));
        }
        for (;;) {
            skipSpace();
            // A trailing comma as in [1,] lands here with the cursor on the bracket, and
            // parseValue refuses it as an unexpected character.
            elements.append(parseValue(depth));
            skipSpace();
            if (m_p == m_end)
                fail("unexpected end of data");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                return JSON(std::move(elements));
            }
            fail("expected ',' or ']'");
        }
    }

    int hex4()
    {
        if (m_end - m_p < 4)
            fail("unexpected end of data");
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_p[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                fail("invalid \\u escape");
            v = v * 16 + d;
        }
        m_p += 4;
        return v;
    }

    // One UTF-8 sequence starting at m_p, validated strictly: no overlong forms, no surrogates, at most U+10FFFF.
    char32_t utf8Scalar()
    {
        const auto b0 = static_cast<unsigned char>(*m_p);
        int extra;
        char32_t cp;
        char32_t min;
        if (b0 < 0x80) {
            ++m_p;
            return b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            // Lead bytes C0 and C1 are left out above because they could only encode values below
            // 0x80. Each branch keeps the payload bits of the lead byte and the smallest value its
            // length may encode.
            extra = 1;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            fail("invalid UTF-8");
        }
        // The sequence takes extra + 1 bytes, so this must hold before the loop reads m_p[extra].
        if (m_end - m_p <= extra)
            fail("invalid UTF-8");
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(m_p[i]);
            if ((b & 0xC0) != 0x80)
                fail("invalid UTF-8");
            // Six bits per continuation byte: for E2 82 AC, cp goes from 0x2 to 0x82 and then to
            // 0x20AC, the euro sign.
            cp = (cp << 6) | (b & 0x3F);
        }
        // The lead byte alone does not settle this: E0 80 80 is overlong, ED A0 80 is a surrogate
        // and F4 90 80 80 lies beyond U+10FFFF.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            fail("invalid UTF-8");
        m_p += extra + 1;
        return cp;
    }

    // QString holds UTF-16, so a character from U+10000 up is stored as two units.
    static void append(QString& out, char32_t cp)
    {
        if (cp < 0x10000) {
            out.append(QChar(char16_t(cp)));
        } else {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        }
    }

    QString parseString()
    {
        ++m_p; // '"'
        QString out;
        for (;;) {
            if (m_p == m_end)
                fail("unterminated string");
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return out;
            }
            if (c < 0x20)
                fail("control character in string");
            if (c != '\\') {
                // Copy a run of plain ASCII at once; the common case.
                if (c < 0x80) {
                    const char* start = m_p;
                    while (m_p != m_end && static_cast<unsigned char>(*m_p) >= 0x20 &&
                           static_cast<unsigned char>(*m_p) < 0x80 && *m_p != '"' && *m_p != '\\')
                        ++m_p;
                    out.append(QLatin1String(start, m_p - start));
                } else {
                    append(out, utf8Scalar());
                }
                continue;
            }
            ++m_p;
            if (m_p == m_end)
                fail("unterminated string");
            const char e = *m_p++;
            switch (e) {
            case '"':
                out.append(QLatin1Char('"'));
                break;
            case '\\':
                out.append(QLatin1Char('\\'));
                break;
            case '/':
                out.append(QLatin1Char('/'));
                break;
            case 'b':
                out.append(QLatin1Char('\b'));
                break;
            case 'f':
                out.append(QLatin1Char('\f'));
                break;
            case 'n':
                out.append(QLatin1Char('\n'));
                break;
            case 'r':
                out.append(QLatin1Char('\r'));
                break;
            case 't':
                out.append(QLatin1Char('\t'));
                break;
            case 'u': {
                const int u = hex4();
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (!literal("\\u"))
                        fail("unpaired surrogate");
                    const int low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail("unpaired surrogate");
                    append(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    fail("unpaired surrogate");
                } else {
                    out.append(QChar(char16_t(u)));
                }
                break;
            }
            default:
                // The cursor has already passed the escape letter; step back so that the error
                // points at it.
                --m_p;
                fail("invalid escape");
            }
        }
    }

    static bool isDigit(const char* p, const char* end) { return p != end && *p >= '0' && *p <= '9'; }

    // The power of ten of the first significant digit of a well-formed number text (0 for "1", -1 for
    // "0.5"), saturated far beyond the range of a double.
    static long long decimalMagnitude(const char* start, const char* mantissaEnd, const char* end)
    {
        long long lead = 0;
        bool found = false;
        long long intDigits = 0;
        const char* p = start;
        if (*p == '-')
            ++p;
        for (const char* q = p; q != mantissaEnd && *q != '.'; ++q)
            ++intDigits;
        long long index = 0;
        for (const char* q = p; q != mantissaEnd; ++q) {
            if (*q == '.')
                continue;
            if (*q != '0') {
                // Digits are counted without the point. In "0.0012" intDigits is 1 and the first
                // nonzero digit has index 3, giving 1 - 3 - 1 = -3; in "12345" it is 5 - 0 - 1 =
                // 4.
                lead = intDigits - index - 1;
                found = true;
                break;
            }
            ++index;
        }
        // An all-zero mantissa has no significant digit; a negative answer puts it on the side
        // that the caller rounds to zero.
        if (!found)
            return -1;
        long long exponent = 0;
        bool negative = false;
        const char* e = mantissaEnd;
        if (e != end) {
            ++e;
            if (*e == '+' || *e == '-')
                negative = *e++ == '-';
            // Capping at every step keeps a very long exponent from overflowing while its sign
            // still decides the result.
            for (; e != end; ++e)
                exponent = std::min(exponent * 10 + (*e - '0'), 1000000000LL);
        }
        return lead + (negative ? -exponent : exponent);
    }

    // Checks the JSON grammar by hand, because from_chars also accepts forms JSON forbids, such as
    // "01" and "1.". The cursor stays at the start until the number is accepted, except where a
    // digit is missing after the point or the exponent mark.
    JSON parseNumber()
    {
        const char* start = m_p;
        const char* p = m_p;
        if (*p == '-')
            ++p;
        if (!isDigit(p, m_end))
            fail("invalid number");
        if (*p == '0') {
            ++p;
            if (isDigit(p, m_end))
                fail("leading zero in number");
        } else {
            while (isDigit(p, m_end))
                ++p;
        }
        bool integral = true;
        if (p != m_end && *p == '.') {
            integral = false;
            ++p;
            if (!isDigit(p, m_end)) {
                m_p = p;
                fail("invalid number");
            }
            while (isDigit(p, m_end))
                ++p;
        }
        const char* mantissaEnd = p;
        if (p != m_end && (*p == 'e' || *p == 'E')) {
            integral = false;
            ++p;
            if (p != m_end && (*p == '+' || *p == '-'))
                ++p;
            if (!isDigit(p, m_end)) {
                m_p = p;
                fail("invalid number");
            }
            while (isDigit(p, m_end))
                ++p;
        }
        double value = 0.0;
        auto [ptr, ec] = std::from_chars(start, p, value);
        if (ec == std::errc::result_out_of_range) {
            // Too small rounds to zero as strtod would; too large has no double and is refused.
            if (decimalMagnitude(start, mantissaEnd, p) > 0)
                fail("number out of range");
            value = *start == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc() || ptr != p) {
            fail("invalid number");
        }
        m_p = p;
        // Plain integers that fit 64 bits keep their exact value: 9007199254740993 would become
        // 9007199254740992 as a double. Larger ones fall through to the double. So does "-0",
        // since an integer cannot carry the sign.
        if (integral) {
            qint64 exact = 0;
            auto [iptr, iec] = std::from_chars(start, p, exact);
            if (iec == std::errc() && iptr == p && !(exact == 0 && *start == '-'))
                return JSON(exact);
        }
        return JSON(value);
    }

    const char* m_p;
    const char* m_begin;
    const char* m_end;
};

} // namespace

JSON JSON::parse(const QByteArray& utf8)
{
    return Parser(utf8).document();
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

namespace {

// Room for `size` more bytes, growing by doubling: appending a run to a full array moves the whole array to
// a new block each time it grows, which on a file's megabytes costs more than the writing itself.
void makeRoom(QByteArray& out, qsizetype size)
{
    if (out.capacity() - out.size() < size)
        out.reserve(std::max(out.size() + size, 2 * out.capacity()));
}

// A unit that stands for itself in a JSON string written as ASCII: printable ASCII other than the
// quote, the backslash and the slash (escaped like a browser's writer).
constexpr bool plainUnit(char16_t c)
{
    return c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\' && c != u'/';
}

// Copies the leading plain units of `units` to `to`, one byte each; returns how many there were.
qsizetype narrowPlain(const char16_t* units, qsizetype count, char* to)
{
    // After the vector loop, i counts the units already copied; the scalar loop continues from
    // there.
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time: as signed 16-bit values, units from 0x8000 up are negative and fail the
    // lower bound with the rest of the non-ASCII.
    const __m128i above = _mm_set1_epi16(0x1F), below = _mm_set1_epi16(0x80);
    const __m128i quote = _mm_set1_epi16('"'), backslash = _mm_set1_epi16('\\'), slash = _mm_set1_epi16('/');
    // A block is copied only if all eight units are plain. The first block that is not ends this
    // loop, and the scalar loop then finds the exact stopping place. Since i + 8 <= count, neither
    // the load nor the eight-byte store passes the limit.
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)),
                                             _mm_cmpeq_epi16(v, slash));
        const __m128i plain =
            _mm_andnot_si128(special, _mm_and_si128(_mm_cmpgt_epi16(v, above), _mm_cmplt_epi16(v, below)));
        // The mask has two bits per unit, so eight plain units give 0xFFFF.
        if (_mm_movemask_epi8(plain) != 0xFFFF)
            break;
        // Packing narrows v into both halves of the register; the low eight bytes are the ones
        // stored.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(v, v));
    }
#endif
    for (; i < count && plainUnit(units[i]); ++i)
        to[i] = char(units[i]);
    return i;
}

} // namespace

// Writes the quoted string into [to, end) and returns the position after it. Null means that the
// room ran out or that a surrogate has no pair; bytes may already have been written by then, and
// the caller must discard them.
char* JSONText::writeString(char* to, char* end, const QString& s)
{
    static const char hex[] = "0123456789abcdef";
    const char16_t* const units = QStringView(s).utf16();
    const qsizetype count = s.size();
    // A unit takes at least one byte and the quotes take two, so less room than this cannot work.
    // From here on at least one byte stays free for the closing quote, and the checks below keep
    // it so.
    if (end - to < count + 2)
        return nullptr;
    *to++ = '"';
    qsizetype i = 0;
    while (true) {
        // Runs of plain ASCII, as far as the room goes; the quote at the end needs one more byte.
        const qsizetype run = narrowPlain(units + i, std::min(count - i, qsizetype(end - to) - 1), to);
        i += run;
        to += run;
        if (i == count)
            break;
        const char16_t c = units[i++];
        if (c >= 0xD800 && c < 0xE000) {
            // A pair is one character of four bytes; a surrogate without its pair is the caller's to write.
            if (c >= 0xDC00 || i == count || units[i] < 0xDC00 || units[i] >= 0xE000 || end - to < 4 + 1)
                return nullptr;
            const char32_t code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(units[i++]) - 0xDC00);
            *to++ = char(0xF0 | (code >> 18));
            *to++ = char(0x80 | ((code >> 12) & 0x3F));
            *to++ = char(0x80 | ((code >> 6) & 0x3F));
            *to++ = char(0x80 | (code & 0x3F));
            continue;
        }
        // The unit's bytes and the closing quote.
        const bool shortEscape =
            c == u'"' || c == u'\\' || c == u'/' || c == u'\b' || c == u'\f' || c == u'\n' || c == u'\r' || c == u'\t';
        const qsizetype need = c >= 0x800 ? 3 : c >= 0x80 || shortEscape ? 2 : 6;
        if (end - to < need + 1)
            return nullptr;
        if (c >= 0x80) {
            if (c < 0x800) {
                *to++ = char(0xC0 | (c >> 6));
            } else {
                *to++ = char(0xE0 | (c >> 12));
                *to++ = char(0x80 | ((c >> 6) & 0x3F));
            }
            *to++ = char(0x80 | (c & 0x3F));
            continue;
        }
        *to++ = '\\';
        switch (c) {
        case u'"':
        case u'\\':
        case u'/':
            *to++ = char(c);
            break;
        case u'\b':
            *to++ = 'b';
            break;
        case u'\f':
            *to++ = 'f';
            break;
        case u'\n':
            *to++ = 'n';
            break;
        case u'\r':
            *to++ = 'r';
            break;
        case u'\t':
            *to++ = 't';
            break;
        default:
            *to++ = 'u';
            *to++ = '0';
            *to++ = '0';
            *to++ = hex[c >> 4];
            *to++ = hex[c & 0xF];
        }
    }
    *to++ = '"';
    return to;
}

void JSONText::appendString(QByteArray& out, const QString& s)
{
    // Straight from the UTF-16 units: into room for the usual case (three bytes a unit at most, short of
    // escapes), then into room for the longest escaped form.
    const qsizetype at = out.size();
    // Two control characters show why there is a second try: they need 14 bytes, more than the
    // first room of 3 * 2 + 2 = 8 but exactly the second of 6 * 2 + 2 = 14. With that room, a
    // failure can only mean an unpaired surrogate.
    for (const qsizetype room : {3 * s.size() + 2, 6 * s.size() + 2}) {
        makeRoom(out, room);
        out.resize(at + room);
        if (char* end = writeString(out.data() + at, out.data() + at + room, s)) {
            // Gives back the unused tail; the length now ends right after the closing quote.
            out.resize(end - out.constData());
            return;
        }
        // Drops the partial output so that the next try starts at the same place.
        out.resize(at);
    }
    // A surrogate without its pair: written as the UTF-8 conversion writes it ("?"), which reads back
    // as text without one.
    appendString(out, QString::fromUtf8(s.toUtf8()));
}

void JSONText::appendInteger(QByteArray& out, qint64 n)
{
    // The longest case, the smallest qint64, takes 20 characters, so to_chars cannot run out of
    // room.
    char buf[24];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr - buf);
}

// Appends a value tree to m_out depth first. run() is the way in: it makes a fresh writer per
// call, because write() moves the buffer out, and it turns NonFinite into a JSONError.
class JSONWriter {
public:
    explicit JSONWriter(bool pretty) : m_pretty(pretty) {}

    QByteArray write(const JSON& value, int depth)
    {
        value_(value, depth);
        return std::move(m_out);
    }

private:
    // Thrown at the offending number and filled in on the way out: each enclosing array or object
    // adds its own segment and rethrows. The path therefore costs nothing while writing succeeds.
    struct NonFinite {
        QStringList path; // innermost segment first
    };

    void value_(const JSON& v, int depth)
    {
        switch (v.m_value.index()) {
        case 0:
            m_out.append("null");
            break;
        case 1:
            m_out.append(std::get<bool>(v.m_value) ? "true" : "false");
            break;
        case 2:
            number(std::get<JSON::Number>(v.m_value));
            break;
        case 3:
            string(std::get<QString>(v.m_value));
            break;
        case 4:
            array(std::get<JSON::Array>(v.m_value), depth);
            break;
        case 5:
            object(std::get<JSON::Object>(v.m_value), depth);
            break;
        }
    }

    // Indents by two spaces per level. The opening bracket of the root gets no indent, so with a
    // starting depth of 1 its members are indented by four spaces and its closing bracket by two.
    void newline(int depth)
    {
        m_out.append('\n');
        m_out.append(QByteArray(depth * 2, ' '));
    }

    void array(const JSON::Array& a, int depth)
    {
        m_out.append('[');
        // An empty array is written as [] on one line even in pretty form; object() does the same
        // with {}.
        if (a.isEmpty()) {
            m_out.append(']');
            return;
        }
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (i > 0)
                m_out.append(',');
            if (m_pretty)
                newline(depth + 1);
            try {
                value_(a[i], depth + 1);
            } catch (NonFinite& e) {
                // Caught by reference, so the segment is added to the very object that the bare
                // throw passes on.
                e.path.append(QStringLiteral("[%1]").arg(i));
                throw;
            }
        }
        if (m_pretty)
            newline(depth);
        m_out.append(']');
    }

    void object(const JSON::Object& o, int depth)
    {
        m_out.append('{');
        if (o.isEmpty()) {
            m_out.append('}');
            return;
        }
        bool first = true;
        // Members come out in the map's iteration order, not in the order they had in the parsed
        // text.
        for (auto it = o.cbegin(); it != o.cend(); ++it) {
            if (!first)
                m_out.append(',');
            first = false;
            if (m_pretty)
                newline(depth + 1);
            string(it.key());
            m_out.append(m_pretty ? ": " : ":");
            try {
                value_(it.value(), depth + 1);
            } catch (NonFinite& e) {
                e.path.append(it.key());
                throw;
            }
        }
        if (m_pretty)
            newline(depth);
        m_out.append('}');
    }

    void number(const JSON::Number& n)
    {
        char buf[64];
        // JSON has no form for infinity or NaN, so the write is abandoned here and run() reports
        // where the number was.
        if (!std::isfinite(n.value))
            throw NonFinite{};
        std::to_chars_result r;
        if (n.hasExact) {
            JSONText::appendInteger(m_out, n.exact);
            return;
        }
        // Shortest form could pick an exponent even for a small integer, such as 1e+05 for
        // 100000.0; this branch writes 100000.
        if (std::trunc(n.value) == n.value && std::fabs(n.value) < 9007199254740992.0) {
            // Integral below 2^53: integer digits, so negative zero becomes "0".
            r = std::to_chars(buf, buf + sizeof buf, qint64(n.value));
        } else {
            // Shortest text that reads back as the same double.
            r = std::to_chars(buf, buf + sizeof buf, n.value);
        }
        m_out.append(buf, r.ptr - buf);
    }

    void string(const QString& s) { JSONText::appendString(m_out, s); }

    bool m_pretty;
    QByteArray m_out;

public:
    static QByteArray run(const JSON& value, bool pretty, int depth = 0)
    {
        JSONWriter writer(pretty);
        try {
            return writer.write(value, depth);
        } catch (const NonFinite& e) {
            // Segments were collected from the inside out. For {"a":[1,inf]} they arrive as "[1]"
            // then "a", and reversing and joining them gives "a[1]".
            QStringList segments(e.path.crbegin(), e.path.crend());
            QString path;
            for (const QString& s : segments) {
                if (!path.isEmpty() && !s.startsWith(QLatin1Char('[')))
                    path += QLatin1Char('.');
                path += s;
            }
            throw JSONError(JSONError::Kind::nonFiniteNumber, path, QStringLiteral("a number is not finite"));
        }
    }
};

QByteArray JSON::data() const
{
    return JSONWriter::run(*this, false);
}

QByteArray JSON::pretty() const
{
    return JSONWriter::run(*this, true);
}

// Lays the value out as if it already stood at the given depth, for text that is to be placed
// inside a larger pretty-printed document.
QByteArray JSON::pretty(int depth) const
{
    return JSONWriter::run(*this, true, depth);
}

// ---------------------------------------------------------------------------------------------------------------
// JSONReader

namespace {

const char* typeName(JSON::Type type)
{
    switch (type) {
    case JSON::Type::boolean:
        return "a Boolean";
    case JSON::Type::number:
        return "a number";
    case JSON::Type::string:
        return "a string";
    case JSON::Type::array:
        return "an array";
    case JSON::Type::object:
        return "an object";
    case JSON::Type::null:
        return "null";
    }
    return "a value";
}

} // namespace

// Borrows the object inside value, so value must outlive the reader. A value that is not an object
// throws here, which is why the lookups use m_object without a null check.
JSONReader::JSONReader(const JSON& value, QString path) : m_object(value.object()), m_path(std::move(path))
{
    // The error uses m_path because the path parameter has been moved from.
    if (!m_object)
        mismatch(value, "an object", m_path);
}

QString JSONReader::join(const QString& path, const QString& key)
{
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

// Gives "items[2]" for path "items" and index 2, or "[2]" at the root, the form
// JSONError::prefixed joins without a dot.
QString JSONReader::index(const QString& path, qsizetype i)
{
    return path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
}

// Treats an explicit null like an absent key. A member of the wrong type is still returned, so
// optionalString and optionalUuid throw for it rather than report it as missing.
const JSON* JSONReader::optional(const QString& key) const
{
    auto it = m_object->constFind(key);
    if (it == m_object->cend() || it->isNull())
        return nullptr;
    return &it.value();
}

// Only absence is an error here. An explicit null is returned as a value, and the as... functions
// then report it as a type mismatch, "found null".
const JSON& JSONReader::required(const QString& key) const
{
    auto it = m_object->constFind(key);
    if (it == m_object->cend())
        throw JSONError(JSONError::Kind::missingKey, pathOf(key),
                        QStringLiteral("no value for the key \u201C%1\u201D").arg(key));
    return it.value();
}

std::optional<QString> JSONReader::optionalString(const QString& key) const
{
    if (const JSON* v = optional(key))
        return asString(*v, pathOf(key));
    return std::nullopt;
}

std::optional<Uuid> JSONReader::optionalUuid(const QString& key) const
{
    if (const JSON* v = optional(key))
        return asUuid(*v, pathOf(key));
    return std::nullopt;
}

// Throws in every case, which is why the functions ending with a call to it have no return after
// it.
void JSONReader::mismatch(const JSON& value, const char* expected, const QString& path)
{
    throw JSONError(
        JSONError::Kind::typeMismatch, path,
        QStringLiteral("expected %1 but found %2").arg(QLatin1String(expected), QLatin1String(typeName(value.type()))));
}

QString JSONReader::asString(const JSON& value, const QString& path)
{
    if (auto s = value.string())
        return *s;
    mismatch(value, "a string", path);
}

bool JSONReader::asBoolean(const JSON& value, const QString& path)
{
    if (auto b = value.boolean())
        return *b;
    mismatch(value, "a Boolean", path);
}

double JSONReader::asNumber(const JSON& value, const QString& path)
{
    if (auto n = value.number())
        return *n;
    mismatch(value, "a number", path);
}

qint64 JSONReader::asInteger(const JSON& value, const QString& path)
{
    // Called first so that a value that is not a number gives a type mismatch; 2.5 passes this and
    // fails below as an invalid value. The double also serves the message, where 17 digits
    // identify it uniquely.
    const double n = asNumber(value, path);
    if (auto i = value.integer())
        return *i;
    throw JSONError(JSONError::Kind::invalidValue, path,
                    QStringLiteral("the number %1 is not a 64-bit integer").arg(n, 0, 'g', 17));
}

// Two separate failures: a value that is not a string is a type mismatch, and a string that
// Uuid::parse refuses is an invalid value. The message leaves out the text itself.
Uuid JSONReader::asUuid(const JSON& value, const QString& path)
{
    const QString text = asString(value, path);
    if (auto id = Uuid::parse(text))
        return *id;
    throw JSONError(JSONError::Kind::invalidValue, path, QStringLiteral("the text is not a UUID"));
}

// The reference points into value and is good only as long as value is; nothing is copied.
const JSON::Array& JSONReader::asArray(const JSON& value, const QString& path)
{
    if (const JSON::Array* a = value.array())
        return *a;
    mismatch(value, "an array", path);
}

} // namespace veltrum
