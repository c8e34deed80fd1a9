/*
 * Draws the sticky note and keeps it in step with the application state. Clicks and keys change
 * the state or open and close the add row; refresh() then sets texts and visibility, matches the
 * task rows to the queue, and passes opacity and height on to the owner when they have changed.
 * Focus is followed separately: a change of "adding and expanded" schedules a focus run for a
 * later turn of the event loop, and a generation counter drops runs that were overtaken. The state
 * and the preferences are not owned and must stay alive while the view is in use.
 */
#include "simplemode/SimpleModeView.h"

#include "platform/L10n.h"
#include "platform/PreferenceKeys.h"
#include "platform/Preferences.h"
#include "simplemode/StickyWidgets.h"
#include "state/AppState.h"
#include "ui/Icons.h"
#include "ui/Motion.h"
#include "ui/PlainToolTip.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcorotask.h>

namespace pelmora {

using veltrum::Uuid;

namespace {

// Starts from the widget's own font, so the family is kept and just the size and weight change.
// The size is in pixels to match the fixed pixel sizes of the layout.
QFont stickyFont(const QWidget* widget, int pixelSize, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// One small text line of the list area: 12 px, left aligned, shown as given.
QLabel* makeStickyNoteLine(const QString& objectName, QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setObjectName(objectName);
    // Plain text, so that a "<" in the text shows as a character and is not read as markup.
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setFont(stickyFont(line, 12, QFont::Normal));
    line->setContentsMargins(42, 0, 16, 10);
    return line;
}

// The add field's surface: the theme's field fill in a rounded shape with a 1 px border in the note's edge.
class StickyFieldFrame : public QWidget {
public:
    explicit StickyFieldFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1 px pen is centred on its path, so moving the path in by half a pixel puts the border
        // on whole pixels and keeps it inside the widget. The radius of 8.5 gives an outer corner
        // of 9.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(StickyPalette::shared().edge.resolve(this), 1));
        painter.setBrush(Theme::field().resolve(this));
        painter.drawRoundedRect(bounds, 8.5, 8.5);
    }
};

// The empty state's symbol, drawn in the note's ink of the appearance at paint time.
class StickyEmptySymbol : public QWidget {
public:
    explicit StickyEmptySymbol(QWidget* parent) : QWidget(parent) { setFixedHeight(40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QImage image = Icons::image(QStringLiteral("checkmark.circle"), 40,
                                          StickyPalette::shared().ink.resolve(this), devicePixelRatioF());
        // Centres the 40 px symbol: in a widget 280 px wide it starts at x = 120.
        QPainter(this).drawImage(QPointF((width() - 40) / 2.0, 0), image);
    }
};

// The 1 px rule above the footer.
class StickyRule : public QWidget {
public:
    explicit StickyRule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), StickyPalette::shared().edge.resolve(this));
    }
};

// A coroutine with its own guarded pointer: the click handler drops the returned task, and the
// flush carries on without it. Nothing is done when the state is already gone.
QCoro::Task<void> retryStickySave(QPointer<AppState> state)
{
    if (!state)
        co_return;
    co_await state->flush();
}

} // namespace

SimpleModeView::SimpleModeView(AppState& state, std::function<void(int)> sizeChanged, QWidget* parent)
    : SimpleModeView(state, std::move(sizeChanged), Sources(), parent)
{
}

