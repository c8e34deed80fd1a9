// Renders the product mark into the desktop's icon theme layout:
//   pelmora_render_icons <mark.svg> <icons folder> <icon name> <size>...
// writes <icons folder>/hicolor/<size>x<size>/apps/<icon name>.png for each size, and the SVG itself as
// hicolor/scalable/apps/<icon name>.svg. Run by the build; nothing of it ships but the pictures.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

// The mark is drawn across the full square, so an SVG that is not square comes out stretched, not
// padded.
bool writeIcon(QSvgRenderer& renderer, const QString& file, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds whatever was in its memory, and the mark need not cover every pixel.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    // mkpath also succeeds when the folder is already there; when it fails, the save is not tried.
    return QDir().mkpath(QFileInfo(file).path()) && image.save(file, "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is built, so this has to come
    // first. With it the tool needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <mark.svg> <icons folder> <icon name> <size>...\n", argv[0]);
        return 2;
    }
    const QString svg = QString::fromLocal8Bit(argv[1]);
    const QString root = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/hicolor/");
    const QString name = QString::fromLocal8Bit(argv[3]);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLatin1(argv[i]).toInt(&ok);
        // Sizes are handled one at a time, so the icons before a bad argument are already written
        // when this returns 2.
        if (!ok || size < 1 || size > 4096) {
            std::fprintf(stderr, "not a size: %s\n", argv[i]);
            return 2;
        }
        // Both %1 take the size: 48 gives 48x48/apps/.
        const QString file = root + QStringLiteral("%1x%1/apps/%2.png").arg(QString::number(size), name);
        if (!writeIcon(renderer, file, size)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    const QString scalable = root + QStringLiteral("scalable/apps/%1.svg").arg(name);
    QDir().mkpath(QFileInfo(scalable).path());
    // QFile::copy refuses to overwrite, so without this a second run would fail.
    QFile::remove(scalable);
    if (!QFile::copy(svg, scalable)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(scalable));
        return 1;
    }
    return 0;
}
