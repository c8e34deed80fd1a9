/*
 * Lets the user rename, recolour, reorder and delete one project, identified by m_projectID. Edits
 * go from the widgets to the state, and refresh() fills the widgets again when the state reports
 * changed data, looking the project up afresh. The name field is the exception to this loop: while
 * it has focus the user's draft stays, and when the focus leaves, editingEnded() puts the stored
 * name back. m_state is tested before each use, so a handler that runs without a state skips that
 * step.
 */
#include "window/ProjectDetail.h"

#include "ui/ScheduleSecondaryButtonStyle.h"
#include "platform/L10n.h"
#include "support/Text.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/FieldFrame.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/EditReturnMonitor.h"
#include "window/ProjectPalette.h"
#include "ui/StyledButton.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// The project's symbol on a rounded tile of the sidebar's colour; decoration only.
class IconTile : public QWidget {
public:
    explicit IconTile(QWidget* parent) : QWidget(parent) { setFixedSize(56, 56); }
    void setColor(const QColor& color)
    {
        if (color != m_color) {
            m_color = color;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 18, 18);
        painter.fillPath(tile, Theme::sidebar().resolve(this));
        const QPixmap symbol = Icons::pixmap(QStringLiteral("tray"), 26, m_color, this);
        // The device-independent size keeps the symbol centred on high-density screens: a pixmap
        // of 52 pixels at ratio 2 counts as 26, so it starts at (56 - 26) / 2 = 15.
        const QSizeF size = symbol.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
    }

private:
    QColor m_color;
};

// A plain button: the label alone, in the colour of destructive actions, 4 px above and below.
class PlainLabelStyle : public ButtonStyle {
public:
    ButtonLook look(const StyledButton& button) const override
    {
        ButtonLook look;
        look.fill = Qt::transparent;
        look.label = Theme::high().resolve(&button);
        look.font = TextStyles::systemFont(13, QFont::Medium);
        // Opacity is the one part of the look that changes on a press, as there is no fill to
        // darken.
        look.opacity = button.isDown() ? 0.7 : 1.0;
        return look;
    }
    QMarginsF labelMargins() const override { return {0, 4, 0, 4}; }
};

QLabel* caption(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TextStyles::systemFont(13));
    Theme::setColor(label, QPalette::WindowText, Theme::muted());
    L10n::setStaticText(label, key);
    return label;
}

} // namespace

