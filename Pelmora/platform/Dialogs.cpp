#include "platform/Dialogs.h"

#include "platform/WidgetDialogs.h"

namespace pelmora {

namespace {
Dialogs* g_replacement = nullptr;
}

Dialogs& Dialogs::standard()
{
    if (g_replacement)
        return *g_replacement;
    static WidgetDialogs real;
    return real;
}

void Dialogs::setStandard(Dialogs* dialogs)
{
    g_replacement = dialogs;
}

} // namespace pelmora
