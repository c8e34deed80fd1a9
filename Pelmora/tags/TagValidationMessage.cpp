#include "tags/TagValidationMessage.h"

#include "platform/L10n.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

namespace pelmora {

TagValidationMessage::TagValidationMessage(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("validationMessage"));
    setTextFormat(Qt::PlainText);
    // One line in English; a longer translation wraps rather than being cut off.
    setWordWrap(true);
    setFont(TextStyles::systemFont(fontPixelSize));
    Theme::setColor(this, QPalette::WindowText, Theme::high());
    L10n::setStaticText(this, QStringLiteral("Use a unique name of 1–32 characters."));
}

} // namespace pelmora