ProjectDetail::ProjectDetail(AppState& state, const veltrum::Uuid& projectID, QWidget* parent)
    : QScrollArea(parent), m_state(&state), m_projectID(projectID)
{
    setObjectName(QStringLiteral("projectDetail"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    // Created without a parent; setWidget() takes ownership further down, once the layout is in
    // place.
    m_body = new QWidget;
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(20, 0, 20, 28);
    column->setSpacing(22);

    m_tile = new IconTile(m_body);
    column->addWidget(m_tile, 0, Qt::AlignLeft);

    // Name.
    auto* nameSection = new QVBoxLayout;
    nameSection->setSpacing(8);
    nameSection->addWidget(caption(QStringLiteral("Project name"), m_body));
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("projectNameField"));
    m_name->setFrame(false);
    m_name->setFont(TextStyles::systemFont(20, QFont::DemiBold));
    QPalette fieldPalette = m_name->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_name->setPalette(fieldPalette);
    L10n::setStaticText(m_name, QStringLiteral("Project name"), "placeholderText");
    L10n::setStaticText(m_name, QStringLiteral("Project name"), "accessibleName");
    m_nameFrame = new FieldFrame(m_name, {.radius = 8, .outlined = true, .padding = QMargins(10, 10, 10, 10)}, m_body);
    nameSection->addWidget(m_nameFrame);
    m_validation = new QLabel(m_body);
    m_validation->setObjectName(QStringLiteral("projectNameValidation"));
    m_validation->setTextFormat(Qt::PlainText);
    m_validation->setFont(TextStyles::font(TextStyle::caption));
    Theme::setColor(m_validation, QPalette::WindowText, Theme::high());
    L10n::setStaticText(m_validation, QStringLiteral("Enter a project name."));
    nameSection->addWidget(m_validation);
    column->addLayout(nameSection);

    // Colour.
    auto* colorSection = new QVBoxLayout;
    colorSection->setSpacing(8);
    colorSection->addWidget(caption(QStringLiteral("Project color"), m_body));
    auto* palette = new ProjectPalette(m_body);
    // Tells the state and nothing else; refresh() then sets the tile and the palette's selection
    // from the colour the state holds.
    connect(palette, &ProjectPalette::chosen, this, [this](const QString& color) {
        if (m_state)
            m_state->recolorProject(m_projectID, color);
    });
    m_palette = palette;
    colorSection->addWidget(palette, 0, Qt::AlignLeft);
    column->addLayout(colorSection);

    m_counts = new QLabel(m_body);
    m_counts->setObjectName(QStringLiteral("projectCounts"));
    m_counts->setTextFormat(Qt::PlainText);
    m_counts->setFont(TextStyles::systemFont(13));
    Theme::setColor(m_counts, QPalette::WindowText, Theme::muted());
    column->addWidget(m_counts);

    auto* order = new QHBoxLayout;
    order->setSpacing(8);
    m_up = new StyledButton(ScheduleSecondaryButtonStyle::shared(), m_body);
    m_up->setObjectName(QStringLiteral("moveProjectUp"));
    L10n::setStaticText(m_up, QStringLiteral("Move up"));
    m_down = new StyledButton(ScheduleSecondaryButtonStyle::shared(), m_body);
    m_down->setObjectName(QStringLiteral("moveProjectDown"));
    L10n::setStaticText(m_down, QStringLiteral("Move down"));
    for (StyledButton* button : {m_up, m_down}) {
        button->setFocusPolicy(Qt::StrongFocus);
        themeButtonFocus(button, 8);
        order->addWidget(button);
    }
    order->addStretch(1);
    connect(m_up, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->moveProject(m_projectID, -1);
    });
    connect(m_down, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->moveProject(m_projectID, 1);
    });
    column->addLayout(order);

    QLabel* hint = caption(
        QStringLiteral("Click a task in the list to see its details here. The list stays visible beside this panel."),
        m_body);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto* remove = new StyledButton(std::make_shared<const PlainLabelStyle>(), m_body);
    remove->setObjectName(QStringLiteral("deleteProject"));
    remove->setFocusPolicy(Qt::StrongFocus);
    remove->setSymbol(QStringLiteral("trash"), 13);
    L10n::setStaticText(remove, QStringLiteral("Delete project"));
    themeButtonFocus(remove, 8);
    // Closes nothing itself: once the state has no project with this id, refresh() hides the body.
    connect(remove, &QAbstractButton::clicked, this, [this] {
        if (m_state)
            m_state->deleteProject(m_projectID);
    });
    column->addWidget(remove, 0, Qt::AlignLeft);
    column->addStretch(1);
    setWidget(m_body);
    // The drawer's panel colour shows through (setWidget turns the body's own background on).
    m_body->setAutoFillBackground(false);

    // Every user edit renames at once; setting the field from the state is no edit.
    connect(m_name, &QLineEdit::textEdited, this, &ProjectDetail::nameEdited);
    // editingEnded() depends on this: eventFilter() sees the field's FocusOut only because of the
    // filter installed here.
    m_name->installEventFilter(this);
    onEditReturn(
        m_name, [this] { return m_name->hasFocus(); }, false, [this] { commitReturn(); });

    // Other aspects are ignored, so a change outside the data leaves the page untouched.
    connect(&state, &AppState::changed, this, [this](AppState::Aspects aspects) {
        if (aspects & AppState::Aspect::data)
            refresh();
    });
    // Has to come last, because refresh() uses the tile, the field, the palette, the labels and
    // both order buttons.
    refresh();
}

