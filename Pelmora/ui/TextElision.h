#pragma once

#include <QFont>
#include <QString>

namespace pelmora {

// Shortening a text to a number of wrapped lines, which Qt does only for one line. Lines wrap at word
// boundaries, or anywhere inside a word too long for a line.
namespace TextElision {

// How many lines the text takes at this width.
int lineCount(const QString& text, const QFont& font, qreal width);

// The text as shown in at most `maxLines` lines: unchanged when it fits, otherwise with whole characters
// (grapheme clusters) taken out of the middle (Qt::ElideMiddle) or the end (Qt::ElideRight, the default
// for any other mode) and replaced by an ellipsis, keeping as much as fits.
QString elided(const QString& text, const QFont& font, qreal width, int maxLines,
               Qt::TextElideMode mode = Qt::ElideMiddle);

} // namespace TextElision

} // namespace pelmora
