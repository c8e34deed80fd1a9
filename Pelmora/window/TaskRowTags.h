#pragma once

#include "window/RowTagSummary.h"

#include <QList>
#include <QWidget>

namespace pelmora {

class RowLabel;
class TagChipLabel;

// The last item of a task row's meta line: as many tag chips as fit (at most three) and a "+N" count of the
// rest, or the count alone; every value is named in the help text. The chips are re-bound in place when the
// row is recycled, so scrolling creates none.
class TaskRowTags : public QWidget {
    Q_OBJECT
public:
    explicit TaskRowTags(QWidget* parent = nullptr);

    void setTask(const veltrum::TodoTask& task, const QList<veltrum::Tag>& tags);

    const RowTagSummary& summary() const { return m_summary; }
    // The form chosen for the current width.
    const RowTagSummaryFit& fit() const { return m_fit; }
    // What is shown, in order: value names of the chips, then the count ("+2").
    QStringList shownTexts() const;

    // The natural width of the fullest form, held within 18…210.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    TagChipLabel* chip(int index);
    int countWidth(qsizetype count) const;

    RowTagSummary m_summary;
    RowTagSummaryFit m_fit;
    QList<std::optional<int>> m_chipWidths;
    // Chip widgets of the first three references, by position; created on first need and kept.
    QList<TagChipLabel*> m_chips;
    RowLabel* m_count = nullptr;
    int m_height = 0;
};

} // namespace pelmora
