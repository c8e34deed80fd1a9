#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace veltrum {
class AppLog;
}

namespace pelmora {

// One exchange with the credentials helper: checks that the file is the helper built for this application,
// starts it with no arguments, writes one JSON request to its input, reads one JSON reply and waits for it
// to exit, within a time limit. Every failure is logged once ("keychain"/"vault_access_failed") and thrown as
// AccountFailure "secure_storage_unavailable"; no request or reply bytes ever reach the log. Main thread.
class AccountHelperExchange {
public:
    static constexpr qsizetype maxRequestBytes = 1048576;
    static constexpr int defaultTimeLimitMs = 10000;

    // `helperIdentifier` is the identifier the helper's pairing record must name.
    AccountHelperExchange(QString helperPath, QString origin, QString helperIdentifier,
                          int timeLimitMs = defaultTimeLimitMs, veltrum::AppLog* log = nullptr);

    // The reply's data, or nothing when the helper holds no item.
    std::optional<QByteArray> operator()(const QString& operation, const std::optional<QByteArray>& data) const;

    // Lower-case hex SHA-256 of the running executable, read once per process.
    static QString applicationDigest();

private:
    std::optional<QByteArray> communicate(const QString& operation, const std::optional<QByteArray>& data) const;
    bool helperIsPaired() const;

    QString m_helperPath;
    QString m_origin;
    QString m_helperIdentifier;
    int m_timeLimitMs;
    veltrum::AppLog* m_log;
};

} // namespace pelmora