// Uses the preferences named in `sources`, or the standard ones when there are none. The widgets
// are built first, then the starting values are noted and the signals connected, and the first
// refresh comes last because it touches nearly every widget built here.
SimpleModeView::SimpleModeView(AppState& state, std::function<void(int)> sizeChanged, Sources sources, QWidget* parent)
    : QWidget(parent), m_state(state), m_sizeChanged(std::move(sizeChanged)),
      m_preferences(sources.preferences ? sources.preferences : &Preferences::standard()),
      m_reduceTransparency(reduceTransparency())
{
    setObjectName(QStringLiteral("simpleModeView"));
    setFixedWidth(noteWidth);
    setAttribute(Qt::WA_Hover);
    // The note itself holds the window's focus while none of its controls does, so that showing or
    // activating the window gives no control focus on its own. It never counts as a focused control.
    setFocusPolicy(Qt::ClickFocus);
    setFocus(Qt::OtherFocusReason);
    Theme::setColor(this, QPalette::WindowText, StickyPalette::shared().ink);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Must exist before buildHeader(), which moves it into the header row.
    m_marquee = new TaskMarqueeView(sources.marquee, this);
    buildHeader(column);
    buildListArea(column);
    buildFailureLine(column);
    buildFooter(column);
    column->addStretch(0);

    // The starting point for later comparisons: expandedChanged() and followFocusKey() act on a
    // difference from these values, so they are taken before any signal is connected.
    m_lastExpanded = m_state.simpleExpanded();
    m_lastVisible = m_state.simpleQueue().visible();
    m_focusKey = m_adding && m_lastExpanded;

    // Each of these signals redraws the whole note from the current state, so it does not matter
    // in which order several of them arrive.
    const auto refreshAll = [this] { refresh(); };
    connect(&m_state, &AppState::simpleQueueChanged, this, refreshAll);
    connect(&m_state, &AppState::finishingSimpleTasksChanged, this, refreshAll);
    connect(&m_state, &AppState::simpleNoteChanged, this, refreshAll);
    connect(&m_state, &AppState::simplePinnedChanged, this, refreshAll);
    connect(&m_state, &AppState::pendingSaveStateChanged, this, refreshAll);
    connect(&m_state, &AppState::isSimpleModeChanged, this, refreshAll);
    connect(&m_state, &AppState::fileChanged, this, refreshAll);
    // Expansion and add requests have handlers of their own because they move the focus as well as
    // redraw.
    connect(&m_state, &AppState::simpleExpandedChanged, this, [this] { expandedChanged(); });
    connect(&m_state, &AppState::focusAddTaskRequestChanged, this, [this] { openAdd(); });
    connect(m_preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key == PreferenceKeys::simpleModeOpacity.name)
            refreshOpacity();
        else if (key == PreferenceKeys::appLanguage.name)
            refresh(); // every text again in the new language
    });
    // Listens to the whole application, since focus moving between two child controls sends no
    // focus event to the note itself. A focused control makes the note opaque.
    connect(qApp, &QApplication::focusChanged, this, [this] { refreshOpacity(); });
    connect(&Motion::shared(), &Motion::reduceMotionChanged, this, refreshAll);
    refresh();
}

// Stops the marquee while it still exists; as a child widget it is deleted later, by the QWidget
// destructor.
SimpleModeView::~SimpleModeView()
{
    m_marquee->stop();
}

// The "Today" label and the marquee both stretch over the space left of the buttons;
// refreshHeader() shows the label when the list is expanded and the marquee when it is collapsed.
// The buttons only change the state, and the state's signals bring the new look back.
void SimpleModeView::buildHeader(QVBoxLayout* column)
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("simpleHeader"));
    auto* row = new QHBoxLayout(m_header);
    row->setSpacing(2);

    m_todayLabel = new QLabel(m_header);
    m_todayLabel->setObjectName(QStringLiteral("todayLabel"));
    m_todayLabel->setTextFormat(Qt::PlainText);
    QFont today = stickyFont(m_todayLabel, 11, QFont::Bold);
    // 0.88 px is 8 % of the 11 px font size.
    today.setLetterSpacing(QFont::AbsoluteSpacing, 0.88);
    m_todayLabel->setFont(today);
    Theme::setColor(m_todayLabel, QPalette::WindowText, StickyPalette::shared().label);
    m_marquee->setParent(m_header);
    m_marquee->setObjectName(QStringLiteral("simpleMarquee"));
    m_marquee->setFixedHeight(36);
    m_marquee->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_pinButton = new StickyButton(m_header);
    m_pinButton->setObjectName(QStringLiteral("pinButton"));
    m_pinButton->setFixedSize(36, 36);
    connect(m_pinButton, &QAbstractButton::clicked, this, [this] { m_state.toggleSimplePin(); });

    m_disclosureButton = new StickyButton(m_header);
    m_disclosureButton->setObjectName(QStringLiteral("disclosureButton"));
    m_disclosureButton->setFixedSize(36, 36);
    connect(m_disclosureButton, &QAbstractButton::clicked, this,
            [this] { m_state.setSimpleExpanded(!m_state.simpleExpanded()); });

    m_expandButton = new StickyExpandButton(m_header);
    m_expandButton->setObjectName(QStringLiteral("openFullWindowButton"));
    m_expandButton->setFixedSize(36, 36);
    connect(m_expandButton, &QAbstractButton::clicked, this, [this] { m_state.exitSimpleMode(); });

    row->addWidget(m_todayLabel, 1);
    row->addWidget(m_marquee, 1);
    row->addWidget(m_pinButton);
    row->addWidget(m_disclosureButton);
    row->addWidget(m_expandButton);
    for (QWidget* widget : {static_cast<QWidget*>(m_pinButton), static_cast<QWidget*>(m_disclosureButton),
                            static_cast<QWidget*>(m_expandButton)})
        watchKeys(widget);
    column->addWidget(m_header);
}

