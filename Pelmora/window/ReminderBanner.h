#pragma once

#include "state/ReminderScheduler.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace pelmora {

class AppState;
class PlainSymbolButton;

// The reminder problem line: the scheduler's message with a button to retry (or to open the desktop's
// notification settings while permission is denied) and a button to dismiss it.
//
// A dismissal holds for the message that was dismissed: the text is kept beside the flag, and a different
// message shows the banner again (and clears the flag). A dismissal of one problem never hides later,
// different ones.
class ReminderBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int horizontalInset = 24;
    static constexpr int verticalInset = 12;
    // More space above the banner while it is the top line.
    static constexpr int topExtraWithoutLoadProblem = 28;

    // The action button's title.
    static QString actionTitle(bool retrying, ReminderAuthorization authorization);

    explicit ReminderBanner(AppState& state, QWidget* parent = nullptr);

    // Reads the state, the scheduler and the stored dismissal again.
    void refresh();
    // Whether the load problem line is shown above this one (then no extra space on top).
    void setBelowLoadProblem(bool below);
    int topInset() const;

    QPushButton* actionButton() const { return m_action; }
    PlainSymbolButton* dismissButton() const { return m_dismiss; }
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> currentMessage() const;

    AppState& m_state;
    QPointer<ReminderScheduler> m_scheduler;
    QHBoxLayout* m_row = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_action = nullptr;
    PlainSymbolButton* m_dismiss = nullptr;
    bool m_belowLoadProblem = false;
};

} // namespace pelmora
