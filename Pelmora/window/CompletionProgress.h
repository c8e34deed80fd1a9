#pragma once

#include "window/TaskListHeaderModel.h"

#include <QWidget>

namespace pelmora {

// The header's completion line: "3 / 5 Completed", a progress bar and the percent; with a tag filter, the
// sentence "2 of 5 done · 5 of 12 shown" over the bar. One accessibility element, "Completed", whose value
// is the sentence (or "3 of 5 done").
class CompletionProgress : public QWidget {
    Q_OBJECT
public:
    explicit CompletionProgress(QWidget* parent = nullptr);

    void setModel(const TaskListHeaderModel& model);
    const TaskListHeaderModel& model() const { return m_model; }

    // The filtered sentence as drawn at the current width (at most two lines).
    QString shownSentence() const;
    // Where the bar lies, and how much of it is filled.
    QRectF barRect() const;
    qreal filledWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Digits are drawn tabular: the interface fonts (DejaVu Sans, Noto Sans) have equal-width figures
    // already, and Qt 6.4 offers no way to ask for the "tnum" feature.
    static QFont countsFont();
    static QFont percentFont();
    static constexpr int barHeight = 4;
    static constexpr int rowSpacing = 16;
    static constexpr int filteredRowSpacing = 8;
    static constexpr int sentenceSpacing = 7;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textHeight() const;
    int sentenceLines(int width) const;
    int percentWidth() const;
    int countsWidth() const;

    TaskListHeaderModel m_model;
};

} // namespace pelmora
