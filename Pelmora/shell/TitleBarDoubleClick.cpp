/*
 * Minimizes, maximizes or restores the host's window when a strip along its top is double-clicked.
 * An application-wide event filter passes double-clicks to handle(), which checks the window, the
 * strip and the widget under the pointer before it reads the preference. A true result consumes
 * the event; false lets it travel on.
 */
#include "shell/TitleBarDoubleClick.h"

#include "platform/Preferences.h"
#include "shell/WindowActions.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>

namespace pelmora {

TitleBarDoubleClick::TitleBarDoubleClick(QWidget* host, WindowActions* actions, Preferences* preferences)
    : QObject(host), m_host(host), m_actions(actions), m_preferences(preferences)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    // Without a host no filter is installed and `m_monitoring` stays false, so stopMonitoring()
    // has nothing to undo.
    if (!host)
        return;
    qApp->installEventFilter(this);
    m_monitoring = true;
}

TitleBarDoubleClick::~TitleBarDoubleClick()
{
    stopMonitoring();
}

void TitleBarDoubleClick::stopMonitoring()
{
    if (!m_monitoring)
        return;
    m_monitoring = false;
    // qApp is null if the application object is already gone when this runs from the destructor.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TitleBarDoubleClick::eventFilter(QObject* watched, QEvent* event)
{
    // Cheap for every other event: the application sends all of them through here.
    if (event->type() != QEvent::MouseButtonDblClick || !watched->isWidgetType())
        return false;
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    return handle(static_cast<QWidget*>(watched), static_cast<const QMouseEvent&>(*event));
}

bool TitleBarDoubleClick::handle(QWidget* receiver, const QMouseEvent& event)
{
    // Qt delivers the second press of a double-click as this event and a third press as a plain press,
    // so a triple click acts once.
    if (!m_monitoring || !m_host || event.button() != Qt::LeftButton)
        return false;
    QWidget* window = m_host->window();
    // Dialogs and popups are windows of their own, so clicks in them are left alone.
    if (receiver->window() != window || !window->isVisible() || window->isFullScreen())
        return false;

    const QPoint position = receiver->mapTo(window, event.position().toPoint());
    const int top = menuBarBottom(window);
    bool declared = false;
    const int declaredHeight = window->property(stripHeightProperty).toInt(&declared);
    // A missing, non-numeric, zero or negative property falls back to the default. With a menu bar
    // 24 px high and a declared height of 40, rows 24 to 63 count and row 64 does not.
    const int height = declared && declaredHeight > 0 ? declaredHeight : defaultStripHeight;
    if (position.y() < top || position.y() >= top + height)
        return false;

    // The widget the click lands on, as Qt picks it; an event that travels up to a parent is judged by
    // the same widget every time.
    for (QWidget* widget = window->childAt(position); widget && widget != window; widget = widget->parentWidget()) {
        // Parents are tested too, so a label inside a button counts as the button.
        if (isControl(widget))
            return false;
    }

    Preferences& preferences = m_preferences ? *m_preferences : Preferences::standard();
    WindowActions& actions = m_actions ? *m_actions : WindowActions::standard();
    const QString action = preferences.read(PreferenceKeys::actionOnDoubleClick);
    if (action == QLatin1String("None"))
        return false;
    // Any text other than "None" and "Minimize", an empty one included, switches between maximized
    // and normal.
    if (action == QLatin1String("Minimize"))
        actions.showMinimized(window);
    else if (window->isMaximized())
        actions.showNormal(window);
    else
        actions.showMaximized(window);
    return true;
}

bool TitleBarDoubleClick::isControl(const QWidget* widget)
{
    // A widget of another class counts as a control once its property is set to true.
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || widget->property(controlProperty).toBool();
}

int TitleBarDoubleClick::menuBarBottom(const QWidget* window)
{
    const QWidget* bar = nullptr;
    if (const auto* main = qobject_cast<const QMainWindow*>(window))
        bar = main->menuWidget();
    else if (window->layout())
        bar = window->layout()->menuBar();
    if (!bar || !bar->isVisible())
        return 0;
    // QRect::bottom() is the last row inside: a bar at 0 with height 24 gives 23, so the strip
    // starts at 24.
    return bar->geometry().bottom() + 1;
}

} // namespace pelmora
