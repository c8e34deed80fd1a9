/*
 * Passes URLs to QDesktopServices, unless a replacement opener is currently set.
 */
#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace pelmora {

namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlOpener* g_urlOpenerReplacement = nullptr;

} // namespace

UrlOpener& UrlOpener::standard()
{
    if (g_urlOpenerReplacement)
        return *g_urlOpenerReplacement;
    // Built on the first call that finds no replacement, then kept until the program exits.
    static DesktopUrlOpener desktop;
    return desktop;
}

void UrlOpener::setStandard(UrlOpener* opener)
{
    g_urlOpenerReplacement = opener;
}

} // namespace pelmora
