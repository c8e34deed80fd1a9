// Renders BrandMark.svg into BrandMark.png (256 x 256, transparent corners). Run by hand after changing the
// drawing; the program only reads the PNG.
//
//   cmake --build build --target pelmora_render_brand_mark
//   build/Pelmora/resources/pelmora_render_brand_mark Pelmora/resources

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QSvgRenderer renderer(folder + QStringLiteral("/BrandMark.svg"));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read BrandMark.svg\n");
        return 1;
    }
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, 256, 256));
    }
    if (!image.save(folder + QStringLiteral("/BrandMark.png"), "PNG")) {
        std::fprintf(stderr, "cannot write BrandMark.png\n");
        return 1;
    }
    return 0;
}
