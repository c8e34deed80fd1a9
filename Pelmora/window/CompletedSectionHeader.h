#pragma once

#include <QWidget>

namespace pelmora {

// The heading of a list's Completed section: a chevron and "Completed · 4". A click, or Space or Return
// (held keys repeat), folds or unfolds the section. Focusable, with the theme's focus ring.
class CompletedSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit CompletedSectionHeader(QWidget* parent = nullptr);

    // Answers whether anything changed.
    bool setSection(int count, bool collapsed);
    int count() const { return m_count; }
    bool isCollapsed() const { return m_collapsed; }

    // "Completed · 4"
    QString text() const;
    // "chevron.right" while collapsed, else "chevron.down".
    QString symbol() const;
    // "Completed, 4 tasks"; "Collapsed" or "Expanded".
    QString accessibleLabel() const;
    QString accessibleValue() const;

    static int standardHeight();
    static QFont labelFont();
    QSize sizeHint() const override;

    static constexpr int chevronWidth = 10;
    static constexpr int chevronSpacing = 6;

signals:
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_count = -1;
    bool m_collapsed = false;
    bool m_pressed = false;
};

} // namespace pelmora
