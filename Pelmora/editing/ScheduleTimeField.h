#pragma once

#include "support/Calendar.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QTimeEdit;

namespace pelmora {

class DateBinding;

// The row in which a time of day is typed: a clock symbol, "Time" and an hour-and-minute field in the
// short time format of the application's language (12 or 24 hours by that language, not the system's). The
// field changes only the hour and minute of the bound date, in the calendar's zone. Return in the field
// ends the edit, writing what was typed, and asks `onSubmit`: a refused value gives the focus back to the
// field; an accepted one, or no callback, leaves nothing focused.
class ScheduleTimeField : public QWidget {
    Q_OBJECT
public:
    ScheduleTimeField(DateBinding* selection, veltrum::Calendar calendar, std::function<bool()> onSubmit = {},
                      QWidget* parent = nullptr);

    QTimeEdit* timeEdit() const { return m_timeEdit; }
    // The field holds the keyboard focus.
    bool isFocused() const;

    // The hour-and-minute pattern of a locale's short time format.
    static QString timeFormat(const QLocale& locale);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLanguage();
    void showSelection();
    void timeEdited();
    void submit();
    void selectSectionForTyping();

    QPointer<DateBinding> m_selection;
    veltrum::Calendar m_calendar;
    std::function<bool()> m_onSubmit;
    QLabel* m_label = nullptr;
    QTimeEdit* m_timeEdit = nullptr;
    bool m_showing = false;
};

} // namespace pelmora
