#pragma once

#include <QLabel>

namespace pelmora {

// Plain text in at most a few wrapped lines, shortened in the middle or at the end when it needs more.
// The label keeps the whole text (what accessibility reads); only the drawing is shortened.
class ElidedText : public QLabel {
    Q_OBJECT
public:
    explicit ElidedText(QWidget* parent = nullptr);

    void setMaximumLines(int lines);
    int maximumLines() const { return m_maxLines; }
    void setElideMode(Qt::TextElideMode mode);

    // What is drawn at the current width, and in how many lines.
    QString displayedText() const;
    int displayedLineCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString shownAt(int width) const;
    int linesAt(int width) const;

    int m_maxLines = 2;
    Qt::TextElideMode m_mode = Qt::ElideMiddle;
};

} // namespace pelmora
