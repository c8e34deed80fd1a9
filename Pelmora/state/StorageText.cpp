#include "state/StorageText.h"

#include "storage/SpaceValidation.h"
#include "storage/StorageLimits.h"
#include "support/Text.h"

#include <QTextBoundaryFinder>

namespace pelmora::StorageText {

namespace {

QString clampScalars(QStringView text, qsizetype limit)
{
    QString clean = text.toString();
    clean.remove(QChar(0));
    if (veltrum::Text::scalarCount(clean) <= limit)
        return clean;
    return prefixWithinScalars(clean, limit);
}

} // namespace

QString prefixWithinScalars(QStringView text, qsizetype maxScalars)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype scalars = 0;
    qsizetype kept = 0;
    qsizetype previous = 0;
    for (qsizetype boundary = finder.toNextBoundary(); boundary > 0; boundary = finder.toNextBoundary()) {
        scalars += veltrum::Text::scalarCount(text.mid(previous, boundary - previous));
        if (scalars > maxScalars)
            break;
        kept = boundary;
        previous = boundary;
    }
    return text.left(kept).toString();
}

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
