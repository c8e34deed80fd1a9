/*
 * Cuts name input down to the storage limit as it is typed or pasted, in whole characters.
 */
#include "tags/TagNameLimit.h"

#include "storage/StorageLimits.h"
#include "support/Text.h"

#include <algorithm>

namespace pelmora {

QString TagNameLimit::clamped(QStringView text)
{
    return veltrum::Text::prefixGraphemesWithinScalars(text, veltrum::StorageLimits::nameScalars);
}

QValidator::State TagNameValidator::validate(QString& input, int& position) const
{
    const QString limited = TagNameLimit::clamped(input);
    // The clamped text is a prefix of the input, so equal sizes mean nothing was cut.
    if (limited.size() != input.size()) {
        input = limited;
        position = std::min(position, int(input.size()));
    }
    return Acceptable;
}

} // namespace pelmora
