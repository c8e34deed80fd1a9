/*
 * Turns a task's tag references into what a row can show, then picks the widest form that fits.
 * Both steps keep one entry per reference, so a position means the same reference in the resolved
 * list, in the chip widths and in the fit's chip indexes.
 */
#include "window/RowTagSummary.h"

#include <algorithm>

namespace pelmora {

RowTagSummary RowTagSummary::resolve(const veltrum::TodoTask& task, const QList<veltrum::Tag>& tags)
{
    RowTagSummary summary;
    summary.references.reserve(task.tags.size());
    QStringList help;
    for (const veltrum::TaskTag& reference : task.tags) {
        std::optional<Resolved> resolved;
        const auto tag = std::find_if(tags.cbegin(), tags.cend(),
                                      [&](const veltrum::Tag& candidate) { return candidate.id == reference.tagId; });
        if (tag != tags.cend()) {
            const auto value =
                std::find_if(tag->values.cbegin(), tag->values.cend(),
                             [&](const veltrum::TagValue& candidate) { return candidate.id == reference.valueId; });
            if (value != tag->values.cend()) {
                resolved = Resolved{*tag, *value};
                help.append(tag->name + QStringLiteral(": ") + value->name);
            }
        }
        summary.references.append(std::move(resolved));
    }
    summary.helpText = help.join(QStringLiteral(" \u00B7 "));
    return summary;
}

QString rowTagCountText(qsizetype count)
{
    return QLatin1Char('+') + QString::number(count);
}

RowTagSummaryFit fitRowTagSummary(const QList<std::optional<int>>& chipWidths,
                                  const std::function<int(qsizetype)>& countWidth, int offeredWidth)
{
    const int offered = std::clamp(offeredWidth, RowTagSummary::minWidth, RowTagSummary::maxWidth);
    const qsizetype references = chipWidths.size();
    // Widths 60, 60, 60 and 70 with a 20 wide count and 170 offered: three chips need 180 + 20 + 3
    // * 4 = 212, two need 120 + 20 + 2 * 4 = 148, so the limit is 2 and the count 2.
    for (int limit = RowTagSummary::maxChips; limit >= 1; --limit) {
        RowTagSummaryFit fit;
        fit.limit = limit;
        int items = 0;
        for (qsizetype i = 0; i < std::min<qsizetype>(limit, references); ++i) {
            // An unresolved reference uses up its place without a chip, and is not added to the
            // count either.
            if (!chipWidths[i])
                continue;
            fit.chips.append(i);
            fit.width += *chipWidths[i];
            ++items;
        }
        fit.count = std::max<qsizetype>(0, references - limit);
        if (fit.count > 0) {
            fit.width += countWidth(fit.count);
            ++items;
        }
        fit.width += RowTagSummary::spacing * std::max(0, items - 1);
        if (fit.width <= offered)
            return fit;
    }
    // This width is not checked against the offer. An empty list never gets here, as its zero
    // width fits at once.
    RowTagSummaryFit countOnly;
    countOnly.count = references;
    countOnly.width = countWidth(references);
    return countOnly;
}

} // namespace pelmora