// Stacks the rows, the overflow line, the empty state and the note line. They are created once
// here, and refreshRows() decides which of them show. The object names of the two empty-state
// labels matter, because refreshRows() finds the labels by name.
void SimpleModeView::buildListArea(QVBoxLayout* column)
{
    m_listArea = new QWidget(this);
    m_listArea->setObjectName(QStringLiteral("simpleListArea"));
    auto* area = new QVBoxLayout(m_listArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);

    m_rowsBlock = new QWidget(m_listArea);
    m_rowsBlock->setObjectName(QStringLiteral("simpleRows"));
    m_rowsLayout = new QVBoxLayout(m_rowsBlock);
    m_rowsLayout->setContentsMargins(4, 2, 8, 6);
    m_rowsLayout->setSpacing(0);
    area->addWidget(m_rowsBlock);

    m_overflowLine = makeStickyNoteLine(QStringLiteral("overflowLine"), m_listArea);
    Theme::setColor(m_overflowLine, QPalette::WindowText, StickyPalette::shared().muted);
    area->addWidget(m_overflowLine);

    m_emptyState = new QWidget(m_listArea);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(20, 18, 20, 22);
    empty->setSpacing(8);
    auto* symbol = new StickyEmptySymbol(m_emptyState);
    symbol->setObjectName(QStringLiteral("emptySymbol"));
    auto* title = new QLabel(m_emptyState);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(stickyFont(title, 16, QFont::DemiBold));
    auto* hint = new QLabel(m_emptyState);
    hint->setObjectName(QStringLiteral("emptyHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFont(stickyFont(hint, 13, QFont::Normal));
    Theme::setColor(hint, QPalette::WindowText, StickyPalette::shared().muted);
    empty->addWidget(symbol);
    empty->addWidget(title);
    empty->addWidget(hint);
    area->addWidget(m_emptyState);

    m_noteLine = makeStickyNoteLine(QStringLiteral("simpleNoteLine"), m_listArea);
    Theme::setColor(m_noteLine, QPalette::WindowText, StickyPalette::shared().label);
    area->addWidget(m_noteLine);
    column->addWidget(m_listArea);
}

// The failure line sits outside the list area, so a failed save and its Retry button also show
// while the note is collapsed.
void SimpleModeView::buildFailureLine(QVBoxLayout* column)
{
    m_failureLine = new QWidget(this);
    m_failureLine->setObjectName(QStringLiteral("saveFailureLine"));
    auto* line = new QHBoxLayout(m_failureLine);
    line->setContentsMargins(8, 8, 8, 8);
    m_failureText = new QLabel(m_failureLine);
    m_failureText->setObjectName(QStringLiteral("saveFailureText"));
    m_failureText->setTextFormat(Qt::PlainText);
    m_failureText->setWordWrap(true);
    m_failureText->setFont(stickyFont(m_failureText, 11, QFont::Normal));
    m_retryButton = new QPushButton(m_failureLine);
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    Theme::setColor(m_failureText, QPalette::WindowText, Theme::high());
    Theme::setColor(m_retryButton, QPalette::ButtonText, Theme::high());
    line->addWidget(m_failureText, 1);
    line->addWidget(m_retryButton);
    // The connection is dropped with the view, but a flush already begun goes on, as it depends on
    // the state alone.
    connect(m_retryButton, &QPushButton::clicked, this, [this] { retryStickySave(QPointer<AppState>(&m_state)); });
    watchKeys(m_retryButton);
    column->addWidget(m_failureLine);
}

// The add button and the add row share one place: refreshFooter() shows the button while nothing
// is being added and the row otherwise.
void SimpleModeView::buildFooter(QVBoxLayout* column)
{
    m_footerArea = new QWidget(this);
    m_footerArea->setObjectName(QStringLiteral("simpleFooter"));
    auto* area = new QVBoxLayout(m_footerArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(0);
    area->addWidget(new StickyRule(m_footerArea));
    auto* footer = new QWidget(m_footerArea);
    auto* stack = new QVBoxLayout(footer);
    stack->setContentsMargins(8, 6, 8, 6);
    stack->setSpacing(0);

    m_addButton = new StickyButton(footer);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setFont(stickyFont(m_addButton, 14, QFont::Medium));
    m_addButton->setSymbol(QStringLiteral("plus"), 14);
    m_addButton->setLeadingLabel(12);
    m_addButton->setMinimumHeight(40);
    m_addButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { openAdd(); });
    stack->addWidget(m_addButton);

    m_addRow = new QWidget(footer);
    m_addRow->setObjectName(QStringLiteral("addRow"));
    auto* row = new QHBoxLayout(m_addRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* frame = new StickyFieldFrame(m_addRow);
    frame->setFixedHeight(40);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(10, 0, 10, 0);
    m_addField = new QLineEdit(frame);
    m_addField->setObjectName(QStringLiteral("addField"));
    m_addField->setFrame(false);
    m_addField->setFont(stickyFont(m_addField, 14, QFont::Normal));
    // Lets the fill and border painted by the surrounding frame show through the field.
    m_addField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    frameLayout->addWidget(m_addField);
    connect(m_addField, &QLineEdit::returnPressed, this, [this] { submitAdd(); });
    m_cancelButton = new StickyButton(m_addRow);
    m_cancelButton->setObjectName(QStringLiteral("cancelAddButton"));
    m_cancelButton->setSymbol(QStringLiteral("xmark"), 14);
    m_cancelButton->setFixedSize(40, 40);
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] { closeAdd(); });
    row->addWidget(frame, 1);
    row->addWidget(m_cancelButton);
    stack->addWidget(m_addRow);
    area->addWidget(footer);

    for (QWidget* widget :
         {static_cast<QWidget*>(m_addButton), static_cast<QWidget*>(m_addField), static_cast<QWidget*>(m_cancelButton)})
        watchKeys(widget);
    column->addWidget(m_footerArea);
}

// Routes a control's events through eventFilter(), which is how Escape reaches the note. A new
// focusable control needs this call too, or Escape does nothing special while it has the focus.
void SimpleModeView::watchKeys(QWidget* widget)
{
    widget->installEventFilter(this);
}

// Surrounding spaces and letter case are ignored, so " Yes " counts as set. An unset variable
// reads as empty and gives false. The constructor reads it once; later changes come through
// setReduceTransparency().
bool SimpleModeView::reduceTransparency()
{
    const QByteArray value = qgetenv("PELMORA_REDUCE_TRANSPARENCY").trimmed().toLower();
    return value == "1" || value == "true" || value == "yes";
}

void SimpleModeView::setReduceTransparency(bool reduce)
{
    m_reduceTransparency = reduce;
    refreshOpacity();
}

QString SimpleModeView::draft() const
{
    return m_addField->text();
}

// Decides whether the note is shown at full opacity: reduced transparency, the pointer over it, an
// open add row, a focused control or a completion in preview is each enough. A change in any of
// these must lead to refreshOpacity(), or the owner keeps the old value.
bool SimpleModeView::isActive() const
{
    if (m_reduceTransparency || m_hovering)
        return true;
    if (m_adding && m_state.simpleExpanded())
        return true;
    // Any control of the note with keyboard focus, Retry included.
    const QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && focused != this && isAncestorOf(focused))
        return true;
    return !m_state.finishingSimpleTasks().isEmpty();
}

