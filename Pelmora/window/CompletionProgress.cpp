/*
 * Lays out and paints a completion line in two forms, chosen by filterActive: counts, bar and
 * percent in one row, or a sentence above a row of bar and percent. setModel stores the data, and
 * the measuring helpers feed the size hints, barRect and paintEvent alike, so layout and drawing
 * agree. Nothing measured is cached; the values are worked out from the current model, fonts and
 * width when asked for.
 */
#include "window/CompletionProgress.h"

#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/TextElision.h"
#include "window/WindowAccessibility.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace pelmora {

CompletionProgress::CompletionProgress(QWidget* parent) : QWidget(parent)
{
    installWindowAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QFont CompletionProgress::countsFont()
{
    return TextStyles::systemFont(10, QFont::DemiBold);
}

QFont CompletionProgress::percentFont()
{
    return TextStyles::systemFont(10);
}

void CompletionProgress::setModel(const TaskListHeaderModel& model)
{
    if (model == m_model)
        return;
    // Compared before m_model is overwritten. The height depends on the form and the sentence, so
    // a change in either makes the layout measure again; other changes just repaint.
    const bool formChanged = model.filterActive != m_model.filterActive || model.sentence != m_model.sentence;
    m_model = model;
    setAccessibleName(m_model.accessibleName);
    if (formChanged)
        updateGeometry();
    update();
}

int CompletionProgress::textHeight() const
{
    // The taller of the two fonts sets the row height, so neither text is clipped when their
    // metrics differ.
    return int(std::ceil(std::max(QFontMetricsF(countsFont()).height(), QFontMetricsF(percentFont()).height())));
}

int CompletionProgress::percentWidth() const
{
    return int(std::ceil(QFontMetricsF(percentFont()).horizontalAdvance(m_model.percentText)));
}

int CompletionProgress::countsWidth() const
{
    return int(std::ceil(QFontMetricsF(countsFont()).horizontalAdvance(m_model.countsDone + m_model.countsRest)));
}

int CompletionProgress::sentenceLines(int width) const
{
    // At least one line is reserved even if the count comes back as 0, and at most two, the same
    // limit that shownSentence elides to.
    return std::clamp(TextElision::lineCount(m_model.sentence, countsFont(), width), 1, 2);
}

QString CompletionProgress::shownSentence() const
{
    return TextElision::elided(m_model.sentence, countsFont(), width(), 2, Qt::ElideRight);
}

int CompletionProgress::heightForWidth(int width) const
{
    const int line = textHeight();
    // Without a filter the height does not depend on the width. With one, two lines at a spacing
    // of 13 above a 13 px row give 26 + 7 + 13 = 46.
    if (!m_model.filterActive)
        return std::max(line, barHeight);
    const int sentence = int(std::ceil(QFontMetricsF(countsFont()).lineSpacing() * sentenceLines(width)));
    return sentence + sentenceSpacing + std::max(line, barHeight);
}

QSize CompletionProgress::sizeHint() const
{
    // In the unfiltered row the texts and both gaps use up the rest, which leaves exactly 120 px
    // for the bar.
    const int width = countsWidth() + rowSpacing * 2 + percentWidth() + 120;
    return QSize(width, heightForWidth(width));
}

QSize CompletionProgress::minimumSizeHint() const
{
    // At this width the bar has shrunk to nothing but the row's texts still fit. The height uses
    // the current width, since the sentence may wrap there.
    return QSize(m_model.filterActive ? percentWidth() : countsWidth() + rowSpacing * 2 + percentWidth(),
                 heightForWidth(width()));
}

QRectF CompletionProgress::barRect() const
{
    const int line = std::max(textHeight(), int(barHeight));
    if (!m_model.filterActive) {
        const qreal left = countsWidth() + rowSpacing;
        const qreal right = width() - percentWidth() - rowSpacing;
        // A widget too narrow for its texts gets a bar of zero width, not a negative one.
        // Vertically, a 4 px bar in a 13 px line starts at 4.5.
        return QRectF(left, (line - barHeight) / 2.0, std::max<qreal>(0, right - left), barHeight);
    }
    // The filtered row is measured from the bottom edge, so extra height goes to the sentence
    // above it.
    const qreal top = height() - line;
    const qreal right = width() - percentWidth() - filteredRowSpacing;
    return QRectF(0, top + (line - barHeight) / 2.0, std::max<qreal>(0, right), barHeight);
}

qreal CompletionProgress::filledWidth() const
{
    // Fractions outside 0 to 1 are held to the ends: 1.2 fills the bar and does not run past it.
    return barRect().width() * std::clamp(m_model.fraction, 0.0, 1.0);
}

void CompletionProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = Theme::muted().resolve(this);
    const int line = std::max(textHeight(), int(barHeight));
    const int lineTop = m_model.filterActive ? height() - line : 0;

    if (m_model.filterActive) {
        painter.setFont(countsFont());
        painter.setPen(muted);
        // Stops 7 px above the row, the same gap that heightForWidth adds. The text is already
        // elided to two lines for this width.
        painter.drawText(QRectF(0, 0, width(), lineTop - sentenceSpacing),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shownSentence());
    } else {
        painter.setFont(countsFont());
        const QFontMetricsF metrics(countsFont());
        const QRectF row(0, lineTop, width(), line);
        painter.setPen(Theme::accentInk().resolve(this));
        painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_model.countsDone);
        painter.setPen(muted);
        // Two colours need two draws, so the rest starts where the measured first part ends.
        painter.drawText(row.adjusted(metrics.horizontalAdvance(m_model.countsDone), 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_model.countsRest);
    }

    const QRectF bar = barRect();
    QPainterPath track;
    track.addRoundedRect(bar, barHeight / 2.0, barHeight / 2.0);
    painter.fillPath(track, Theme::track().resolve(this));
    const qreal filled = filledWidth();
    // At zero the track alone is drawn.
    if (filled > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(bar.left(), bar.top(), filled, bar.height()), barHeight / 2.0, barHeight / 2.0);
        painter.fillPath(fill, Theme::accent().resolve(this));
    }

    painter.setFont(percentFont());
    painter.setPen(muted);
    // The rectangle ends at the widget's right edge, so the extra pixel widens it to the left and
    // the right-aligned percent stays put.
    painter.drawText(QRectF(width() - percentWidth() - 1, lineTop, percentWidth() + 1, line),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_model.percentText);
}

} // namespace pelmora
