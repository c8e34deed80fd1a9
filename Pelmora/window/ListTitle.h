#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QTextLayout;

namespace pelmora {

// The task list's large title: the list's name in ink with an accent full stop, drawn as one text so that a
// long name wraps with the dot kept on its last word. Always as high as its wrapped lines need. Announced
// as a heading that reads the name alone.
class ListTitle : public QWidget {
    Q_OBJECT
public:
    explicit ListTitle(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    const QString& title() const { return m_title; }

    // Lines the title takes at a width, and the baseline of the first one.
    int lineCount(int width) const;
    int firstBaseline() const;
    // The drawn text (the name and its dot) cut into lines at a width.
    QStringList wrappedLines(int width) const;
    // The width of the widest line at a width (the natural width when it fits on one line).
    int usedWidth(int width) const;

    static QFont titleFont();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Laid {
        int lines = 0;
        qreal height = 0;
        qreal width = 0;
    };
    Laid layOut(QTextLayout& layout, qreal width) const;
    QString drawnText() const;

    QString m_title;
};

} // namespace pelmora
