#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace pelmora {

namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlOpener* g_replacement = nullptr;

} // namespace

UrlOpener& UrlOpener::standard()
{
    if (g_replacement)
        return *g_replacement;
    static DesktopUrlOpener desktop;
    return desktop;
}

void UrlOpener::setStandard(UrlOpener* opener)
{
    g_replacement = opener;
}

} // namespace pelmora
