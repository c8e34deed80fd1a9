/*
 * Looks up the replacement on each call, so a swap affects later calls; the built-in dialogs are
 * constructed on first need.
 */
#include "platform/Dialogs.h"

#include "platform/WidgetDialogs.h"

namespace pelmora {

namespace {
Dialogs* g_dialogsReplacement = nullptr;
}

Dialogs& Dialogs::standard()
{
    if (g_dialogsReplacement)
        return *g_dialogsReplacement;
    static WidgetDialogs real;
    return real;
}

void Dialogs::setStandard(Dialogs* dialogs)
{
    g_dialogsReplacement = dialogs;
}

} // namespace pelmora
