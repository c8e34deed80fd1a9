#include "account/AccountClient.h"

#include "state/AccountMessages.h"
#include "support/Text.h"

#include <QSet>

namespace pelmora {

using veltrum::Text::canonicallyEqual;

namespace {

constexpr qsizetype kPasswordMinScalars = 8;
constexpr qsizetype kPasswordMaxScalars = 128;

} // namespace

QString AccountClient::message(const std::exception& error)
{
    return AccountMessages::message(error);
}

const QStringList& AccountClient::commonPasswords()
{
    // Each entry passes the length rule on its own, so only this list can refuse it.
    static const QStringList list = {
        QStringLiteral("password"),   QStringLiteral("password1"), QStringLiteral("password123"),
        QStringLiteral("12345678"),   QStringLiteral("123456789"), QStringLiteral("1234567890"),
        QStringLiteral("11111111"),   QStringLiteral("00000000"),  QStringLiteral("87654321"),
        QStringLiteral("123123123"),  QStringLiteral("qwertyui"),  QStringLiteral("qwerty123"),
        QStringLiteral("qwertyuiop"), QStringLiteral("1q2w3e4r"),  QStringLiteral("zaq12wsx"),
        QStringLiteral("abc12345"),   QStringLiteral("iloveyou"),  QStringLiteral("sunshine"),
        QStringLiteral("princess"),   QStringLiteral("football"),  QStringLiteral("baseball"),
        QStringLiteral("superman"),   QStringLiteral("trustno1"),  QStringLiteral("whatever"),
        QStringLiteral("starwars"),   QStringLiteral("computer"),  QStringLiteral("welcome1"),
        QStringLiteral("letmein123"), QStringLiteral("dragon123"),
    };
    return list;
}

AccountClient::PasswordRules AccountClient::passwordRules(const QString& password, const QString& email)
{
    static const QSet<QString> common(commonPasswords().cbegin(), commonPasswords().cend());
    const QString normalized = veltrum::Text::nfc(password);
    PasswordRules rules;
    const qsizetype scalars = veltrum::Text::scalarCount(normalized);
    rules.length = scalars >= kPasswordMinScalars && scalars <= kPasswordMaxScalars;
    // The list is ASCII and in NFC, so an exact lookup of the NFC form is canonical equality.
    const QString lowered = veltrum::Text::nfc(veltrum::Text::lowerLocaleFree(normalized));
    if (common.contains(lowered)) {
        rules.common = false;
    } else {
        const QString address = veltrum::Text::lowerLocaleFree(veltrum::Text::trimmed(email));
        rules.common = !canonicallyEqual(address, lowered);
    }
    return rules;
}

} // namespace pelmora
