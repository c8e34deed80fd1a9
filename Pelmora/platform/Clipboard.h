#pragma once

#include <QString>

namespace pelmora {

// The desktop's clipboard, as text. Tests record instead.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;

    // The desktop's unless a test replaced it; the caller of setStandard keeps ownership, and nullptr
    // restores the desktop's.
    static Clipboard& standard();
    static void setStandard(Clipboard* clipboard);
};

} // namespace pelmora
