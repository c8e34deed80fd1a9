/*
 * Holds the shared colour palette, converts projects to and from JSON and hashes them. Reading
 * takes the four members through one JSONReader, which is given the caller's path along with the
 * value.
 */
#include "model/Project.h"

namespace veltrum {

const QStringList& Project::palette()
{
    static const QStringList colors = {
        QStringLiteral("#7048C9"), QStringLiteral("#D9731A"), QStringLiteral("#1F8A7A"), QStringLiteral("#C2410C"),
        QStringLiteral("#2F5BBF"), QStringLiteral("#B4307A"), QStringLiteral("#4D7C0F"), QStringLiteral("#6B7280"),
    };
    return colors;
}

JSON Project::toJSON() const
{
    JSON::Object o;
    o.insert(QStringLiteral("id"), JSON(id.upper()));
    o.insert(QStringLiteral("name"), JSON(name));
    o.insert(QStringLiteral("color"), JSON(color));
    o.insert(QStringLiteral("order"), JSON(order));
    return JSON(std::move(o));
}

Project Project::fromJSON(const JSON& json, const QString& path)
{
    const JSONReader r(json, path);
    Project p;
    p.id = r.uuid(QStringLiteral("id"));
    p.name = r.string(QStringLiteral("name"));
    // The colour is taken as text and is not compared with the palette.
    p.color = r.string(QStringLiteral("color"));
    p.order = r.integer(QStringLiteral("order"));
    return p;
}

size_t qHash(const Project& p, size_t seed) noexcept
{
    // These are the same four fields the defaulted equality compares, so equal projects hash
    // alike. A field that equality ignores must not be added here.
    return qHashMulti(seed, p.id, p.name, p.color, p.order);
}

} // namespace veltrum
