/*
 * Builds the tooltip markup: `a<b` becomes `a&lt;b` inside one white-space-preserving paragraph.
 */
#include "ui/PlainToolTip.h"

namespace pelmora {

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace pelmora
