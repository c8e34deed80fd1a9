/*
 * Sets up a horizontal separator that never takes keyboard focus.
 */
#include "settings/SettingsDivider.h"

namespace pelmora {

SettingsDivider::SettingsDivider(QWidget* parent) : Separator(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::NoFocus);
}

} // namespace pelmora
