#include "simplemode/SimpleWindowController.h"

#include "platform/L10n.h"
#include "simplemode/SimpleWindowGeometry.h"
#include "state/AppState.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/Motion.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

namespace pelmora {

namespace {

constexpr int panelResizeMs = 200;
constexpr int panelFadeMs = 200;

QRect roundedFrame(const QRectF& rect)
{
    return QRect(qRound(rect.x()), qRound(rect.y()), qRound(rect.width()), qRound(rect.height()));
}

} // namespace

// The note's window: frameless, above the main window's level only while pinned, dragged by its background.
// A close request (the window manager's close, Alt+F4) is never obeyed: it leaves simple mode instead, which
// hides the window through the state.
class SimpleWindowController::StickyPanel : public QWidget {
public:
    explicit StickyPanel(std::function<void()> closeRequested)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), m_closeRequested(std::move(closeRequested))
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (m_closeRequested)
            m_closeRequested();
    }

    // Presses that no control of the note takes arrive here: they move the window.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && windowHandle() != nullptr && windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

private:
    std::function<void()> m_closeRequested;
};

SimpleWindowController::SimpleWindowController(AppState& state, bool development, QObject* parent)
    : SimpleWindowController(state, development, Sources(), parent)
{
}

SimpleWindowController::SimpleWindowController(AppState& state, bool development, Sources sources, QObject* parent)
    : QObject(parent), m_state(state), m_development(development), m_sources(std::move(sources))
{
    AppStateHooks& hooks = m_state.hooks();
    const QPointer<SimpleWindowController> self(this);
    hooks.presentSimpleWindow = [self] {
        if (self)
            self->show();
    };
    hooks.dismissSimpleWindow = [self] {
        if (self)
            self->restoreFullWindow();
    };
    hooks.updateSimpleWindowLevel = [self](bool pinned) {
        if (self && self->m_panel)
            self->applyLevel(pinned);
    };
}

SimpleWindowController::~SimpleWindowController()
{
    delete m_panel.data();
}

QString SimpleWindowController::windowTitle(bool development)
{
    const QString name = development ? QStringLiteral("Pelmora Dev") : QStringLiteral("Pelmora");
    return name + QStringLiteral(" \u2014 ") + L10n::tr(QStringLiteral("Simple Mode"));
}

QWidget* SimpleWindowController::panel() const
{
    return m_panel.data();
}

QWidget* SimpleWindowController::findMainWindow() const
{
    if (m_sources.findMainWindow)
        return m_sources.findMainWindow();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != m_panel && window->objectName() == QLatin1String("main"))
            return window;
    }
    return nullptr;
}

void SimpleWindowController::createPanel()
{
    const QPointer<SimpleWindowController> self(this);
    auto* panel = new StickyPanel([self] {
        if (self)
            self->windowShouldClose();
    });
    panel->setObjectName(QStringLiteral("simple-mode"));
    panel->setWindowTitle(windowTitle(m_development));
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->resize(int(SimpleWindowGeometry::panelWidth), int(SimpleWindowGeometry::initialPanelHeight));
    keyboardFocusScope(panel);

    // The view never sizes the window: it reports its natural height, and resize() fits the window to it.
    auto* view = new SimpleModeView(
        m_state,
        [self](int height) {
            if (self)
                self->resize(height);
        },
        m_sources.view, panel);
    view->move(0, 0);
    panel->setWindowOpacity(view->opacity());
    connect(view, &SimpleModeView::opacityChanged, panel, [this](double opacity) {
        if (m_opacityAnimation)
            m_opacityAnimation->stop();
        m_opacityAnimation =
            Motion::shared().animate(m_panel, "windowOpacity", opacity, panelFadeMs, Motion::easeInOut());
    });
    // The window exists from here on, so the level can be set on it before it is first mapped.
    panel->winId();
    m_panel = panel;
    m_view = view;

    // The first placement: on the main window's lower-left corner, or in the middle of the main screen.
    const BottomUpSpace space = BottomUpSpace::ofPrimaryScreen();
    QWidget* main = findMainWindow();
    const QScreen* screen =
        main != nullptr && main->screen() != nullptr ? main->screen() : QGuiApplication::primaryScreen();
    const QRectF visible = screen != nullptr ? space.fromQt(QRectF(screen->availableGeometry())) : QRectF();
    std::optional<QRectF> mainFrame;
    if (main != nullptr)
        mainFrame = space.fromQt(QRectF(main->frameGeometry()));
    const QPointF origin = SimpleWindowGeometry::firstOrigin(mainFrame, visible);
    const QRectF placed = space.toQt(QRectF(origin, QSizeF(panel->size())));
    panel->move(roundedFrame(placed).topLeft());
    emit panelCreated(panel);
}

void SimpleWindowController::show()
{
    if (!m_panel)
        createPanel();
    m_fullWindow = findMainWindow();
    if (m_fullWindow) {
        // Ends any editing in the main window.
        if (QWidget* focus = m_fullWindow->focusWidget())
            focus->clearFocus();
    }
    applyLevel(m_state.simplePinned());
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    if (m_fullWindow)
        m_fullWindow->hide();
}

void SimpleWindowController::restoreFullWindow()
{
    // A copy: the main window installs the hook anew while it shows.
    if (const std::function<void()> showMain = m_state.hooks().showMainWindow)
        showMain();
    QWidget* main = m_fullWindow ? m_fullWindow.data() : findMainWindow();
    if (main != nullptr) {
        main->show();
        main->raise();
        main->activateWindow();
    }
    if (m_panel)
        m_panel->hide();
}

void SimpleWindowController::applyLevel(bool pinned)
{
    // On the live window: QWidget::setWindowFlags would recreate it, which hides it.
    Qt::WindowFlags flags = m_panel->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, pinned);
    m_panel->overrideWindowFlags(flags);
    if (QWindow* window = m_panel->windowHandle()) {
        Qt::WindowFlags live = window->flags();
        live.setFlag(Qt::WindowStaysOnTopHint, pinned);
        window->setFlags(live);
    }
}

void SimpleWindowController::resize(double reported)
{
    if (!m_panel)
        return;
    const BottomUpSpace space = BottomUpSpace::ofPrimaryScreen();
    const QScreen* screen = m_panel->screen();
    std::optional<QRectF> visible;
    if (screen != nullptr)
        visible = space.fromQt(QRectF(screen->availableGeometry()));
    const double height =
        SimpleWindowGeometry::panelHeight(reported, visible ? std::optional<double>(visible->height()) : std::nullopt);
    if (m_measuredHeight == height)
        return;
    const bool animate = m_measuredHeight.has_value() && m_panel->isVisible() && !Motion::shared().reduceMotion();
    m_measuredHeight = height;

    // A resize still running counts as done: the new one starts from where that one was going.
    QRect current = m_panel->geometry();
    if (m_resizeAnimation) {
        current = m_resizeAnimation->endValue().toRect();
        m_resizeAnimation->stop();
    }
    const QRectF frame = SimpleWindowGeometry::resizedFrame(space.fromQt(QRectF(current)), height, visible);
    const QRect target = roundedFrame(space.toQt(frame));
    if (animate)
        m_resizeAnimation = Motion::shared().animate(m_panel, "geometry", target, panelResizeMs, Motion::easeInOut());
    else
        m_panel->setGeometry(target);
}

void SimpleWindowController::windowShouldClose()
{
    m_state.exitSimpleMode();
}

} // namespace pelmora
