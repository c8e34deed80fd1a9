#include "tags/TagNameLimit.h"

#include "storage/StorageLimits.h"
#include "support/Text.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace pelmora {

QString TagNameLimit::clamped(QStringView text)
{
    // Fewer UTF-16 units than the limit means fewer scalars too.
    if (text.size() <= veltrum::StorageLimits::nameScalars ||
        veltrum::Text::scalarCount(text) <= veltrum::StorageLimits::nameScalars)
        return text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype kept = 0;
    qsizetype scalars = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        scalars += veltrum::Text::scalarCount(text.sliced(start, end - start));
        if (scalars > veltrum::StorageLimits::nameScalars)
            break;
        kept = end;
        start = end;
    }
    return text.first(kept).toString();
}

QValidator::State TagNameValidator::validate(QString& input, int& position) const
{
    const QString limited = TagNameLimit::clamped(input);
    if (limited.size() != input.size()) {
        input = limited;
        position = std::min(position, int(input.size()));
    }
    return Acceptable;
}

} // namespace pelmora
