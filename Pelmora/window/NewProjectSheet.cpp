/*
 * Asks for a project's name and colour and hands both to the state. Typing re-evaluates the create
 * button, a palette choice goes through setColor(), and both the create button and Return in the
 * name field end in save(), which closes the sheet only if addProject() succeeds. m_color is the
 * value that gets saved and the palette widget displays it, so a change has to go through
 * setColor() to keep the two together. The state is held by reference and must outlive the sheet.
 */
#include "window/NewProjectSheet.h"

#include "model/Project.h"
#include "platform/L10n.h"
#include "state/AppState.h"
#include "support/Text.h"
#include "ui/KeyboardFocusVisibility.h"
#include "ui/TextStyle.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/AccentButtonStyle.h"
#include "window/ProjectPalette.h"
#include "ui/StyledButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelmora {

NewProjectSheet::NewProjectSheet(AppState& state, QWidget* parent)
    : QDialog(parent), m_state(state), m_color(veltrum::Project::palette().value(0))
{
    setObjectName(QStringLiteral("newProjectSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(L10n::tr(QStringLiteral("New project")));
    setFixedWidth(sheetWidth);
    keyboardFocusScope(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(spacing);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QLabel(L10n::tr(QStringLiteral("New project")), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(TextStyles::font(TextStyle::headline));
    column->addWidget(title);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("projectNameField"));
    m_name->setPlaceholderText(L10n::tr(QStringLiteral("Project name")));
    m_name->setAccessibleName(L10n::tr(QStringLiteral("Project name")));
    // 340 - 2 * 24 = 292 px: together with the insets this gives the sheet its width, since the
    // dialog's size follows the layout.
    m_name->setFixedWidth(sheetWidth - 2 * inset);
    connect(m_name, &QLineEdit::textChanged, this, &NewProjectSheet::updateCreateEnabled);
    // Return always tries, also with a blank name; the state decides.
    connect(m_name, &QLineEdit::returnPressed, this, [this] { save(); });
    column->addWidget(m_name);

    m_palette = new ProjectPalette(this);
    m_palette->setObjectName(QStringLiteral("projectPalette"));
    connect(m_palette, &ProjectPalette::chosen, this, &NewProjectSheet::setColor);
    column->addWidget(m_palette);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(L10n::tr(QStringLiteral("Cancel")), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // Return belongs to the name field, never to a default button.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_create = new StyledButton(AccentButtonStyle::shared(), L10n::tr(QStringLiteral("Create project")), this);
    m_create->setObjectName(QStringLiteral("createProjectButton"));
    m_create->setFocusPolicy(Qt::TabFocus);
    themeButtonFocus(m_create, AccentButtonStyle::cornerRadius);
    connect(m_create, &QAbstractButton::clicked, this, [this] { save(); });
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_create);
    column->addLayout(buttons);

    // These two come last because they need m_palette and m_create to exist.
    setColor(m_color);
    updateCreateEnabled();
}

QString NewProjectSheet::name() const
{
    return m_name->text();
}

void NewProjectSheet::setColor(const QString& color)
{
    m_color = color;
    m_palette->setSelection(color);
}

// After a refusal the typed name and the colour stay as they are for another try.
bool NewProjectSheet::save()
{
    if (!m_state.addProject(m_name->text(), m_color))
        return false;
    accept();
    return true;
}

// A name made of spaces only counts as blank and disables the button, while Return still reaches
// save().
void NewProjectSheet::updateCreateEnabled()
{
    m_create->setEnabled(!veltrum::Text::trimmed(m_name->text()).isEmpty());
}

void NewProjectSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Worked out at each showing, because the number of projects may have changed since
    // construction. With 10 projects and a palette of 8 colours the index is 10 % 8 = 2. The
    // palette must not be empty, since its size is the divisor.
    const QStringList& palette = veltrum::Project::palette();
    setColor(palette.value(int(m_state.file().projects.size() % palette.size())));
    m_name->setFocus(Qt::OtherFocusReason);
}

} // namespace pelmora
