#pragma once

#include "platform/PreferenceKeys.h"
#include "support/Clock.h"
#include "support/Json.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <type_traits>

namespace veltrum {
class AppLog;
}

namespace pelmora {

// What a Preferences made for tests replaces.
struct PreferencesOptions {
    // Receives "preferences" events; AppLog::shared() when none.
    veltrum::AppLog* log = nullptr;
    // Stamps the name of a file set aside.
    std::shared_ptr<veltrum::Clock> clock = veltrum::Clock::system();
};

// The user's settings: one JSON object in a file, each value kept with its JSON type.
//
// Reads come from memory. Every set or remove writes through at once: under an advisory lock the file is
// read as it is on disk, this change (and any change whose write failed before) is merged into it, and the
// result replaces the file atomically. So two processes sharing the file (a fixture run beside a normal
// run) never erase each other's keys. A failed write keeps the value in memory, is logged, and is tried
// again with the next write; it never leaves a partial file.
//
// A file that is not a JSON object is renamed aside (".invalid-" and a UTC stamp) and the run starts empty.
//
// Typed reads answer nothing for a missing key and for a value of another type ("true" is no bool, 0.5 no
// integer, a list holding a number no text list). Bytes are stored as {"$data": "<Base64>"}.
//
// Main thread only.
class Preferences : public QObject {
    Q_OBJECT
public:
    using Options = PreferencesOptions;

    explicit Preferences(QString filePath, QObject* parent = nullptr);
    Preferences(QString filePath, Options options, QObject* parent = nullptr);
    ~Preferences() override;

    // $XDG_CONFIG_HOME/Pelmora/preferences.json, made on first use.
    static Preferences& standard();
    // Tests replace the standard instance (the caller keeps ownership); nullptr restores the default.
    static void setStandard(Preferences* preferences);
    static QString defaultFilePath();

    QString filePath() const;
    bool contains(const QString& key) const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<veltrum::JSON> value(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setDouble(const QString& key, double value);
    void setInteger(const QString& key, qint64 value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void setData(const QString& key, const QByteArray& value);
    // A value that cannot be written (a number that is not finite, at any depth) is refused: nothing
    // changes and "preferences"/"write_failed" is logged.
    void setValue(const QString& key, const veltrum::JSON& value);
    void remove(const QString& key);

    // Typed access through the registry (PreferenceKeys): `stored` answers nothing for a missing or mistyped
    // value, `read` answers the key's fallback then.
    template <typename T> std::optional<T> stored(const PreferenceKey<T>& key) const;
    template <typename T> T read(const PreferenceKey<T>& key) const { return stored(key).value_or(key.fallback); }
    template <typename T> void write(const PreferenceKey<T>& key, const std::type_identity_t<T>& value);
    template <typename T> void remove(const PreferenceKey<T>& key) { remove(key.name); }

    // The stored form of bytes, and its reading; nothing for any other shape or for invalid Base64.
    static veltrum::JSON encodeData(const QByteArray& bytes);
    static std::optional<QByteArray> decodeData(const veltrum::JSON& value);

signals:
    // Emitted after a set or remove that really changed the value in memory (also when its write failed).
    void changed(const QString& key);

private:
    void load();
    void store(const QString& key, std::optional<veltrum::JSON> value);
    bool writeThrough();
    // The file's object on disk, or nothing when it is missing; a file that is not an object is set aside.
    std::optional<veltrum::JSON::Object> readFile(bool& wasInvalid);
    void setAside();
    veltrum::AppLog& log() const;

    QString m_filePath;
    Options m_options;
    veltrum::JSON::Object m_values;
    // Keys whose last write failed: merged into the file with the next write.
    QSet<QString> m_unwritten;
};

template <typename T> std::optional<T> Preferences::stored(const PreferenceKey<T>& key) const
{
    if constexpr (std::is_same_v<T, bool>)
        return boolValue(key.name);
    else if constexpr (std::is_same_v<T, double>)
        return doubleValue(key.name);
    else if constexpr (std::is_same_v<T, qint64>)
        return integerValue(key.name);
    else if constexpr (std::is_same_v<T, QString>)
        return stringValue(key.name);
    else if constexpr (std::is_same_v<T, QStringList>)
        return stringListValue(key.name);
    else {
        static_assert(std::is_same_v<T, QByteArray>, "a preference is a bool, double, qint64, text, text list or bytes");
        return dataValue(key.name);
    }
}

template <typename T> void Preferences::write(const PreferenceKey<T>& key, const std::type_identity_t<T>& value)
{
    if constexpr (std::is_same_v<T, bool>)
        setBool(key.name, value);
    else if constexpr (std::is_same_v<T, double>)
        setDouble(key.name, value);
    else if constexpr (std::is_same_v<T, qint64>)
        setInteger(key.name, value);
    else if constexpr (std::is_same_v<T, QString>)
        setString(key.name, value);
    else if constexpr (std::is_same_v<T, QStringList>)
        setStringList(key.name, value);
    else {
        static_assert(std::is_same_v<T, QByteArray>, "a preference is a bool, double, qint64, text, text list or bytes");
        setData(key.name, value);
    }
}

} // namespace pelmora
