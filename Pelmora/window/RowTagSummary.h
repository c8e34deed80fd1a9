#pragma once

#include "model/Tag.h"
#include "model/TodoTask.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace pelmora {

// The tag values of one task as a row shows them: up to three chips, then a "+N" count of the rest, and
// every value named in the help text. References are kept in the task's order; one whose tag or value no
// longer exists shows no chip but still takes its place among the first three.
struct RowTagSummary {
    struct Resolved {
        veltrum::Tag tag;
        veltrum::TagValue value;
        friend bool operator==(const Resolved&, const Resolved&) = default;
    };

    // One entry per reference of the task, absent where it does not resolve.
    QList<std::optional<Resolved>> references;
    // "Tag: Value" of each resolved reference joined with " · "; names as stored, untranslated. Empty when
    // nothing resolves.
    QString helpText;

    static RowTagSummary resolve(const veltrum::TodoTask& task, const QList<veltrum::Tag>& tags);

    qsizetype referenceCount() const { return references.size(); }
    // The "+N" after the first `limit` references; 0 when all of them are within the limit.
    qsizetype overflow(int limit) const { return std::max<qsizetype>(0, references.size() - limit); }

    // The most chips a row shows, and the bounds of the width the summary takes in the meta line.
    static constexpr int maxChips = 3;
    static constexpr int minWidth = 18;
    static constexpr int maxWidth = 210;
    static constexpr int spacing = 4;

    friend bool operator==(const RowTagSummary&, const RowTagSummary&) = default;
};

// Which form of the summary fits: the first of three, two and one chips whose natural width fits the
// offered width, else the count of all references alone.
struct RowTagSummaryFit {
    // 3, 2 or 1; 0 for the count alone.
    int limit = 0;
    // The references that show a chip (indexes into `references`).
    QList<qsizetype> chips;
    // The "+N" shown after the chips, or the count alone; 0 for none.
    qsizetype count = 0;
    // The natural width of the chosen form.
    int width = 0;

    friend bool operator==(const RowTagSummaryFit&, const RowTagSummaryFit&) = default;
};

// `chipWidths` holds one entry per reference (absent where it does not resolve); `countWidth(n)` measures
// the text "+n". The offered width is first held within the summary's bounds (18…210).
RowTagSummaryFit fitRowTagSummary(const QList<std::optional<int>>& chipWidths,
                                  const std::function<int(qsizetype)>& countWidth, int offeredWidth);

// "+n": digits and a sign, the same in every language.
QString rowTagCountText(qsizetype count);

} // namespace pelmora
