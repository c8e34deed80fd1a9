#pragma once

#include <QFont>

namespace pelmora {

// The interface's text sizes, in logical pixels, on the desktop's interface font.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2
};

namespace TextStyles {

int pixelSize(TextStyle style);
QFont::Weight weight(TextStyle style);
// The font of a text style.
QFont font(TextStyle style);
// The interface font at a size and weight of the caller's choosing.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace TextStyles

} // namespace pelmora
