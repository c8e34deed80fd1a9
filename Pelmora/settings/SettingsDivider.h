#pragma once

#include "ui/Separator.h"

namespace pelmora {

// The hairline between the rows of a settings card: 1 px of Theme::border, as wide as its layout makes it.
// It takes no mouse, no focus and gives accessibility nothing to read.
class SettingsDivider : public Separator {
    Q_OBJECT
public:
    explicit SettingsDivider(QWidget* parent = nullptr);
};

} // namespace pelmora
