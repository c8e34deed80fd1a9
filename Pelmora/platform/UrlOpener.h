#pragma once

#include <QUrl>

namespace pelmora {

// Hands a URL to the desktop (the browser, the file's application). Tests record instead.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the desktop accepted the URL.
    virtual bool open(const QUrl& url) = 0;

    // The desktop's unless a test replaced it; the caller of setStandard keeps ownership, and nullptr
    // restores the desktop's.
    static UrlOpener& standard();
    static void setStandard(UrlOpener* opener);
};

} // namespace pelmora
