#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QWidget;

namespace pelmora {

// The interface's symbols, asked for by the names the views use ("sun.max", "tray", "checkmark.circle.fill"),
// drawn from the bundled open icon set (SVG, see the licence beside them) in one colour. The files draw in
// the current colour, which the SVG renderer paints black: an image is the shape's coverage filled with the
// colour asked for. Images are cached. Main thread only.
//
// Write a symbol name as a literal on a line that calls Icons or names a symbol, so that the source check
// among the tests finds it in the table.
class Icons {
public:
    // Every symbol name the table knows, in table order.
    static QStringList symbolNames();
    static bool contains(const QString& symbol);
    // The file of a symbol, relative to the icon folder ("outline/sun.svg"); empty for an unknown name.
    static QString fileName(const QString& symbol);
    // The icon folder in the application's resources, with the icon set's LICENSE.
    static QString folder();

    // The symbol as a square image `pixelSize` logical pixels wide at the given device pixel ratio. An
    // unknown name gives a null image (and one warning per name).
    static QImage image(const QString& symbol, int pixelSize, const QColor& color, qreal devicePixelRatio = 1.0);
    // The same at the pixel ratio of the screen the widget is on.
    static QPixmap pixmap(const QString& symbol, int pixelSize, const QColor& color, const QWidget* widget);

    static void clearCache();
    static qsizetype cacheSize();
};

} // namespace pelmora
