/*
 * Hands out the clipboard that callers read and write: the replacement if one is set, otherwise a
 * wrapper around Qt's clipboard made on first use.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelmora {

namespace {

class SystemClipboard final : public Clipboard {
public:
    void setText(const QString& text) override { QGuiApplication::clipboard()->setText(text); }
    QString text() const override { return QGuiApplication::clipboard()->text(); }
};

// Not owned, so it must be reset before the object it points to goes away.
Clipboard* g_clipboardReplacement = nullptr;

} // namespace

Clipboard& Clipboard::standard()
{
    if (g_clipboardReplacement)
        return *g_clipboardReplacement;
    static SystemClipboard system;
    return system;
}

void Clipboard::setStandard(Clipboard* clipboard)
{
    g_clipboardReplacement = clipboard;
}

} // namespace pelmora
