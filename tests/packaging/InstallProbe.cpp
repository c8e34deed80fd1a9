// Placed into an installed tree's bin/ by the installation tests: answers, as the program would from there,
// where its shared files, legal documents and credentials helper are, and what a credential read gives.
// One JSON object on standard output.

#include "account/AccountCredentialVault.h"
#include "account/AccountKeychain.h"
#include "platform/L10n.h"
#include "platform/Resources.h"
#include "platform/LegalDocument.h"
#include "state/AccountAccess.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using namespace pelmora;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QJsonObject answer;
    answer.insert(QStringLiteral("fileRoot"), Resources::fileRoot());
    const auto url = [](LegalDocument document, AppLanguage language) {
        const std::optional<QUrl> found = LegalDocuments::bundledURL(document, language);
        return found ? found->toString() : QString();
    };
    answer.insert(QStringLiteral("termsEnglish"), url(LegalDocument::terms, AppLanguage::english));
    answer.insert(QStringLiteral("privacyChinese"), url(LegalDocument::privacy, AppLanguage::traditionalChinese));
    answer.insert(QStringLiteral("translated"),
                  L10n::tr(QStringLiteral("Choose a file on this Mac or a connected drive."), AppLanguage::english));
    answer.insert(QStringLiteral("helper"), AccountCredentialVault::helperPath());

    const std::shared_ptr<AccountCredentialStore> store =
        AccountCredentialVault::bundled(QStringLiteral("https://accounts.invalid"));
    const bool inProcess = dynamic_cast<AccountKeychain*>(store.get()) != nullptr;
    answer.insert(QStringLiteral("store"), inProcess ? QStringLiteral("in-process") : QStringLiteral("helper"));
    // Only the failure matters here: the probe is not the program the helper is paired with, so a present
    // helper refuses it as well.
    if (!inProcess) {
        QString outcome = QStringLiteral("read");
        try {
            store->read();
        } catch (const AccountFailure& failure) {
            outcome = failure.code;
        }
        answer.insert(QStringLiteral("read"), outcome);
    }
    const QByteArray bytes = QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return 0;
}
