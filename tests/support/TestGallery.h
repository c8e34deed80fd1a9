#pragma once

#include <QString>

class QWidget;

namespace pelmora::test {

// Folder that tests write their picture galleries into: $PELMORA_GALLERY_DIR when set, else the build
// tree's "gallery" folder. Created on first use.
QString galleryDir();

// Renders the widget (works on the offscreen platform) and writes <galleryDir>/<name>.png. Answers the
// path written, or an empty text when the picture could not be written.
QString saveGallery(QWidget* widget, const QString& name);

} // namespace pelmora::test