double SimpleModeView::idleOpacity() const
{
    return m_preferences->read(PreferenceKeys::simpleModeOpacity);
}

double SimpleModeView::opacity() const
{
    if (isActive())
        return 1.0;
    return idleOpacityShown(idleOpacity());
}

// Limits the stored value to 0.2 to 1: 0.05 gives 0.2, 0.6 stays, and 1.5 gives 1.
double SimpleModeView::idleOpacityShown(double stored)
{
    // Written so that a value that is not a number falls to the minimum.
    const double atLeast = stored > 0.2 ? stored : 0.2;
    return atLeast < 1 ? atLeast : 1.0;
}

// Names the focused control by kind, and by task for a row's buttons, so that the answer still has
// a meaning after the row widget is gone. The note itself, a widget outside it and the Retry
// button all give the kind "none".
SimpleModeView::Control SimpleModeView::focusedControl() const
{
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || focused == this || !isAncestorOf(focused))
        return {};
    if (focused == m_addField)
        return {ControlKind::input, std::nullopt};
    if (focused == m_addButton)
        return {ControlKind::add, std::nullopt};
    if (focused == m_cancelButton)
        return {ControlKind::cancel, std::nullopt};
    if (focused == m_pinButton)
        return {ControlKind::pin, std::nullopt};
    if (focused == m_disclosureButton)
        return {ControlKind::disclosure, std::nullopt};
    if (focused == m_expandButton)
        return {ControlKind::expand, std::nullopt};
    for (SimpleTaskRow* row : m_rows) {
        if (focused == row->checkButton())
            return {ControlKind::check, row->taskId()};
        if (focused == row->undoButton())
            return {ControlKind::undo, row->taskId()};
    }
    return {};
}

