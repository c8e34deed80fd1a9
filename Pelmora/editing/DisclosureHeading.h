#pragma once

#include <QAbstractButton>

namespace pelmora {

// The clickable heading of a section that opens and closes: a chevron that turns while the section is
// open, the title in the section-label look and a one-line summary at the trailing end. Clicking first
// takes the keyboard focus away from whatever holds it in the window (ending any editing), then reports
// toggled(); the owner flips the flag it shows and calls setExpanded() back.
class DisclosureHeading : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal chevronAngle READ chevronAngle WRITE setChevronAngle)
public:
    static constexpr int minimumHeight = 44;
    static constexpr int summaryWidth = 150;
    static constexpr int turnMs = 200;

    // `title` comes translated, as shown (upper case).
    explicit DisclosureHeading(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setSummary(const QString& summary);
    QString summary() const { return m_summary; }
    // Turns the chevron; animated unless reduced motion is on or `animated` is false.
    void setExpanded(bool expanded, bool animated = true);
    bool isExpanded() const { return m_expanded; }

    qreal chevronAngle() const { return m_chevronAngle; }
    void setChevronAngle(qreal angle);
    // The summary as drawn: one line, cut at its width.
    QString displayedSummary() const;

    // What accessibility reads: "Collapse subtasks" / "Expand subtasks", and "Expanded" / "Collapsed".
    QString accessibleLabel() const;
    QString accessibleValue() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    void changeEvent(QEvent* event) override;

private:
    void refreshAccessibility();

    QString m_title;
    QString m_summary;
    bool m_expanded = false;
    qreal m_chevronAngle = 0;
};

// The heading look of a section: 11 px semibold, letter spacing 0.6, in the muted colour.
QFont sectionLabelFont();

} // namespace pelmora
