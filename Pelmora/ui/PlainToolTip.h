#pragma once

#include <QString>

namespace pelmora {

// A tooltip that shows `text` exactly as typed. Escaping alone is not enough: Qt guesses whether a
// tooltip is rich text, and an escaped plain text would show its entities. The text is therefore escaped
// and wrapped in a paragraph that keeps white space, which Qt always takes for rich text. Empty stays empty
// (no tooltip).
QString plainToolTip(const QString& text);

} // namespace pelmora
