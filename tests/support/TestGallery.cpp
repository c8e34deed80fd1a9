/*
 * Renders widgets to PNG files in a folder taken from the environment or, when that variable is
 * unset or empty, from a path fixed at build time.
 */
#include "TestGallery.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace pelmora::test {

QString galleryDir()
{
    QString dir = qEnvironmentVariable("PELMORA_GALLERY_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(PELMORA_TEST_GALLERY_DIR);
    QDir().mkpath(dir);
    return dir;
}

QString saveGallery(QWidget* widget, const QString& name)
{
    if (widget == nullptr)
        return {};
    const QString path = QDir(galleryDir()).filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(path, "PNG"))
        return {};
    return path;
}

} // namespace pelmora::test
