/*
 * Turns a task's tag references into a row of chips followed by a count, chosen anew whenever the
 * width changes. setTask resolves the references and records a natural width for each, or an empty
 * entry where no chip may be shown. relayout hands those widths to fitRowTagSummary and places
 * what the returned fit names. sizeHint runs the same fitting against the maximum width, so the
 * size asked for and the form shown follow one rule. The chip widgets, m_chipWidths and the
 * indices in m_fit.chips share one numbering: the reference's position in the summary.
 */
#include "window/TaskRowTags.h"

#include "ui/PlainToolTip.h"
#include "ui/TagChipLabel.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "window/RowLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace pelmora {

TaskRowTags::TaskRowTags(QWidget* parent) : QWidget(parent)
{
    m_count = new RowLabel(this);
    m_count->setObjectName(QStringLiteral("tagCount"));
    m_count->setLabelFont(TextStyles::systemFont(10));
    m_count->setInk(Theme::muted());
    m_count->setElides(false);
    m_count->hide();
    // The first chip exists from the start: it gives the summary its height even before any tag shows.
    chip(0)->hide();
    m_height = std::max(m_chips.first()->sizeHint().height(), m_count->sizeHint().height());
}

TagChipLabel* TaskRowTags::chip(int index)
{
    // Fills every position up to index, so a chip's place in the list stays equal to its
    // reference's position even when an earlier reference has no chip to show.
    while (m_chips.size() <= index) {
        auto* chip = new TagChipLabel(this);
        chip->setObjectName(QStringLiteral("tagChip-%1").arg(m_chips.size()));
        // The summary's help text names every value; a chip must not answer with its own.
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_chips.append(chip);
    }
    return m_chips[index];
}

int TaskRowTags::countWidth(qsizetype count) const
{
    // Rounded up so that a fraction of a pixel never cuts the text: an advance of 14.2 counts as
    // 15.
    return int(std::ceil(QFontMetricsF(m_count->labelFont()).horizontalAdvance(rowTagCountText(count))));
}

void TaskRowTags::setTask(const veltrum::TodoTask& task, const QList<veltrum::Tag>& tags)
{
    RowTagSummary summary = RowTagSummary::resolve(task, tags);
    // Empty widths force the first pass through even when the new summary equals the default one.
    // A task without references leaves them empty, so it is laid out again on each call.
    if (summary == m_summary && !m_chipWidths.isEmpty())
        return;
    m_summary = std::move(summary);
    m_chipWidths.clear();
    m_chipWidths.reserve(m_summary.referenceCount());
    for (qsizetype i = 0; i < m_summary.referenceCount(); ++i) {
        const std::optional<RowTagSummary::Resolved>& resolved = m_summary.references[i];
        // The empty entry keeps later positions aligned. With three chips at most, references that
        // are resolved, unresolved, resolved, resolved give width, none, width, none.
        if (i >= RowTagSummary::maxChips || !resolved) {
            m_chipWidths.append(std::nullopt);
            continue;
        }
        TagChipLabel* label = chip(int(i));
        label->setTag(resolved->tag, resolved->value, false);
        m_chipWidths.append(label->sizeHint().width());
    }
    setToolTip(plainToolTip(m_summary.helpText));
    updateGeometry();
    relayout();
}

QStringList TaskRowTags::shownTexts() const
{
    QStringList texts;
    for (qsizetype index : m_fit.chips)
        texts.append(m_chips[index]->valueName());
    if (m_fit.count > 0)
        texts.append(m_count->text());
    return texts;
}

QSize TaskRowTags::sizeHint() const
{
    const RowTagSummaryFit widest = fitRowTagSummary(
        m_chipWidths, [this](qsizetype n) { return countWidth(n); }, RowTagSummary::maxWidth);
    return QSize(std::clamp(widest.width, RowTagSummary::minWidth, RowTagSummary::maxWidth), m_height);
}

QSize TaskRowTags::minimumSizeHint() const
{
    return QSize(RowTagSummary::minWidth, m_height);
}

void TaskRowTags::resizeEvent(QResizeEvent*)
{
    relayout();
}

void TaskRowTags::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        m_height = std::max(m_chips.first()->sizeHint().height(), m_count->sizeHint().height());
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void TaskRowTags::relayout()
{
    m_fit = fitRowTagSummary(
        m_chipWidths, [this](qsizetype n) { return countWidth(n); }, width());
    int x = 0;
    for (int i = 0; i < m_chips.size(); ++i) {
        TagChipLabel* label = m_chips[i];
        if (!m_fit.chips.contains(i)) {
            label->hide();
            continue;
        }
        const QSize size = label->sizeHint();
        // The last chip may be given less than its width only when even the count alone overflows.
        const int shown = std::max(0, std::min(size.width(), width() - x));
        label->setGeometry(x, (height() - size.height()) / 2, shown, size.height());
        label->show();
        x += size.width() + RowTagSummary::spacing;
    }
    if (m_fit.count > 0) {
        m_count->setText(rowTagCountText(m_fit.count));
        const QSize size = m_count->sizeHint();
        m_count->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        m_count->show();
    } else {
        m_count->hide();
    }
}

} // namespace pelmora
