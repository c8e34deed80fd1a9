#pragma once

#include "state/AppState.h"
#include "support/Uuid.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace pelmora {

// The right-hand column of the main window: the selected task's detail panel or, with no task selected
// and a project's details requested, "PROJECT DETAILS" over the project pane; else nothing. The content
// is always 320 pixels wide; the column is as wide as the main window gives it now (0 to 320 while the
// window widens) and cuts the content at its trailing side, never squeezing it.
//
// One content widget per identity: another task or project makes a fresh one (drafts and focus of the
// previous one are gone), the same one keeps it across refreshes.
class DetailsDrawer : public QWidget {
    Q_OBJECT
public:
    // Builds the panel of one task or project; the drawer owns what it returns.
    using PanelFactory = std::function<QWidget*(AppState& state, const veltrum::Uuid& id, QWidget* parent)>;

    explicit DetailsDrawer(AppState& state, QWidget* parent = nullptr);

    // The task detail panel comes from the editing views; without a factory a task shows nothing.
    static void setDefaultTaskPanelFactory(PanelFactory factory);
    void setTaskPanelFactory(PanelFactory factory);
    void setProjectPaneFactory(PanelFactory factory);

    void setPresentedWidth(double width);
    double presentedWidth() const { return m_presentedWidth; }

    enum class Shows { nothing, task, project };
    Shows shows() const { return m_shows; }
    // The content now shown (the 320-pixel frame's child), if any.
    QWidget* content() const { return m_content; }
    std::optional<veltrum::Uuid> contentID() const { return m_contentID; }

    static constexpr int contentWidth = 320;
    // The ordinary distance below the window's menu bar, as the sidebar's and the list's.
    static constexpr int taskTopInset = 14;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void present(Shows shows, const std::optional<veltrum::Uuid>& id);

    QPointer<AppState> m_state;
    PanelFactory m_taskFactory;
    PanelFactory m_projectFactory;
    double m_presentedWidth = 0;
    Shows m_shows = Shows::nothing;
    std::optional<veltrum::Uuid> m_contentID;
    QWidget* m_frame = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_border = nullptr;
};

} // namespace pelmora
