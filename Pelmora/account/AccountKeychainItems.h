#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace pelmora {

// Access to generic keyring items by service and account. Failures are thrown as AccountKeychainError.
class AccountKeychainItems {
public:
    virtual ~AccountKeychainItems() = default;
    // The item's data; nothing when there is no item.
    virtual std::optional<QByteArray> read(const QString& service, const QString& account) = 0;
    // With data: stores it, replacing the item's data or creating the item. Without: deletes the item (an
    // absent item is no error).
    virtual void write(const std::optional<QByteArray>& data, const QString& service, const QString& account) = 0;
};

// The desktop's keyring, never prompting.
class SystemAccountKeychainItems : public AccountKeychainItems {
public:
    std::optional<QByteArray> read(const QString& service, const QString& account) override;
    void write(const std::optional<QByteArray>& data, const QString& service, const QString& account) override;
};

} // namespace pelmora