// The conditional picks the variable to increment, so each task of the project lands in exactly
// one of the two numbers: two unfinished tasks and one finished give {2, 1}. Tasks of other
// projects are skipped.
std::pair<int, int> ProjectDetail::counts(const veltrum::TodoFile& file, const veltrum::Uuid& projectID)
{
    int open = 0;
    int done = 0;
    for (const veltrum::TodoTask& task : file.tasks) {
        if (task.projectId == projectID)
            ++(task.done ? done : open);
    }
    return {open, done};
}

// Asks whether refresh() has hidden the body, not whether it is on screen: isVisibleTo() gives the
// same answer while the page itself or one of its parents is hidden.
bool ProjectDetail::showsProject() const
{
    return m_body->isVisibleTo(this);
}

// Reads the project from the state and writes it to the widgets. The project pointer refers into
// the state's own list, so nothing called while it is in use may change that list. Setting the
// field's text is fine in this respect, because setText() does not emit textEdited and so starts
// no rename.
void ProjectDetail::refresh()
{
    if (!m_state)
        return;
    const AppState& state = *m_state;
    const veltrum::Project* project = nullptr;
    for (const veltrum::Project& p : state.file().projects) {
        if (p.id == m_projectID) {
            project = &p;
            break;
        }
    }
    // Judges the text now in the field; it runs again below if that text is replaced.
    refreshValidation();
    // A deleted project: nothing at all.
    m_body->setVisible(project != nullptr);
    if (!project)
        return;
    static_cast<IconTile*>(m_tile)->setColor(colorFromHex(project->color));
    // Renamed elsewhere: follow it, but never under the user's typing (and keep cursor and selection when
    // the text is the same).
    if (!m_name->hasFocus() && m_name->text() != project->name) {
        m_name->setText(project->name);
        refreshValidation();
    }
    m_palette->setSelection(project->color);
    const auto [open, done] = counts(state.file(), m_projectID);
    m_counts->setText(
        L10n::format(L10n::tr(QStringLiteral("%lld open · %lld done")), qlonglong(open), qlonglong(done)));
    const QList<veltrum::Project> order = state.sortedProjects();
    // The first project cannot move up and the last cannot move down, so a single project disables
    // both buttons. The emptiness tests must stay in front, as first() and last() need an element.
    m_up->setEnabled(!order.isEmpty() && order.first().id != m_projectID);
    m_down->setEnabled(!order.isEmpty() && order.last().id != m_projectID);
}

void ProjectDetail::refreshValidation()
{
    m_validation->setVisible(veltrum::Text::trimmed(m_name->text()).isEmpty());
}

// The result of renameProject() is not needed here: a refused draft stays in the field until
// editingEnded() settles it.
void ProjectDetail::nameEdited(const QString& text)
{
    refreshValidation();
    if (m_state)
        m_state->renameProject(m_projectID, text);
}

// Renames with the current text once more to learn whether the state accepts it. If it does,
// clearing the focus sends the field a FocusOut, and eventFilter() then runs editingEnded().
// Without the early return, that same path would replace a refused draft.
void ProjectDetail::commitReturn()
{
    if (!m_state || !m_state->renameProject(m_projectID, m_name->text()))
        return; // Refused: the field keeps focus, the validation line stays.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
}

// Renames first and reads back second, so the field ends up with what the state really holds. If
// the project or the state is gone, stored stays empty and the field is cleared, so no old name
// remains in it.
void ProjectDetail::editingEnded()
{
    // Also when editing becomes impossible: disabling the work area takes the focus away, which puts the
    // stored name back over a blank draft (the name itself was stored keystroke by keystroke). The task
    // title editor behaves the same way; keep the two alike.
    if (m_state)
        m_state->renameProject(m_projectID, m_name->text());
    QString stored;
    if (m_state) {
        for (const veltrum::Project& p : m_state->file().projects) {
            if (p.id == m_projectID) {
                stored = p.name;
                break;
            }
        }
    }
    m_name->setText(stored);
    refreshValidation();
}

// Observes without consuming: the event goes on to the base class, and the field still handles its
// own loss of focus afterwards.
bool ProjectDetail::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_name && event->type() == QEvent::FocusOut)
        editingEnded();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace pelmora