// The counterpart of focusedControl(). A row that is no longer there leaves the focus where it is;
// opacity is brought up to date on each path, since it depends on the focus.
void SimpleModeView::setFocusTo(const Control& control)
{
    QWidget* target = nullptr;
    switch (control.kind) {
    case ControlKind::none: {
        QWidget* focused = QApplication::focusWidget();
        // "None" takes the focus away from a control of the note and parks it on the note itself.
        // Focus held elsewhere is not pulled in.
        if (focused != nullptr && focused != this && isAncestorOf(focused))
            setFocus(Qt::OtherFocusReason);
        refreshOpacity();
        return;
    }
    case ControlKind::check:
    case ControlKind::undo: {
        // Looked up in m_rows, so during a refresh this must run after the new rows are in place.
        SimpleTaskRow* row = control.id ? m_rows.value(*control.id) : nullptr;
        if (row != nullptr)
            target = control.kind == ControlKind::check ? static_cast<QWidget*>(row->checkButton())
                                                        : static_cast<QWidget*>(row->undoButton());
        break;
    }
    case ControlKind::input:
        target = m_addField;
        break;
    case ControlKind::add:
        target = m_addButton;
        break;
    case ControlKind::pin:
        target = m_pinButton;
        break;
    case ControlKind::disclosure:
        target = m_disclosureButton;
        break;
    case ControlKind::expand:
        target = m_expandButton;
        break;
    case ControlKind::cancel:
        target = m_cancelButton;
        break;
    }
    if (target != nullptr)
        target->setFocus(Qt::OtherFocusReason);
    refreshOpacity();
}

// Opens the add row, expanding the note first if it is collapsed. m_adding is set before the
// expansion, so that a refresh or focus check set off by the expansion already sees the row as
// open.
void SimpleModeView::openAdd()
{
    const bool wasOpen = m_adding && m_state.simpleExpanded();
    m_hasOpenedAdd = true;
    m_adding = true;
    if (!m_state.simpleExpanded())
        m_state.setSimpleExpanded(true);
    refresh();
    // The focus key does not change when the row was already open, so followFocusKey() would do
    // nothing and the field is focused here.
    if (wasOpen)
        setFocusTo({ControlKind::input, std::nullopt});
    followFocusKey();
}

// Schedules a focus run when "adding and expanded" has changed since the last call; repeated calls
// with the same value do nothing. For example, opening Add takes the key from false to true and
// schedules a run with the next generation; cancelling before that run takes the key back, raises
// the generation again, and only the second run moves the focus.
void SimpleModeView::followFocusKey()
{
    const bool key = m_adding && m_state.simpleExpanded();
    if (key == m_focusKey)
        return;
    m_focusKey = key;
    const quint64 generation = ++m_focusGeneration;
    QTimer::singleShot(0, this, [this, generation] { runFocusTask(generation); });
}

// Reads the state at the time it runs, not when it was scheduled. Collapsed, the focus goes to the
// disclosure button; with the add row open, to the field; after the add row has been used, to the
// add button; otherwise no control gets it, as on a first show.
void SimpleModeView::runFocusTask(quint64 generation)
{
    // Dropped when the key changed after it was scheduled: a newer run decides.
    if (generation != m_focusGeneration)
        return;
    if (!m_state.simpleExpanded())
        setFocusTo({ControlKind::disclosure, std::nullopt});
    else if (m_adding)
        setFocusTo({ControlKind::input, std::nullopt});
    else if (m_hasOpenedAdd)
        setFocusTo({ControlKind::add, std::nullopt});
    else
        setFocusTo({});
}

void SimpleModeView::expandedChanged()
{
    const bool expanded = m_state.simpleExpanded();
    const bool changed = expanded != m_lastExpanded;
    m_lastExpanded = expanded;
    refresh();
    // Collapsing hides the list and the footer, so focus moves to a button that stays visible. It
    // is done here because the key stays false, and schedules nothing, when the add row was
    // closed.
    if (changed && !expanded)
        setFocusTo({ControlKind::disclosure, std::nullopt});
    followFocusKey();
}

// The first Escape closes an open add row and drops its draft; with no row open, Escape takes the
// focus off the controls.
void SimpleModeView::escape()
{
    if (m_adding) {
        closeAdd();
        return;
    }
    setFocusTo({});
}

// The refresh comes before the focus change because it makes the add button visible again. The run
// scheduled by followFocusKey() chooses the same button if the note is still expanded.
void SimpleModeView::closeAdd()
{
    m_adding = false;
    m_addField->clear();
    refresh();
    setFocusTo({ControlKind::add, std::nullopt});
    followFocusKey();
}

// Text that is empty or only spaces adds nothing and simply closes the row. When the state refuses
// a title, the row stays open with the text intact for another try.
void SimpleModeView::submitAdd()
{
    const QString typed = m_addField->text();
    if (!typed.trimmed().isEmpty()) {
        // The state trims the title itself; a refusal leaves the field as it is.
        if (!m_state.addSimpleTask(typed, m_state.clock().now()))
            return;
    }
    closeAdd();
}

// The check button works as a toggle: the first click starts the completion preview, and a click
// during the preview cancels it. Focus goes to the button that makes sense next, Undo during the
// preview and the check button after a cancel.
void SimpleModeView::checkClicked(const Uuid& id)
{
    if (m_state.finishingSimpleTasks().contains(id)) {
        m_state.cancelSimpleCompletion(id);
        setFocusTo({ControlKind::check, id});
    } else {
        m_state.previewSimpleCompletion(id);
        setFocusTo({ControlKind::undo, id});
    }
}

