#pragma once

#include <QString>
#include <QUrl>

namespace pelmora {

// The account service's origin as configured. The text stays exactly as written (it names the keyring item
// of the origin's credentials); the URL is what requests are built on.
struct AccountOrigin {
    QString text;
    QUrl url;

    friend bool operator==(const AccountOrigin&, const AccountOrigin&) = default;
};

} // namespace pelmora
