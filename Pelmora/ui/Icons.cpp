/*
 * Turns symbol names into square images of one colour, drawn from SVG files. A request goes
 * through the image cache, then the symbol's file name, then the parsed renderer for that file,
 * and the rendered result is cached. All of this state sits in one Store that the static methods
 * share without a lock. Failed requests return a null image and are not cached, so they repeat the
 * lookup but not the warning.
 */
#include "ui/Icons.h"

#include <QHash>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QWidget>
#include <QtDebug>
#include <memory>

namespace pelmora {

namespace {

struct Entry {
    const char* symbol;
    const char* file;
};

// Symbol name -> file of the icon set. scripts/refresh-icons.sh copies exactly the files named here.
constexpr Entry table[] = {
    {"arrow.left", "outline/arrow-left.svg"},
    {"arrow.right.circle", "outline/circle-arrow-right.svg"},
    {"arrow.triangle.2.circlepath", "outline/refresh.svg"},
    {"arrow.up", "outline/arrow-up.svg"},
    {"bell", "outline/bell.svg"},
    {"bell.badge", "outline/bell-ringing.svg"},
    {"bell.slash", "outline/bell-off.svg"},
    {"calendar", "outline/calendar.svg"},
    {"calendar.badge.clock", "outline/calendar-clock.svg"},
    {"calendar.badge.minus", "outline/calendar-minus.svg"},
    {"checkmark", "outline/check.svg"},
    {"checkmark.circle", "outline/circle-check.svg"},
    {"checkmark.circle.fill", "filled/circle-check.svg"},
    {"checkmark.square.fill", "filled/square-check.svg"},
    {"chevron.down", "outline/chevron-down.svg"},
    {"chevron.left", "outline/chevron-left.svg"},
    {"chevron.right", "outline/chevron-right.svg"},
    {"chevron.up", "outline/chevron-up.svg"},
    {"circle", "outline/circle.svg"},
    {"circle.lefthalf.filled", "filled/contrast.svg"},
    {"clock", "outline/clock.svg"},
    {"doc.text.magnifyingglass", "outline/file-search.svg"},
    {"ellipsis", "outline/dots.svg"},
    {"envelope", "outline/mail.svg"},
    {"exclamationmark.circle", "outline/alert-circle.svg"},
    {"exclamationmark.triangle.fill", "filled/alert-triangle.svg"},
    {"externaldrive", "outline/database.svg"},
    {"eye", "outline/eye.svg"},
    {"eye.slash", "outline/eye-off.svg"},
    {"flag", "outline/flag.svg"},
    {"flag.fill", "filled/flag.svg"},
    {"gearshape", "outline/settings.svg"},
    {"globe", "outline/world.svg"},
    {"icloud", "outline/cloud.svg"},
    {"info.circle", "outline/info-circle.svg"},
    {"internaldrive", "outline/server.svg"},
    {"iphone", "outline/device-mobile.svg"},
    {"keyboard", "outline/keyboard.svg"},
    {"laptopcomputer", "outline/device-laptop.svg"},
    {"line.3.horizontal.decrease", "outline/filter-2.svg"},
    {"lock", "outline/lock.svg"},
    {"moon", "outline/moon.svg"},
    {"pencil", "outline/pencil.svg"},
    {"person.crop.circle", "outline/user-circle.svg"},
    {"pin", "outline/pin.svg"},
    {"pin.fill", "filled/pin.svg"},
    {"plus", "outline/plus.svg"},
    {"questionmark.circle", "outline/help-circle.svg"},
    {"rectangle.compress.vertical", "outline/fold.svg"},
    {"slider.horizontal.3", "outline/adjustments-horizontal.svg"},
    {"square", "outline/square.svg"},
    {"square.and.arrow.down", "outline/download.svg"},
    {"square.and.arrow.up", "outline/upload.svg"},
    {"sun.max", "outline/sun.svg"},
    {"trash", "outline/trash.svg"},
    {"tray", "outline/inbox.svg"},
    {"wifi.slash", "outline/wifi-off.svg"},
    {"xmark", "outline/x.svg"},
};

// Beyond this many images the cache starts over; views ask for a few dozen.
constexpr qsizetype cacheLimit = 2048;

struct ImageKey {
    QString symbol;
    int pixelSize;
    // The 64-bit colour includes alpha, so a translucent variant gets an image of its own.
    quint64 color;
    // The ratio in whole thousandths, 1.25 as 1250, so that keys compare and hash exactly. Ratios
    // that round to the same thousandth share an image.
    int ratioPermille;
    bool operator==(const ImageKey&) const = default;
};

// Must use only fields that operator== compares, since equal keys have to hash alike. A field
// added to the key belongs in both, or lookups could confuse different images.
size_t qHash(const ImageKey& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.symbol, key.pixelSize, key.color, key.ratioPermille);
}

// Renderers are kept by file, images by the full key. One warned set serves both kinds of failure,
// so a name is reported once in total.
struct Store {
    QHash<QString, QString> files;
    QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    QHash<ImageKey, QImage> images;
    QSet<QString> warned;

