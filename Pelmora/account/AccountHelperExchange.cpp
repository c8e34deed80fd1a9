#include "account/AccountHelperExchange.h"

#include "log/AppLog.h"
#include "log/LogRecord.h"
#include "state/AccountAccess.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <cmath>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

// Why an exchange failed; only ever turned into the one log line and the one failure.
struct HelperExchangeFailed {};

constexpr qint64 kNoItemStatus = -25300;
constexpr qint64 kMaxPairingRecordBytes = 4096;

class HelperFile {
public:
    explicit HelperFile(const QString& path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~HelperFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    HelperFile(const HelperFile&) = delete;
    HelperFile& operator=(const HelperFile&) = delete;

    int fd() const { return m_fd; }
    bool readAt(void* buffer, size_t size, off_t offset) const
    {
        return ::pread(m_fd, buffer, size, offset) == static_cast<ssize_t>(size);
    }

private:
    int m_fd;
};

// A file the helper depends on must belong to root or to us and be writable by no one else.
bool helperOwnedSafely(const struct stat& st)
{
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The contents of the helper's ".pelmora.pairing" section, up to its NUL; nothing when there is none.
std::optional<QByteArray> readPairingSection(const HelperFile& file)
{
    Elf64_Ehdr header;
    if (!file.readAt(&header, sizeof header, 0) || ::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shnum == 0 || header.e_shnum > 4096 || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!file.readAt(sections.data(), sections.size() * sizeof(Elf64_Shdr), static_cast<off_t>(header.e_shoff)))
        return std::nullopt;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_size == 0 || names.sh_size > (1u << 20))
        return std::nullopt;
    QByteArray nameTable(static_cast<qsizetype>(names.sh_size), '\0');
    if (!file.readAt(nameTable.data(), nameTable.size(), static_cast<off_t>(names.sh_offset)))
        return std::nullopt;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= names.sh_size)
            continue;
        if (qstrcmp(nameTable.constData() + section.sh_name, ".pelmora.pairing") != 0)
            continue;
        if (section.sh_type == SHT_NOBITS || section.sh_size == 0 ||
            section.sh_size > static_cast<quint64>(kMaxPairingRecordBytes))
            return std::nullopt;
        QByteArray record(static_cast<qsizetype>(section.sh_size), '\0');
        if (!file.readAt(record.data(), record.size(), static_cast<off_t>(section.sh_offset)))
            return std::nullopt;
        const qsizetype end = record.indexOf('\0');
        return end < 0 ? record : record.left(end);
    }
    return std::nullopt;
}

// Only what the helper needs to reach the keyring; never the loader's variables.
QProcessEnvironment helperEnvironment()
{
    const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME", "LANG"}) {
        const QString key = QString::fromLatin1(name);
        if (ours.contains(key))
            environment.insert(key, ours.value(key));
    }
    return environment;
}

// Standard padded Base64 and nothing else: the text must be exactly what encoding its bytes gives.
std::optional<QByteArray> strictBase64(const QString& text)
{
    const QByteArray encoded = text.toLatin1();
    if (encoded.size() % 4 != 0 || QString::fromLatin1(encoded) != text)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64() != encoded)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

AccountHelperExchange::AccountHelperExchange(QString helperPath, QString origin, QString helperIdentifier,
                                             int timeLimitMs, veltrum::AppLog* log)
    : m_helperPath(std::move(helperPath)), m_origin(std::move(origin)),
      m_helperIdentifier(std::move(helperIdentifier)), m_timeLimitMs(timeLimitMs), m_log(log)
{
}

QString AccountHelperExchange::applicationDigest()
{
    static const QString digest = [] {
        QFile self(QStringLiteral("/proc/self/exe"));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!self.open(QIODevice::ReadOnly) || !hash.addData(&self))
            return QString();
        return QString::fromLatin1(hash.result().toHex());
    }();
    return digest;
}