void SimpleModeView::undoClicked(const Uuid& id)
{
    m_state.cancelSimpleCompletion(id);
    setFocusTo({ControlKind::check, id});
}

// Handles plain Escape for the watched controls; with a modifier held, or for other keys, the
// event goes its normal way.
bool SimpleModeView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Accepting the ShortcutOverride makes Qt deliver Escape as an ordinary key press
            // instead of triggering a shortcut. Only that key press then acts and is consumed, so
            // one stroke calls escape() once.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                escape();
            return event->type() == QEvent::KeyPress;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Sets up the first focus and the first height report, once in the life of the view; later shows
// change neither.
void SimpleModeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The first show decides the first focus, after one turn of the event loop.
    const quint64 generation = ++m_focusGeneration;
    QTimer::singleShot(0, this, [this, generation] { runFocusTask(generation); });
    // Measured once the first show has polished every widget.
    QTimer::singleShot(0, this, [this] {
        // Until now reportHeight() has returned without measuring, so the owner gets no height
        // based on unpolished widgets.
        m_heightReady = true;
        reportHeight();
    });
}

void SimpleModeView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Set before refreshOpacity(), which reads it through isActive().
    m_hovering = true;
    refreshOpacity();
}

void SimpleModeView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    refreshOpacity();
}

void SimpleModeView::paintEvent(QPaintEvent*)
{
    const StickyPalette& palette = StickyPalette::shared();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, palette.paper.resolve(this));
    painter.setPen(QPen(palette.edge.resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    // The border runs half a pixel inside the fill, and its radius of 11.5 plus half the pen width
    // meets the fill's corner radius of 12.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
}

// Rebuilds what the note shows from the state; it can be called at any time and as often as
// needed. Opacity and height come last because they depend on the focus, visibility and texts set
// before.
void SimpleModeView::refresh()
{
    // Without animation a leaving row finishes its fade inside refreshRows(); this flag keeps it
    // from reporting a height while the footer and failure line are still out of date.
    m_refreshing = true;
    refreshHeader();
    refreshRows();
    refreshFooter();
    const PendingSaveState& save = m_state.pendingSaveState();
    m_failureLine->setVisible(save.isFailed());
    if (save.isFailed()) {
        m_failureText->setText(L10n::tr(QStringLiteral("Your changes have not been saved")));
        m_retryButton->setText(L10n::tr(QStringLiteral("Retry")));
        m_failureLine->setToolTip(plainToolTip(save.message()));
    }
    m_refreshing = false;
    refreshOpacity();
    reportHeight();
}

void SimpleModeView::refreshHeader()
{
    const bool expanded = m_state.simpleExpanded();
    const StickyPalette& palette = StickyPalette::shared();
    m_header->layout()->setContentsMargins(16, 4, 4, expanded ? 0 : 4);
    m_todayLabel->setVisible(expanded);
    m_todayLabel->setText(L10n::tr(QStringLiteral("Today")).toUpper());
    m_marquee->setVisible(!expanded);

    // The marquee passes every queued title, not only the visible seven.
    QHash<Uuid, const veltrum::TodoTask*> byId;
    const auto& tasks = m_state.file().tasks;
    // The index holds pointers into the task list, which is not changed while the titles are
    // gathered. It saves a search through the whole list for each queued identifier.
    byId.reserve(tasks.size());
    for (const veltrum::TodoTask& task : tasks)
        byId.insert(task.id, &task);
    QList<MarqueeTask> titles;
    // Keeps the order of the queue; an identifier with no task in the file is left out.
    for (const Uuid& id : m_state.simpleQueue().ids())
        if (const veltrum::TodoTask* task = byId.value(id))
            titles.append(MarqueeTask{id, task->title});
    m_marquee->configure(titles, palette.ink, !m_state.isSimpleMode(), Motion::shared().reduceMotion());

    const bool pinned = m_state.simplePinned();
    m_pinButton->setSymbol(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), 15);
    // The highlight marks the pinned state, and an empty value removes it again.
    m_pinButton->setStandingFill(pinned ? std::optional<ThemeColor>(palette.highlight) : std::nullopt);
    m_pinButton->setToolTip(plainToolTip(L10n::tr(QStringLiteral("Keep on top"))));
    m_pinButton->setAccessibleName(L10n::tr(QStringLiteral("Keep on top")));
    m_pinButton->setAccessibleDescription(L10n::tr(pinned ? QStringLiteral("On") : QStringLiteral("Off")));

    const QString disclosure =
        L10n::tr(expanded ? QStringLiteral("Collapse task list") : QStringLiteral("Expand task list"));
    m_disclosureButton->setSymbol(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 14);
    m_disclosureButton->setToolTip(plainToolTip(disclosure));
    m_disclosureButton->setAccessibleName(disclosure);

    const QString open = L10n::tr(QStringLiteral("Open the full window"));
    m_expandButton->setToolTip(plainToolTip(open));
    m_expandButton->setAccessibleName(open);
}

