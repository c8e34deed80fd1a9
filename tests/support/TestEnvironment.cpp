/*
 * Gives tests temporary folders, reversible changes to environment variables and access to fixture
 * files. IsolatedEnvironment joins the first two: it makes folders below its own TempDir and
 * points variables at them through a ScopedEnv, whose destructor puts the old values back. The
 * environment belongs to the whole process, so overlapping scopes that change one variable must
 * end in the reverse order of their making.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ctime>
#include <stdexcept>

namespace pelmora::test {

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/pelmora-test-XXXXXX"))
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    // Resolves symbolic links, so that paths built from m_path match canonical ones even when the
    // system's temporary folder is reached through a link.
    m_path = QFileInfo(m_dir.path()).canonicalFilePath();
}

QString TempDir::file(const QString& relative) const
{
    return m_path + QLatin1Char('/') + relative;
}

QString TempDir::write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write a test file");
    return path;
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
{
    set(name, value);
}

ScopedEnv::~ScopedEnv()
{
    // Newest first, since a variable set twice is saved twice: starting from unset, setting A and
    // then B saves {none, A}, and undoing that backwards passes through A and ends unset.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
    // The C library keeps the zone it took from TZ until tzset() reads the variable again.
    tzset();
}

void ScopedEnv::remember(const char* name)
{
    std::optional<QByteArray> old;
    // An empty optional marks a variable that was not set, which differs from one set to an empty
    // value.
    if (qEnvironmentVariableIsSet(name))
        old = qgetenv(name);
    m_saved.append({QByteArray(name), old});
}

void ScopedEnv::set(const char* name, const QByteArray& value)
{
    remember(name);
    qputenv(name, value);
    tzset();
}

void ScopedEnv::unset(const char* name)
{
    remember(name);
    qunsetenv(name);
    tzset();
}

IsolatedEnvironment::IsolatedEnvironment(const QByteArray& tz, const QByteArray& lang)
{
    const struct {
        const char* name;
        const char* folder;
    } folders[] = {{"XDG_DATA_HOME", "data"},     {"XDG_CONFIG_HOME", "config"}, {"XDG_STATE_HOME", "state"},
                   {"XDG_CACHE_HOME", "cache"},   {"XDG_RUNTIME_DIR", "runtime"}, {"PELMORA_LOG_DIR", "logs"},
                   {"HOME", "home"}};
    for (const auto& f : folders) {
        const QString path = m_home.file(QString::fromLatin1(f.folder));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env.set(f.name, path.toLocal8Bit());
    }
    m_env.set("TZ", tz);
    m_env.set("LANG", lang);
}

QString fixturePath(const QString& relative)
{
    return QStringLiteral(PELMORA_TEST_DATA_DIR) + QLatin1Char('/') + relative;
}

QByteArray readFixture(const QString& relative)
{
    QFile f(fixturePath(relative));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture: " + relative.toStdString());
    return f.readAll();
}

} // namespace pelmora::test
