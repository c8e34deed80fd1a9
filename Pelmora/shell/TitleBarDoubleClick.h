#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QMouseEvent;
class QWidget;

namespace pelmora {

class Preferences;
class WindowActions;

// Makes the top strip of a window's client area act as a title bar: a left double-click there zooms the
// window (maximised <-> normal), minimises it, or does nothing, as "AppleActionOnDoubleClick" in the
// preferences says ("Minimize", "None", anything else zooms).
//
// The strip is the top 28 px below the window's menu bar (the menu bar keeps its own clicks); a window
// that draws a taller title strip of its own says so with the property stripHeightProperty. A
// double-click on a control (a button, slider, spin box, combo box, line or text edit, or any widget
// with the property controlProperty set true), or on anything inside one, is the control's own, and so
// is every double-click in full screen.
//
// It watches the application's events (a filter on the window alone would never see clicks on its
// children) and acts only on events inside the window that holds its host widget, whichever that is at
// the moment: it follows the host into another window and does nothing while the host is in none. It is
// a child of the host and stops when the host goes. Main thread only.
class TitleBarDoubleClick : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultStripHeight = 28;
    static constexpr char stripHeightProperty[] = "pelmoraTitleStripHeight";
    static constexpr char controlProperty[] = "pelmoraControl";

    // `actions` and `preferences` must outlive the watcher; nullptr means the standard ones (looked up at
    // each double-click, so a test may replace the standard preferences).
    explicit TitleBarDoubleClick(QWidget* host, WindowActions* actions = nullptr, Preferences* preferences = nullptr);
    ~TitleBarDoubleClick() override;

    // Stops watching for good.
    void stopMonitoring();
    bool isMonitoring() const { return m_monitoring; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the double-click was used up.
    bool handle(QWidget* receiver, const QMouseEvent& event);
    static bool isControl(const QWidget* widget);
    static int menuBarBottom(const QWidget* window);

    QPointer<QWidget> m_host;
    WindowActions* m_actions;
    Preferences* m_preferences;
    bool m_monitoring = false;
};

} // namespace pelmora
