#pragma once

#include "state/PendingSaveState.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace pelmora {

class AppState;

// The line over the work area that says the data could not be loaded or the last changes could not be
// saved, with the message, the data folder (selectable, to copy it) and a Retry button; or that an earlier
// run kept unsaved changes in a rescue copy (no Retry: the person imports that file). A load problem wins
// over a failed save, and both over a rescue copy: there is one line at most.
class LoadProblemLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int horizontalInset = 24;
    // The line's top inset: the ordinary distance below the menu bar.
    static constexpr int topInset = 12;
    static constexpr int bottomInset = 12;

    struct Content {
        QString title;
        QString message;
        bool isLoadError = false;
        bool offersRetry = true;
        friend bool operator==(const Content&, const Content&) = default;
    };
    // What the line shows for the state's load error, save state and rescue copy, or nothing.
    static std::optional<Content> content(const std::optional<QString>& loadError, const PendingSaveState& save,
                                          const std::optional<QString>& rescueCopy = std::nullopt);

    explicit LoadProblemLine(AppState& state, QWidget* parent = nullptr);

    // Reads the state again; hides the line when there is no problem.
    void refresh();
    QPushButton* retryButton() const { return m_retry; }

    // Loads again while a load error is shown, else writes the pending changes again. Holds only the state.
    static QCoro::Task<void> retry(QPointer<AppState> state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    AppState& m_state;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_path = nullptr;
    QPushButton* m_retry = nullptr;
    QWidget* m_divider = nullptr;
};

} // namespace pelmora
