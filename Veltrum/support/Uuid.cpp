/*
 * Creates, reads and writes 16-byte ids in their 36-character text form. Both parse overloads hand
 * a character accessor to one shared parser, which looks digits up in a table built at compile
 * time, and the formatters share one writer that differs only in the digit alphabet and the
 * character type. Bytes stand in the same order in memory and in the text.
 */
#include "support/Uuid.h"

#include <QUuid>

namespace veltrum {

namespace {

// Each character's digit value, -1 for a character that is no hex digit.
constexpr std::array<std::int8_t, 256> hexDigits = [] {
    std::array<std::int8_t, 256> digits{};
    // Without this fill, characters that are no hex digit would keep the value 0 and read as a
    // valid digit.
    digits.fill(-1);
    for (int c = 0; c < 10; ++c)
        digits[size_t('0' + c)] = std::int8_t(c);
    for (int c = 0; c < 6; ++c) {
        digits[size_t('a' + c)] = std::int8_t(10 + c);
        digits[size_t('A' + c)] = std::int8_t(10 + c);
    }
    return digits;
}();

int hexValue(char16_t u)
{
    // Units from 256 up, such as a full-width digit, lie outside the table and must not index it.
    return u < hexDigits.size() ? hexDigits[u] : -1;
}

// Writes the 36 characters of the text in place: ids are formatted for every record of every save.
template <typename Char> void write(const std::array<std::uint8_t, 16>& bytes, const char* digits, Char* at)
{
    for (int i = 0; i < 16; ++i) {
        // The dashes go before bytes 4, 6, 8 and 10, which puts them at offsets 8, 13, 18 and 23.
        // With 32 digits that makes 36 characters, and `at` must have room for all of them; no
        // terminator is written.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *at++ = Char('-');
        *at++ = Char(digits[bytes[i] >> 4]);
        *at++ = Char(digits[bytes[i] & 0xF]);
    }
}

constexpr char lowerDigits[] = "0123456789abcdef";
constexpr char upperDigits[] = "0123456789ABCDEF";

QString format(const std::array<std::uint8_t, 16>& bytes, const char* digits)
{
    QString out(36, Qt::Uninitialized);
    write(bytes, digits, out.data());
    return out;
}

} // namespace

Uuid Uuid::generate()
{
    const QByteArray raw = QUuid::createUuid().toRfc4122();
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 16; ++i)
        bytes[i] = std::uint8_t(raw[i]);
    return fromBytes(bytes);
}

namespace {

// `at(i)` gives the i-th character's code.
template <typename At> std::optional<std::array<std::uint8_t, 16>> parseBytes(qsizetype size, At at)
{
    // Where each byte's two digits start: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx". Ids are parsed for every
    // stored row a load reads.
    static constexpr std::array<qsizetype, 16> starts = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    // The size test comes first, so `at` is not asked for a position beyond the text.
    if (size != 36 || at(8) != u'-' || at(13) != u'-' || at(18) != u'-' || at(23) != u'-')
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    int invalid = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        const int hi = hexValue(at(starts[i]));
        const int lo = hexValue(at(starts[i] + 1));
        // Digit values 0 to 15 leave the sign bit clear, while -1 sets it for good, so one test
        // after the loop covers all 32 digits.
        invalid |= hi | lo; // negative once any is
        // "3f" gives 3 << 4 | 15 = 63.
        bytes[i] = std::uint8_t((hi & 0xF) << 4 | (lo & 0xF));
    }
    if (invalid < 0)
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<Uuid> Uuid::parse(QStringView text)
{
    const auto bytes = parseBytes(text.size(), [text](qsizetype i) { return text[i].unicode(); });
    return bytes ? std::optional<Uuid>(fromBytes(*bytes)) : std::nullopt;
}

std::optional<Uuid> Uuid::parse(QLatin1StringView text)
{
    const auto bytes = parseBytes(text.size(), [text](qsizetype i) { return char16_t(uchar(text[i].toLatin1())); });
    return bytes ? std::optional<Uuid>(fromBytes(*bytes)) : std::nullopt;
}

Uuid Uuid::fromBytes(const std::array<std::uint8_t, 16>& bytes)
{
    Uuid id;
    id.m_bytes = bytes;
    return id;
}

QString Uuid::upper() const
{
    return format(m_bytes, upperDigits);
}

QString Uuid::lower() const
{
    return format(m_bytes, lowerDigits);
}

void Uuid::appendLower(QByteArray& out) const
{
    const qsizetype at = out.size();
    // Grows the array once and fills the new room directly; what `out` held before stays in front.
    out.resize(at + 36);
    write(m_bytes, lowerDigits, out.data() + at);
}

bool Uuid::isNull() const
{
    for (auto b : m_bytes)
        if (b != 0)
            return false;
    return true;
}

size_t qHash(const Uuid& id, size_t seed) noexcept
{
    return qHashBits(id.bytes().data(), id.bytes().size(), seed);
}

} // namespace veltrum
