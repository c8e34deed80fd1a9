#pragma once

#include "support/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace pelmora {

// An update feed that could not be read.
class AppcastError : public veltrum::Error {
public:
    explicit AppcastError(QString reason) : m_reason(std::move(reason)) {}
    QString description() const override { return m_reason; }

private:
    QString m_reason;
};

// The release feed: an RSS document whose items carry the build version ("sparkle:version", as an element
// or an attribute of the enclosure), an optional display version ("sparkle:shortVersionString") and the
// release page ("link").
namespace Appcast {

struct Item {
    QString version;
    QString displayVersion; // the version when the feed gives none
    QString title;
    QString link; // as written; may be empty
    friend bool operator==(const Item&, const Item&) = default;
};

// Items without a version are left out. Throws AppcastError for anything that is not well-formed XML
// with an <rss> root.
QList<Item> parse(const QByteArray& xml);

// Compares dotted versions numerically, segment by segment ("1.10" > "1.9", "2" == "2.0"); nothing when
// either is not digits and dots.
std::optional<int> compareVersions(const QString& a, const QString& b);

// The item with the greatest version above `current`; items whose version cannot be compared are
// passed over.
std::optional<Item> newest(const QList<Item>& items, const QString& current);

// The item's release page when it is an https address with a host; nothing otherwise.
std::optional<QUrl> releasePage(const Item& item);

} // namespace Appcast
} // namespace pelmora
