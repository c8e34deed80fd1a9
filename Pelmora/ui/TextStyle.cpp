#include "ui/TextStyle.h"

#include <QGuiApplication>

namespace pelmora::TextStyles {

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::footnote:
    case TextStyle::caption:
    case TextStyle::caption2:
        return 10;
    }
    return 13;
}

QFont::Weight weight(TextStyle style)
{
    return style == TextStyle::headline ? QFont::DemiBold : QFont::Normal;
}

QFont font(TextStyle style)
{
    return systemFont(pixelSize(style), weight(style));
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    // The application font is the desktop's interface font (the platform theme sets it); its family and
    // rendering hints are kept, its size and weight replaced. Sizes are pixels, never points.
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setItalic(false);
    return font;
}

} // namespace pelmora::TextStyles
