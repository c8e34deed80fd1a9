#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <array>
#include <compare>
#include <cstdint>
#include <optional>

namespace veltrum {

// A 128-bit RFC 4122 identifier. Text is exactly 36 characters (8-4-4-4-12 hex digits, no braces),
// either case on reading; upper case in files and memory, lower case in databases.
class Uuid {
public:
    Uuid() = default; // the nil UUID
    static Uuid generate();
    static std::optional<Uuid> parse(QStringView text);
    static std::optional<Uuid> parse(QLatin1StringView text); // bytes as stored, without decoding them first
    static bool isValid(QStringView text) { return parse(text).has_value(); }

    QString upper() const;
    QString lower() const;
    // The lower-case text appended as bytes, for text assembled without strings.
    void appendLower(QByteArray& out) const;
    QString toString() const { return upper(); }
    bool isNull() const;
    const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }
    static Uuid fromBytes(const std::array<std::uint8_t, 16>& bytes);

    // Byte order equals the order of the upper-case text.
    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

size_t qHash(const Uuid& id, size_t seed = 0) noexcept;

} // namespace veltrum

template <>
struct std::hash<veltrum::Uuid> {
    size_t operator()(const veltrum::Uuid& id) const noexcept { return veltrum::qHash(id); }
};
