#include "support/Uuid.h"

#include <QUuid>

namespace veltrum {

namespace {

int hexValue(char16_t u)
{
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QString format(const std::array<std::uint8_t, 16>& bytes, const char* digits)
{
    // Written in place: ids are formatted for every record of every save.
    QString out(36, Qt::Uninitialized);
    QChar* at = out.data();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *at++ = QLatin1Char('-');
        *at++ = QLatin1Char(digits[bytes[i] >> 4]);
        *at++ = QLatin1Char(digits[bytes[i] & 0xF]);
    }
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
    if (size != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    int byte = 0;
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (at(i) != u'-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(at(i));
        const int lo = hexValue(at(i + 1));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[byte++] = std::uint8_t(hi << 4 | lo);
        i += 2;
    }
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
    return format(m_bytes, "0123456789ABCDEF");
}

QString Uuid::lower() const
{
    return format(m_bytes, "0123456789abcdef");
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
