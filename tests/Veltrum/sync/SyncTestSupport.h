/*
 * Turns literals into JSON fixtures and derives variants of them by removing, nulling or replacing
 * one member. The three variant helpers share the path walk in edited, which takes its root by
 * value and returns the changed result, so a test can derive many cases from one base value.
 */
#pragma once

#include "support/Json.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace veltrum::test {

inline JSON parse(const char* text)
{
    return JSON::parse(QByteArray(text));
}

inline JSON::Object object(const char* text)
{
    return *parse(text).object();
}

inline QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// Changes the member at a dotted path ("state.base.A.kind", "rejected.0.id"): `change` gets the parent
// container and the last segment. Array elements are named by their index.
inline JSON edited(JSON root, const QString& path, const std::function<void(JSON::Object&, const QString&)>& change)
{
    const QStringList parts = path.split(QLatin1Char('.'));
    std::function<void(JSON&, qsizetype)> walk = [&](JSON& node, qsizetype i) {
        if (JSON::Array* array = node.array()) {
            // The index uses up a segment without the last-segment test, so a path must end at an
            // object member: "rejected.0.id" works, while "rejected.0" would read past the end of
            // parts.
            walk((*array)[parts[i].toLongLong()], i + 1);
            return;
        }
        JSON::Object& o = *node.object();
        if (i == parts.size() - 1)
            change(o, parts[i]);
        else
            walk(o[parts[i]], i + 1);
    };
    walk(root, 0);
    return root;
}

inline JSON without(const JSON& root, const QString& path)
{
    return edited(root, path, [](JSON::Object& o, const QString& key) { o.remove(key); });
}

inline JSON nulled(const JSON& root, const QString& path)
{
    return edited(root, path, [](JSON::Object& o, const QString& key) { o.insert(key, JSON()); });
}

inline JSON replaced(const JSON& root, const QString& path, const JSON& value)
{
    return edited(root, path, [&](JSON::Object& o, const QString& key) { o.insert(key, value); });
}

} // namespace veltrum::test
