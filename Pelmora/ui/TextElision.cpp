/*
 * Measures wrapped text with QTextLayout and searches for the longest shortened form within a line
 * limit. elided() measures the whole text first; only if that takes too many lines does it list
 * the cluster boundaries and bisect over the number of clusters kept, building and measuring a
 * candidate at each step. The result fits only where it is drawn with the same font, width and
 * wrapping.
 */
#include "ui/TextElision.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace pelmora::TextElision {

namespace {

const QChar ellipsis(0x2026);

QTextOption wrapping()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Positions between grapheme clusters, both ends included.
QList<qsizetype> graphemeBoundaries(const QString& text)
{
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() returns -1 once there is no further boundary, which ends the loop.
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        boundaries.append(at);
    if (boundaries.isEmpty() || boundaries.last() != text.size())
        boundaries.append(text.size());
    return boundaries;
}

// The text with `keep` clusters kept, the rest replaced by one ellipsis.
QString shortened(const QString& text, const QList<qsizetype>& boundaries, qsizetype keep, Qt::TextElideMode mode)
{
    const qsizetype clusters = boundaries.size() - 1;
    if (mode == Qt::ElideMiddle) {
        // An odd cluster goes to the head: keeping 5 leaves 3 in front and 2 behind. Keeping 0
        // leaves the ellipsis alone.
        const qsizetype head = (keep + 1) / 2;
        const qsizetype tail = keep - head;
        const QString start = text.left(boundaries.at(head));
        const QString end = text.mid(boundaries.at(clusters - tail));
        // Spaces beside the ellipsis only look like a gap in the cut.
        QString result = start;
        while (!result.isEmpty() && result.back().isSpace())
            result.chop(1);
        qsizetype from = 0;
        while (from < end.size() && end.at(from).isSpace())
            ++from;
        return result + ellipsis + end.mid(from);
    }
    QString result = text.left(boundaries.at(keep));
    while (!result.isEmpty() && result.back().isSpace())
        result.chop(1);
    return result + ellipsis;
}

} // namespace

int lineCount(const QString& text, const QFont& font, qreal width)
{
    if (text.isEmpty())
        return 1;
    QString laid = text;
    // The layout breaks lines only at line separators.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    layout.setTextOption(wrapping());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A zero or negative width is measured as 1.
        line.setLineWidth(qMax<qreal>(width, 1));
        ++lines;
    }
    layout.endLayout();
    return qMax(lines, 1);
}

QString elided(const QString& text, const QFont& font, qreal width, int maxLines, Qt::TextElideMode mode)
{
    // A limit below one turns shortening off.
    if (maxLines < 1 || lineCount(text, font, width) <= maxLines)
        return text;
    if (mode != Qt::ElideMiddle)
        mode = Qt::ElideRight;
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    const qsizetype clusters = boundaries.size() - 1;
    // The longest cut that fits: fewer kept clusters never take more lines.
    qsizetype fits = 0;
    // The whole text is known not to fit, so its cluster count is the excluded upper end. With 10
    // clusters the first try keeps 5, the next 7 if that fitted or 2 if not. If no try fits,
    // `fits` stays 0 and the ellipsis alone is returned.
    qsizetype tooMany = clusters;
    while (tooMany - fits > 1) {
        const qsizetype keep = fits + (tooMany - fits) / 2;
        if (lineCount(shortened(text, boundaries, keep, mode), font, width) <= maxLines)
            fits = keep;
        else
            tooMany = keep;
    }
    return shortened(text, boundaries, fits, mode);
}

} // namespace pelmora::TextElision
