#pragma once

#include <QColor>

class QWidget;

namespace pelmora {

// Gives a top-level window's native surface a background colour that the X server paints the moment the
// window is mapped, before the program has drawn anything. The toolkit leaves that background empty, so a
// window shown on a busy start shows black until its first paint. Elsewhere (Wayland, offscreen) nothing
// happens. Answers whether the colour was set.
bool setNativeWindowBackground(QWidget& window, const QColor& color);

} // namespace pelmora
