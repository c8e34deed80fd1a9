#pragma once

#include <QString>
#include <QStringView>

namespace pelmora {

// Texts kept within what the space database accepts on every save, so that one long paste cannot make
// every later save fail. Titles and names are cut at their scalar limit on a grapheme boundary (cutting
// inside a cluster would leave half a character); notes at their byte limit on a scalar boundary. U+0000,
// which the database refuses in titles and names, is removed from them.
namespace StorageText {

QString clampTitle(QStringView text);
QString clampName(QStringView text);
QString clampNotes(QStringView text);
// A tag or value name is refused rather than cut: a cut name would be another name.
bool fitsName(QStringView name);

} // namespace StorageText
} // namespace pelmora