std::optional<QByteArray> AccountHelperExchange::operator()(const QString& operation,
                                                            const std::optional<QByteArray>& data) const
{
    try {
        return communicate(operation, data);
    } catch (const HelperExchangeFailed&) {
    } catch (const std::exception&) {
    }
    (m_log ? *m_log : veltrum::AppLog::shared())
        .record(QStringLiteral("keychain"), QStringLiteral("vault_access_failed"), veltrum::LogLevel::error);
    throw AccountFailure(QStringLiteral("secure_storage_unavailable"));
}

// This check keeps the application from talking to a helper that was not built for it (a stale build, a
// copied program, a file someone else can change). It is a consistency check, not a boundary against code
// running as the same user, which could replace either program anyway. The file is checked, then started by
// its path: the window between the two is accepted.
bool AccountHelperExchange::helperIsPaired() const
{
    const HelperFile file(m_helperPath);
    struct stat st;
    if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0 ||
        !helperOwnedSafely(st))
        return false;
    struct stat folder;
    const QByteArray folderPath = QFile::encodeName(QFileInfo(m_helperPath).absolutePath());
    if (::stat(folderPath.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode) || !helperOwnedSafely(folder))
        return false;
    const std::optional<QByteArray> record = readPairingSection(file);
    if (!record)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(*record);
    const QJsonObject pairing = document.object();
    const QString digest = applicationDigest();
    return document.isObject() && !digest.isEmpty() &&
           pairing.value(QLatin1String("CFBundleIdentifier")).toString() == m_helperIdentifier &&
           pairing.value(QLatin1String("PelmoraParentSHA256")).toString() == digest;
}

std::optional<QByteArray> AccountHelperExchange::communicate(const QString& operation,
                                                             const std::optional<QByteArray>& data) const
{
    QJsonObject request{{QStringLiteral("operation"), operation}, {QStringLiteral("origin"), m_origin}};
    if (data)
        request.insert(QStringLiteral("data"), QString::fromLatin1(data->toBase64()));
    const QByteArray requestText = QJsonDocument(request).toJson(QJsonDocument::Compact);
    if (requestText.size() > maxRequestBytes)
        throw HelperExchangeFailed{};
    if (!helperIsPaired())
        throw HelperExchangeFailed{};

    QProcess helper;
    helper.setProgram(m_helperPath);
    helper.setArguments({});
    helper.setProcessEnvironment(helperEnvironment());
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.setProcessChannelMode(QProcess::SeparateChannels);

    // A helper stuck on the session bus must not hold the window for ever: the whole exchange has one
    // time limit, after which the helper is killed and reaped.
    const QDeadlineTimer deadline(m_timeLimitMs);
    const auto giveUp = [&helper] {
        helper.kill();
        helper.waitForFinished(-1);
        throw HelperExchangeFailed{};
    };
    helper.start(QIODevice::ReadWrite);
    if (!helper.waitForStarted(static_cast<int>(deadline.remainingTime())))
        giveUp();
    if (helper.write(requestText) != requestText.size())
        giveUp();
    helper.closeWriteChannel();
    while (helper.state() != QProcess::NotRunning) {
        if (deadline.hasExpired())
            giveUp();
        helper.waitForFinished(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QByteArray output = helper.readAllStandardOutput();
    const bool exitedCleanly = helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;

    QJsonParseError parseError;
    const QJsonDocument reply = QJsonDocument::fromJson(output, &parseError);
    if (parseError.error != QJsonParseError::NoError || !reply.isObject())
        throw HelperExchangeFailed{};
    const QJsonObject object = reply.object();
    const QJsonValue statusValue = object.value(QLatin1String("status"));
    if (!statusValue.isDouble())
        throw HelperExchangeFailed{};
    const double number = statusValue.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 2147483647.0)
        throw HelperExchangeFailed{};
    const auto status = static_cast<qint64>(number);
    if (status == kNoItemStatus)
        return std::nullopt;
    if (status != 0 || !exitedCleanly)
        throw HelperExchangeFailed{};
    const QJsonValue dataValue = object.value(QLatin1String("data"));
    if (!dataValue.isString())
        return std::nullopt;
    std::optional<QByteArray> decoded = strictBase64(dataValue.toString());
    if (!decoded)
        throw HelperExchangeFailed{};
    return decoded;
}

} // namespace pelmora