// Matches the row widgets to the visible tasks. Rows are reused by task identifier, so a task that
// stays keeps its widget and with it the focus; new tasks get new rows, and the rest fade out. The
// focus target is worked out first, from the old rows, and applied once the new ones are in the
// layout.
void SimpleModeView::refreshRows()
{
    const bool expanded = m_state.simpleExpanded();
    m_listArea->setVisible(expanded);
    const QList<veltrum::TodoTask> visible = m_state.visibleSimpleTasks();
    QList<Uuid> ids;
    ids.reserve(visible.size());
    for (const veltrum::TodoTask& task : visible)
        ids.append(task.id);

    // A focused row that leaves hands focus on before it goes: to the first row left, or to Add.
    const Control focused = focusedControl();
    std::optional<Control> moveTo;
    // Must be decided before the leaving rows are disabled below, since disabling a widget takes
    // its focus away.
    if ((focused.kind == ControlKind::check || focused.kind == ControlKind::undo) && !ids.contains(*focused.id))
        moveTo = ids.isEmpty() ? Control{ControlKind::add, std::nullopt} : Control{ControlKind::check, ids.first()};
    // A focused Undo that goes away with its preview hands focus to its own check button.
    const AppState::IdSet& stillFinishing = m_state.finishingSimpleTasks();
    if (!moveTo && focused.kind == ControlKind::undo && !stillFinishing.contains(*focused.id))
        moveTo = Control{ControlKind::check, focused.id};

    const AppState::IdSet& finishing = m_state.finishingSimpleTasks();
    // Rows come and go with a 0.2 s fade; a leaving row keeps its place until it has faded out, taking no
    // clicks or focus meanwhile. Rows of the first build and of an expansion appear at once.
    const bool fade = !m_rows.isEmpty() || !m_lastVisible.isEmpty();
    QHash<Uuid, SimpleTaskRow*> kept;
    QList<SimpleTaskRow*> arriving;
    for (const veltrum::TodoTask& task : visible) {
        // Taking each reused row out leaves exactly the rows without a visible task in m_rows when
        // the loop ends.
        SimpleTaskRow* row = m_rows.take(task.id);
        if (row == nullptr) {
            row = new SimpleTaskRow(task.id, m_rowsBlock);
            connect(row, &SimpleTaskRow::checkClicked, this, [this](const Uuid& id) { checkClicked(id); });
            connect(row, &SimpleTaskRow::undoClicked, this, [this](const Uuid& id) { undoClicked(id); });
            watchKeys(row->checkButton());
            watchKeys(row->undoButton());
            arriving.append(row);
        }
        // Reused rows are updated too, since a title, a priority or the preview may have changed.
        row->display(task.title, task.priority, finishing.contains(task.id));
        kept.insert(task.id, row);
    }
    // Where each leaving row stood, to keep it there while it fades.
    QList<QPair<int, SimpleTaskRow*>> leaving;
    for (SimpleTaskRow* gone : std::as_const(m_rows)) {
        gone->setEnabled(false);
        // The position has to be read before the layout is emptied below.
        leaving.append({m_rowsLayout->indexOf(gone), gone});
    }
    m_rows = kept;
    // This deletes the layout items, not the row widgets, which stay children of the rows block
    // and are added again in queue order.
    while (m_rowsLayout->count() > 0)
        delete m_rowsLayout->takeAt(0);
    for (const Uuid& id : ids) {
        m_rowsLayout->addWidget(m_rows.value(id));
        m_rows.value(id)->setVisible(true);
    }
    // m_rows is a hash with no useful order, so the leaving rows are sorted before they go back.
    // With rows A, B, C of which A and B leave, inserting A at 0 and B at 1 gives A, B, C again; B
    // first would give A, C, B.
    std::sort(leaving.begin(), leaving.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, gone] : leaving)
        m_rowsLayout->insertWidget(std::clamp(index, 0, int(m_rowsLayout->count())), gone);
    for (const auto& entry : leaving) {
        SimpleTaskRow* gone = entry.second;
        // The row is deleted later rather than at once, because this callback can run from a
        // connection that has the row itself as its context.
        fadeRow(gone, false, [this, gone] {
            gone->hide();
            gone->deleteLater();
            m_rowsLayout->removeWidget(gone);
            // Inside a refresh, the refresh reports the height once it is complete.
            if (!m_refreshing)
                reportHeight();
        });
    }
    if (fade) {
        for (SimpleTaskRow* row : arriving)
            fadeRow(row, true, {});
    }
    m_lastVisible = ids;
    // Tab runs down the note: header, rows, the failure line, the footer.
    QList<QWidget*> chain{m_pinButton, m_disclosureButton, m_expandButton};
    for (const Uuid& id : ids) {
        chain.append(m_rows.value(id)->checkButton());
        chain.append(m_rows.value(id)->undoButton());
    }
    chain << m_retryButton << m_addButton << m_addField << m_cancelButton;
    // Links neighbouring pairs, which sets the whole order. Hidden buttons may stay in the chain,
    // since Tab skips them; the chain is rebuilt on each refresh because the rows change.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    // Applied here because setFocusTo() looks the target row up in m_rows, which now holds the new
    // set.
    if (moveTo)
        setFocusTo(*moveTo);

    m_rowsBlock->setVisible(!ids.isEmpty());
    const qsizetype queued = m_state.simpleQueue().count();
    // Seven tasks are listed, so the line starts with the eighth: 8 queued gives "+1" and 12 gives
    // "+5".
    m_overflowLine->setVisible(!ids.isEmpty() && queued >= 8);
    if (queued >= 8)
        m_overflowLine->setText(L10n::format(L10n::tr(QStringLiteral("+%lld more after these")), qint64(queued - 7)));

    m_emptyState->setVisible(ids.isEmpty());
    if (ids.isEmpty()) {
        // The result is used without a null check, so these names must match the ones given in
        // buildListArea().
        m_emptyState->findChild<QLabel*>(QStringLiteral("emptyTitle"))
            ->setText(L10n::tr(QStringLiteral("All clear for today")));
        m_emptyState->findChild<QLabel*>(QStringLiteral("emptyHint"))
            ->setText(L10n::tr(QStringLiteral("Nothing is due today or earlier.\nAdd one, or enjoy the quiet.")));
    }

    const auto& note = m_state.simpleNote();
    m_noteLine->setVisible(note.has_value());
    if (note)
        m_noteLine->setText(*note);
}

