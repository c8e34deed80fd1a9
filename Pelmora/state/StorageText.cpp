/*
 * Cuts or repairs texts before they are stored: titles and names share one helper and differ only
 * in their limit, while notes go through the space validation's own repair.
 */
#include "state/StorageText.h"

#include "storage/SpaceValidation.h"
#include "storage/StorageLimits.h"
#include "support/Text.h"

namespace pelmora::StorageText {

namespace {

QString clampScalars(QStringView text, qsizetype limit)
{
    QString clean = text.toString();
    // Zero characters go before the cut, so they use up none of the limit.
    clean.remove(QChar(0));
    return veltrum::Text::prefixGraphemesWithinScalars(clean, limit);
}

} // namespace

QString clampTitle(QStringView text)
{
    return clampScalars(text, veltrum::StorageLimits::titleScalars);
}

QString clampName(QStringView text)
{
    return clampScalars(text, veltrum::StorageLimits::nameScalars);
}

QString clampNotes(QStringView text)
{
    return veltrum::SpaceValidation::repairNotes(text);
}

bool fitsName(QStringView name)
{
    return !name.contains(QChar(0)) && veltrum::Text::scalarCount(name) <= veltrum::StorageLimits::nameScalars;
}

} // namespace pelmora::StorageText
