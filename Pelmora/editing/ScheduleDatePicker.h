#pragma once

#include "support/Calendar.h"
#include "support/Clock.h"
#include "support/Instant.h"
#include "ui/StyledButton.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;

namespace pelmora {

class DateBinding;

// One day of the month grid: its number on an accent fill when selected, in ink for the visible month and
// muted for its neighbours, with an accent-ink ring for today; dimmed for neighbouring months and more for
// days before the earliest date, which ignore clicks.
class ScheduleDayButton : public StyledButton {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 7;
    static constexpr int height = 30;
    static constexpr qreal disabledOpacity = 0.3;
    static constexpr qreal otherMonthOpacity = 0.6;

    struct Day {
        veltrum::Instant date;
        QString number;
        bool selected = false;
        bool inMonth = true;
        bool disabled = false;
        bool today = false;
    };

    explicit ScheduleDayButton(QWidget* parent = nullptr);

    void setDay(const Day& day);
    const Day& day() const { return m_day; }

    // How the cell is drawn, for tests.
    qreal opacity() const;
    QColor numberColor() const;
    QColor cellFill() const; // transparent when not selected
    bool showsTodayRing() const { return m_day.today && !m_day.selected; }

    QSize labelSizeHint(const ButtonLook& look) const override;
    void paintLabel(QPainter& painter, const QRectF& area, const ButtonLook& look) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Day m_day;
};

// The month grid of the schedule popovers: a title with the previous- and next-month buttons, a row of
// weekday initials and one button per day of whole weeks. A click on a day moves the bound date to that day
// keeping its hour and minute; an earliest date disables the days before its own. The grid opens on the
// month of the bound date and follows it whenever it changes afterwards. Calendar and first weekday come
// from the calendar given (the user's zone) and the application's language, never the system's.
class ScheduleDatePicker : public QWidget {
    Q_OBJECT
public:
    ScheduleDatePicker(DateBinding* selection, std::optional<veltrum::Instant> minimumDate, veltrum::Calendar calendar,
                       std::shared_ptr<const veltrum::Clock> clock, QWidget* parent = nullptr);

    veltrum::Instant visibleMonth() const { return m_visibleMonth; }
    void setVisibleMonth(veltrum::Instant month);

    QString title() const;
    // The seven weekday initials in display order.
    QStringList weekdaySymbols() const;
    int firstWeekday() const;
    QList<ScheduleDayButton*> dayButtons() const { return m_days; }

    // Rebuilds from the language, the clock and the bound date.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void dayClicked(ScheduleDayButton* button);
    void selectionChanged();

    QPointer<DateBinding> m_selection;
    std::optional<veltrum::Instant> m_minimumDate;
    veltrum::Calendar m_calendar;
    std::shared_ptr<const veltrum::Clock> m_clock;
    veltrum::Instant m_visibleMonth;

    QLabel* m_title = nullptr;
    StyledButton* m_previous = nullptr;
    StyledButton* m_next = nullptr;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    QList<ScheduleDayButton*> m_days;
    QStringList m_weekdaySymbols;
};

} // namespace pelmora