// Fades a row in or out and then calls `done`, which may be empty. Without animation `done` runs
// before this returns and the opacity is left alone, so callers must be ready for both cases.
void SimpleModeView::fadeRow(QWidget* row, bool in, std::function<void()> done)
{
    const int duration = Motion::shared().reduceMotion() ? 0 : 200;
    if (Motion::shared().isInstant() || duration == 0) {
        if (done)
            done();
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(row);
    effect->setOpacity(in ? 0.0 : 1.0);
    row->setGraphicsEffect(effect);
    QPropertyAnimation* animation =
        Motion::shared().animate(effect, "opacity", in ? 1.0 : 0.0, duration, Motion::easeInOut());
    // With the row as context, the callback is dropped if the row is destroyed before the fade
    // ends.
    connect(animation, &QAbstractAnimation::finished, row, [row, in, done = std::move(done)] {
        // An opaque row draws without the effect's offscreen pass.
        if (in)
            row->setGraphicsEffect(nullptr);
        if (done)
            done();
    });
}

// m_adding outlives a collapse: the footer is merely hidden, so expanding again brings the open
// add row back with its draft.
void SimpleModeView::refreshFooter()
{
    m_footerArea->setVisible(m_state.simpleExpanded());
    m_addButton->setVisible(!m_adding);
    m_addRow->setVisible(m_adding);
    m_addButton->setText(L10n::tr(QStringLiteral("Add a task for today")));
    m_addButton->setAccessibleName(L10n::tr(QStringLiteral("Add a task for today")));
    m_addField->setPlaceholderText(L10n::tr(QStringLiteral("New task, then Enter")));
    m_addField->setAccessibleName(L10n::tr(QStringLiteral("New task for today")));
    m_cancelButton->setAccessibleName(L10n::tr(QStringLiteral("Cancel quick add")));
}

// Called from many places, often with nothing changed; comparing with the last value keeps the
// signal to real changes.
void SimpleModeView::refreshOpacity()
{
    const double now = opacity();
    if (now == m_lastOpacity)
        return;
    m_lastOpacity = now;
    emit opacityChanged(now);
}

// Fits the note's fixed height to its content and tells the owner when the number is new. Calls
// before the first show has been measured do nothing.
void SimpleModeView::reportHeight()
{
    if (!m_heightReady)
        return;
    // Drops cached size hints and lays out again, so that texts and visibility changed a moment
    // ago count in the measurement.
    layout()->invalidate();
    layout()->activate();
    // Word-wrapped lines make the height depend on the width, so it is asked for at the note's
    // fixed width.
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(noteWidth) : layout()->totalSizeHint().height();
    setFixedHeight(height);
    if (m_reportedHeight == height)
        return;
    // Stored before the callback, so that a refresh set off by the owner's resizing does not
    // report the same height again.
    m_reportedHeight = height;
    if (m_sizeChanged)
        m_sizeChanged(height);
}

} // namespace pelmora
