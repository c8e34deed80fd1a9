#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace pelmora::credentials {

// The one kind of item the helper keeps: bytes under a pair of "service" and "account" attributes. The
// helper's logic talks to the keyring only through this, so that it can be tested without one. A failed call
// throws AccountKeychainError with the keyring's status.
class CredentialItems {
public:
    virtual ~CredentialItems() = default;
    // The item's bytes; nothing when there is no item.
    virtual std::optional<QByteArray> read(const QString& service, const QString& account) = 0;
    // Adds the item or replaces its bytes.
    virtual void write(const QString& service, const QString& account, const QByteArray& data) = 0;
    // Whether there was an item to delete.
    virtual bool remove(const QString& service, const QString& account) = 0;
};

// The desktop's keyring, through the keyring layer.
class KeyringItems final : public CredentialItems {
public:
    std::optional<QByteArray> read(const QString& service, const QString& account) override;
    void write(const QString& service, const QString& account, const QByteArray& data) override;
    bool remove(const QString& service, const QString& account) override;
};

} // namespace pelmora::credentials
