#pragma once

#include "model/Priority.h"
#include "support/Uuid.h"
#include "ui/ButtonStyle.h"
#include "ui/StyledButton.h"
#include "ui/ThemeColor.h"

#include <QAbstractButton>
#include <QPainterPath>
#include <QWidget>

class QLabel;

namespace pelmora {

// The sticky note's colours; each follows the light or dark appearance when drawn.
struct StickyPalette {
    ThemeColor paper;
    ThemeColor highlight;
    ThemeColor edge;
    ThemeColor ink;
    ThemeColor muted;
    ThemeColor label;

    static const StickyPalette& shared();
};

// The colour of a task's priority on the note.
ThemeColor stickyPriorityColor(veltrum::Priority priority);

// Every button of the note but the row buttons: the label over a rounded shape (radius 9) filled while
// the pointer is over the button or it is pressed, clear otherwise.
class StickyHoverStyle : public ButtonStyle {
public:
    explicit StickyHoverStyle(ThemeColor fill) : m_fill(std::move(fill)) {}
    ButtonLook look(const StyledButton& button) const override;

private:
    ThemeColor m_fill;
};

// A button of the note in the sticky hover style, with the theme's focus ring, reachable by Tab.
class StickyButton : public StyledButton {
    Q_OBJECT
public:
    explicit StickyButton(QWidget* parent = nullptr);
    // A fill behind the label whatever the hover (the pinned pin button); none for nothing.
    void setStandingFill(std::optional<ThemeColor> fill);
    // Draws the label at the leading edge instead of centred, `inset` pixels in.
    void setLeadingLabel(int inset);

    void paintLabel(QPainter& painter, const QRectF& area, const ButtonLook& look) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<ThemeColor> m_standingFill;
    int m_leadingInset = -1;
};

// The open-full-window icon: two arrows pointing out to opposite corners, designed on a 24 × 24 grid.
QPainterPath stickyExpandIconPath(const QRectF& rect);

// The header's open-full-window button: the icon stroked 1.5 px with round caps and joins, 16 × 16.
class StickyExpandButton : public StickyButton {
    Q_OBJECT
public:
    explicit StickyExpandButton(QWidget* parent = nullptr);
    void paintLabel(QPainter& painter, const QRectF& area, const ButtonLook& look) const override;
};

// A row's check button: an 18 × 18 circle in a 34 × 34 click area. Open: a ring in the priority colour and
// a checkmark that shows faintly on hover; finishing: a filled ink circle with a paper checkmark.
class SimpleCheckButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SimpleCheckButton(QWidget* parent = nullptr);
    void setLook(const ThemeColor& priority, bool finishing);
    bool isFinishing() const { return m_finishing; }
    bool isHovering() const { return m_hovering; }
    // The checkmark's opacity now: 1 finishing, 0.45 under the pointer, else 0.
    double checkmarkOpacity() const;
    QSize sizeHint() const override { return {34, 34}; }

signals:
    void hoverChanged(bool hovering);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ThemeColor m_priority;
    bool m_finishing = false;
    bool m_hovering = false;
};

// One task of the expanded note: check button, title (two lines at most) and, while its completion
// preview runs, an Undo button; highlighted behind while finishing.
class SimpleTaskRow : public QWidget {
    Q_OBJECT
public:
    SimpleTaskRow(const veltrum::Uuid& id, QWidget* parent = nullptr);
    const veltrum::Uuid& taskId() const { return m_id; }
    // Shows the task in its open or finishing look.
    void display(const QString& title, veltrum::Priority priority, bool finishing);
    bool isFinishing() const { return m_finishing; }

    SimpleCheckButton* checkButton() const { return m_check; }
    QLabel* titleLabel() const { return m_title; }
    StyledButton* undoButton() const { return m_undo; }

signals:
    void checkClicked(const veltrum::Uuid& id);
    void undoClicked(const veltrum::Uuid& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    veltrum::Uuid m_id;
    SimpleCheckButton* m_check;
    QLabel* m_title;
    StyledButton* m_undo;
    bool m_finishing = false;
};

} // namespace pelmora
