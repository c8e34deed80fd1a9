#pragma once

#include "simplemode/SimpleModeView.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QPropertyAnimation;

namespace pelmora {

class AppState;

// The floating window of simple mode: a frameless tool window that holds the sticky note. It appears in
// place of the main window, stays on top while pinned, follows the note's height with its top edge kept, and
// turns a close request into leaving simple mode. Whether simple mode is on, the pin and the queue belong to
// the state, which reaches the controller only through the three hooks it installs when made (each does
// nothing once the controller is gone). Main thread only.
class SimpleWindowController : public QObject {
    Q_OBJECT
public:
    struct Sources {
        SimpleModeView::Sources view;
        // The main window; by default the top-level widget named "main".
        std::function<QWidget*()> findMainWindow;
    };

    // `development`: the window title uses the development build's name.
    SimpleWindowController(AppState& state, bool development, QObject* parent = nullptr);
    SimpleWindowController(AppState& state, bool development, Sources sources, QObject* parent = nullptr);
    ~SimpleWindowController() override;

    // "<display name> — Simple Mode", in the current language.
    static QString windowTitle(bool development);

    // Creates the panel on first use and places it, then brings it forward at the pinned or normal level and
    // hides the main window. Later calls leave the panel where the user moved it.
    void show();

    // None until the first show(); then kept for the controller's life.
    QWidget* panel() const;
    SimpleModeView* view() const { return m_view; }
    // The main window found by the last show().
    QWidget* fullWindow() const { return m_fullWindow; }
    // The panel height last applied; none before the first height report.
    std::optional<double> measuredHeight() const { return m_measuredHeight; }

signals:
    // The panel exists, placed but not shown yet: what joins its window (the in-window shortcuts) joins now.
    void panelCreated(QWidget* panel);

private:
    class StickyPanel;

    void createPanel();
    void restoreFullWindow();
    void resize(double height);
    void applyLevel(bool pinned);
    void windowShouldClose();
    QWidget* findMainWindow() const;

    AppState& m_state;
    bool m_development;
    Sources m_sources;
    QPointer<StickyPanel> m_panel;
    QPointer<SimpleModeView> m_view;
    QPointer<QWidget> m_fullWindow;
    std::optional<double> m_measuredHeight;
    QPointer<QPropertyAnimation> m_resizeAnimation;
    QPointer<QPropertyAnimation> m_opacityAnimation;
};

} // namespace pelmora
