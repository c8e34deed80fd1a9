#include "platform/NativeWindowBackground.h"

#include <QGuiApplication>
#include <QWidget>
#include <dlfcn.h>

namespace pelmora {

namespace {

// The two calls of libxcb needed here, looked up in the copy the toolkit's X11 plug-in has loaded, so the
// program links no X11 library of its own. Their cookie is a struct of one unsigned int, returned as such.
using ChangeWindowAttributes = unsigned int (*)(void* connection, quint32 window, quint32 mask, const void* values);
using Flush = int (*)(void* connection);
constexpr quint32 backPixelMask = 2; // XCB_CW_BACK_PIXEL

} // namespace

bool setNativeWindowBackground(QWidget& window, const QColor& color)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return false;
    static const auto change =
        reinterpret_cast<ChangeWindowAttributes>(dlsym(RTLD_DEFAULT, "xcb_change_window_attributes"));
    static const auto flush = reinterpret_cast<Flush>(dlsym(RTLD_DEFAULT, "xcb_flush"));
    if (change == nullptr || flush == nullptr)
        return false;
    // A 24-bit true-colour visual, as the toolkit's windows use: the pixel is the colour's RGB value.
    const quint32 pixel = color.toRgb().rgb() & 0xFFFFFFu;
    change(x11->connection(), quint32(window.winId()), backPixelMask, &pixel);
    flush(x11->connection());
    return true;
}

} // namespace pelmora
