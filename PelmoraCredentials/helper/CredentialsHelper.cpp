/*
 * Turns one JSON request into a single credential operation and encodes what came of it.
 * handleRequest first settles the item's names, the operation and any decoded bytes, leaving
 * through refusal at the first check that fails, and only then makes one call on items. The
 * result, or the status of a caught AccountKeychainError, becomes a HelperOutcome, which replyText
 * turns into the reply's bytes. Status and exit code answer different questions: a read that finds
 * nothing gives itemNotFound with exit code 0, a malformed request badParameter with 1.
 */
#include "helper/CredentialsHelper.h"

#include "helper/CredentialRequest.h"
#include "keyring/AccountKeychainError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace pelmora::credentials {

HelperOutcome refusal(qint32 status)
{
    return HelperOutcome{status, std::nullopt, 1};
}

HelperOutcome handleRequest(const QByteArray& input, const QString& parentIdentifier, CredentialItems& items)
{
    // Checked before parsing, so an oversized input costs no parse. Input cut by readToEnd at this
    // same limit arrives one byte over it and is refused here.
    if (input.size() > maxRequestBytes)
        return refusal(HelperStatus::badParameter);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(input, &error);
    // An array parses as well as an object does; only an object is a request.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refusal(HelperStatus::badParameter);
    const QJsonObject request = document.object();

    const QJsonValue origin = request.value(QLatin1String("origin"));
    if (!origin.isString() || !isValidOrigin(origin.toString()))
        return refusal(HelperStatus::badParameter);
    // The origin names the item exactly as written: with and without a trailing "/" are two items.
    const QString account = origin.toString();
    // A parent identifier "app" gives the service "app.account.vault.v1", so parents with
    // different identifiers never share an item.
    const QString service = parentIdentifier + QLatin1String(vaultServiceSuffix);

    // A missing or non-text operation is as unknown as a misspelt one.
    const QJsonValue operationValue = request.value(QLatin1String("operation"));
    const QString operation = operationValue.isString() ? operationValue.toString() : QString();
    enum class Operation { read, write, remove } chosen;
    QByteArray written;
    if (operation == QLatin1String("read")) {
        chosen = Operation::read;
    } else if (operation == QLatin1String("write")) {
        // Looked at for a write only; a "data" member in a read or delete request is ignored.
        const QJsonValue data = request.value(QLatin1String("data"));
        if (!data.isString())
            return refusal(HelperStatus::badParameter);
        const std::optional<QByteArray> decoded = decodeStrictBase64(data.toString());
        if (!decoded)
            return refusal(HelperStatus::badParameter);
        written = *decoded;
        chosen = Operation::write;
    } else if (operation == QLatin1String("delete")) {
        chosen = Operation::remove;
    } else {
        return refusal(HelperStatus::badParameter);
    }

    try {
        switch (chosen) {
        case Operation::read:
            if (const std::optional<QByteArray> stored = items.read(service, account))
                return HelperOutcome{KeyringStatus::success, *stored, 0};
            return HelperOutcome{KeyringStatus::itemNotFound, std::nullopt, 0};
        case Operation::write:
            // Adds the item when there is none: a write never answers "no item".
            items.write(service, account, written);
            return HelperOutcome{KeyringStatus::success, std::nullopt, 0};
        case Operation::remove:
            return HelperOutcome{items.remove(service, account) ? KeyringStatus::success : KeyringStatus::itemNotFound,
                                 std::nullopt, 0};
        }
    } catch (const AccountKeychainError& failure) {
        return HelperOutcome{failure.status, std::nullopt, 0};
    }
    // Every case above returns, so this answers only for a value outside the enumeration.
    return HelperOutcome{KeyringStatus::internalComponent, std::nullopt, 0};
}

QByteArray replyText(const HelperOutcome& outcome)
{
    QJsonObject reply{{QStringLiteral("status"), outcome.status}};
    // Presence decides, not size: an item stored with no bytes still yields a "data" member,
    // holding an empty text.
    if (outcome.data)
        reply.insert(QStringLiteral("data"), QString::fromLatin1(outcome.data->toBase64()));
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

} // namespace pelmora::credentials
