#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <utility>

namespace pelmora::test {

// A fresh folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    const QString& path() const { return m_path; }
    QString file(const QString& relative) const;
    // Writes a file below the folder (creating parents) and returns its path.
    QString write(const QString& relative, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Sets or unsets environment variables for one scope and restores the previous values.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const char* name, const QByteArray& value);
    void unset(const char* name);

private:
    void remember(const char* name);
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// Points XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and
// PELMORA_LOG_DIR at folders of a private temporary home, and fixes TZ and LANG.
class IsolatedEnvironment {
public:
    explicit IsolatedEnvironment(const QByteArray& tz = "UTC", const QByteArray& lang = "C.UTF-8");
    const TempDir& home() const { return m_home; }
    QString dataHome() const { return m_home.file(QStringLiteral("data")); }
    QString configHome() const { return m_home.file(QStringLiteral("config")); }
    QString stateHome() const { return m_home.file(QStringLiteral("state")); }
    QString logDir() const { return m_home.file(QStringLiteral("logs")); }

private:
    TempDir m_home;
    ScopedEnv m_env;
};

// The path of a committed fixture below tests/data.
QString fixturePath(const QString& relative);
QByteArray readFixture(const QString& relative);

} // namespace pelmora::test
