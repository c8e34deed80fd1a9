#pragma once

#include "ui/Popover.h"

class QLabel;
class QVBoxLayout;

namespace pelmora {

// The popover of a schedule field: a header with a symbol tile and a title, the caller's content, a
// separator and the caller's footer, 320 px wide whatever they hold, with 18 px inside every edge.
class SchedulePopover : public Popover {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 320;
    static constexpr int margin = 18;

    // Content and footer become the popover's children; either may be null.
    SchedulePopover(const QString& title, const QString& symbol, QWidget* content, QWidget* footer, QWidget* anchor);

    QWidget* content() const { return m_content; }
    QWidget* footer() const { return m_footer; }

    // Gives the keyboard focus to `target` (the field it opened from) once the popover has closed, also
    // where the platform had made the popover the active window.
    void returnFocus(QWidget* target);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* m_content;
    QWidget* m_footer;
};

} // namespace pelmora
