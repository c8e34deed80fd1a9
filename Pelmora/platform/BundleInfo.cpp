/*
 * Loads the build's configuration as a JSON object and answers lookups in it. The override beside
 * the executable is tried first, and the compiled-in bytes are parsed only when it is absent or
 * unusable. Bytes that do not parse, or that hold something other than an object, count as no
 * dictionary, so the last resort is an empty one.
 */
#include "platform/BundleInfo.h"

#include "support/Files.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace pelmora {

using veltrum::JSON;

namespace {

std::optional<JSON::Object> parseObject(const QByteArray& bytes)
{
    try {
        JSON parsed = JSON::parse(bytes);
        if (JSON::Object* object = parsed.object())
            return std::move(*object);
    } catch (const veltrum::JSONError&) {
    }
    return std::nullopt;
}

} // namespace

const BundleInfo& BundleInfo::main()
{
    // Set up on the first call and fixed for the rest of the process: an Info.json changed later
    // has no effect until a restart.
    static const BundleInfo info = load(embedded(), overridePath(), [](const QString& line) {
        const QByteArray text = line.toLocal8Bit() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    });
    return info;
}

BundleInfo BundleInfo::load(const QByteArray& embedded, const QString& overridePath,
                            const std::function<void(const QString&)>& warn)
{
    // A missing override passes in silence; one that exists but cannot be read or parsed leads to
    // the warning below.
    if (!overridePath.isEmpty() && veltrum::Files::exists(overridePath)) {
        std::optional<JSON::Object> replacement;
        try {
            if (auto bytes = veltrum::Files::readIfExists(overridePath))
                replacement = parseObject(*bytes);
        } catch (const veltrum::FileError&) {
        }
        if (replacement)
            return BundleInfo(*std::move(replacement));
        if (warn)
            warn(QStringLiteral("pelmora: %1 is not a JSON object; using the built-in Info.json").arg(overridePath));
    }
    return BundleInfo(parseObject(embedded).value_or(JSON::Object{}));
}

QByteArray BundleInfo::embedded()
{
    QFile file(QStringLiteral(":/pelmora-build/Info.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString BundleInfo::overridePath()
{
    // applicationDirPath() needs the application object, and main() is already called before there
    // is one, so the link to the running executable is resolved instead.
    const QString folder = QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath()
                               : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    return folder + QStringLiteral("/Info.json");
}

std::optional<JSON> BundleInfo::value(const QString& key) const
{
    const auto it = m_dictionary.constFind(key);
    if (it == m_dictionary.cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> BundleInfo::string(const QString& key) const
{
    const auto it = m_dictionary.constFind(key);
    if (it == m_dictionary.cend())
        return std::nullopt;
    return it->string();
}

std::optional<QString> BundleInfo::identifier() const
{
    auto id = string(QStringLiteral("CFBundleIdentifier"));
    if (id && id->isEmpty())
        return std::nullopt;
    return id;
}

} // namespace pelmora