    Store()
    {
        // A later row with the same symbol would replace an earlier one here, while symbolNames()
        // would list both.
        for (const Entry& entry : table)
            files.insert(QString::fromLatin1(entry.symbol), QString::fromLatin1(entry.file));
    }
};

Store& store()
{
    static Store instance;
    return instance;
}

// The store keeps ownership of the renderer. The plain pointer stays good because nothing removes
// entries from renderers. A file that fails to load is stored as well, so it is not read again,
// and the caller has to check isValid().
QSvgRenderer* rendererFor(Store& s, const QString& file)
{
    auto found = s.renderers.find(file);
    if (found == s.renderers.end())
        found = s.renderers.insert(file, std::make_shared<QSvgRenderer>(Icons::folder() + u'/' + file));
    return found->get();
}

QImage render(QSvgRenderer* renderer, int pixelSize, const QColor& color, qreal ratio)
{
    // 16 logical pixels at ratio 1.5 give a side of 24. The lower bound matters for tiny ratios: a
    // side of 0 would make a null image, which cannot be painted on.
    const int side = qMax(1, qRound(pixelSize * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer->render(&painter, QRectF(0, 0, side, side));
    // Keep the shape's coverage, replace its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn scales the new colour by the alpha already in the image: a half-covered edge pixel
    // filled with opaque red ends up as half-transparent red, which keeps edges smooth.
    painter.fillRect(image.rect(), color);
    painter.end();
    // Set only after painting, so that the drawing above works in device pixels. With it, the
    // 24-pixel image at 1.5 takes up 16 logical pixels.
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

QStringList Icons::symbolNames()
{
    QStringList names;
    names.reserve(std::size(table));
    for (const Entry& entry : table)
        names.append(QString::fromLatin1(entry.symbol));
    return names;
}

bool Icons::contains(const QString& symbol)
{
    return store().files.contains(symbol);
}

QString Icons::fileName(const QString& symbol)
{
    return store().files.value(symbol);
}

QString Icons::folder()
{
    return QStringLiteral(":/pelmora/icons");
}

QImage Icons::image(const QString& symbol, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    Store& s = store();
    // The negated comparison also turns away NaN, which would pass a test for ratio <= 0.
    if (pixelSize <= 0 || !(devicePixelRatio > 0))
        return {};
    const ImageKey key{symbol, pixelSize, color.rgba64(), qRound(devicePixelRatio * 1000)};
    const auto cached = s.images.constFind(key);
    if (cached != s.images.constEnd())
        return *cached;

    const auto file = s.files.constFind(symbol);
    if (file == s.files.constEnd()) {
        if (!s.warned.contains(symbol)) {
            s.warned.insert(symbol);
            qWarning("Icons: no symbol named \"%s\"", qUtf8Printable(symbol));
        }
        return {};
    }
    QSvgRenderer* renderer = rendererFor(s, *file);
    // The renderer exists even when its file could not be loaded, so this is where a bad file
    // shows.
    if (!renderer->isValid()) {
        if (!s.warned.contains(symbol)) {
            s.warned.insert(symbol);
            qWarning("Icons: cannot read the file of \"%s\"", qUtf8Printable(symbol));
        }
        return {};
    }
    // Checked before the insert, so the cache never holds more than cacheLimit images. Images
    // already handed out survive the clear, because QImage shares its pixels by reference count.
    if (s.images.size() >= cacheLimit)
        s.images.clear();
    const QImage image = render(renderer, pixelSize, color, devicePixelRatio);
    s.images.insert(key, image);
    return image;
}

QPixmap Icons::pixmap(const QString& symbol, int pixelSize, const QColor& color, const QWidget* widget)
{
    // Without a widget the image is made for a ratio of 1.
    const qreal ratio = widget != nullptr ? widget->devicePixelRatioF() : 1.0;
    return QPixmap::fromImage(image(symbol, pixelSize, color, ratio));
}

void Icons::clearCache()
{
    // Drops only the images. Parsed renderers and the warned names stay, so the next request
    // renders again without reading the file.
    store().images.clear();
}

qsizetype Icons::cacheSize()
{
    return store().images.size();
}

} // namespace pelmora
