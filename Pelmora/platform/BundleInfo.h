#pragma once

#include "support/Json.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace pelmora {

// The build's configuration under the keys the rest of the program knows ("CFBundleIdentifier",
// "CFBundleShortVersionString", "PelmoraBuildChannel", "PelmoraDataDirectory", "SUFeedURL", ...).
// The build writes it as Info.json from CMake cache variables (an empty value leaves its key out) and
// compiles it in; an Info.json beside the executable replaces it wholly, values keeping their JSON types.
//
// Consumers take a BundleInfo value, so tests hand them any dictionary.
class BundleInfo {
public:
    BundleInfo() = default;
    explicit BundleInfo(veltrum::JSON::Object dictionary) : m_dictionary(std::move(dictionary)) {}

    // The running program's, read once: the Info.json beside the executable when that is a JSON object,
    // else the compiled-in one (with one line on standard error naming the file that was not used).
    static const BundleInfo& main();
    // What main() does, with its inputs given. `warn` receives the one line about an unusable override.
    static BundleInfo load(const QByteArray& embedded, const QString& overridePath,
                           const std::function<void(const QString&)>& warn);
    // The compiled-in Info.json.
    static QByteArray embedded();
    // Info.json beside the running executable (links resolved).
    static QString overridePath();

    const veltrum::JSON::Object& dictionary() const { return m_dictionary; }
    bool contains(const QString& key) const { return m_dictionary.contains(key); }
    std::optional<veltrum::JSON> value(const QString& key) const;
    // The value when it is text.
    std::optional<QString> string(const QString& key) const;
    // "CFBundleIdentifier" when it is non-empty text.
    std::optional<QString> identifier() const;

    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;

private:
    veltrum::JSON::Object m_dictionary;
};

} // namespace pelmora
