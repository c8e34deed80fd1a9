/*
 * Lays out a plus sign, a frameless line edit and an Add button, and paints the rounded surface
 * behind them itself. The editor's text is the only store of the draft: draft() reads it, and each
 * change of it decides whether Add is enabled. Return and the button both end in submitted(),
 * which carries no text, so the receiver reads draft(). The field isn't cleared here.
 */
#include "window/AddTaskField.h"

#include "platform/L10n.h"
#include "support/Text.h"
#include "ui/PlainToolTip.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/AccentButtonStyle.h"
#include "window/RowLabel.h"
#include "ui/StyledButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

AddTaskField::AddTaskField(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("addTaskField"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_plus = new RowLabel(this);
    m_plus->setSymbol(QStringLiteral("plus"), 16);
    m_plus->setInk(Theme::muted());
    m_plus->setElides(false);

    m_editor = new QLineEdit(this);
    m_editor->setObjectName(QStringLiteral("addTaskEditor"));
    m_editor->setFrame(false);
    m_editor->setFont(TextStyles::systemFont(15));
    m_editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The field paints its own surface; the editor only its text.
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(palette);
    L10n::setStaticText(m_editor, QStringLiteral("New task"), "accessibleName");
    // Focus events go to the editor, but the outline that depends on them is painted by this
    // widget.
    m_editor->installEventFilter(this);

    m_add = new StyledButton(AccentButtonStyle::shared(), this);
    m_add->setObjectName(QStringLiteral("addTaskButton"));
    L10n::setStaticText(m_add, QStringLiteral("Add"));
    // Reached by Tab only, so a click on Add leaves the focus in the editor.
    m_add->setFocusPolicy(Qt::TabFocus);
    themeButtonFocus(m_add, AccentButtonStyle::cornerRadius);

    auto* row = new QHBoxLayout(this);
    // 6 on every side, 8 more before the plus sign.
    row->setContentsMargins(14, 6, 6, 6);
    row->setSpacing(10);
    row->addWidget(m_plus, 0, Qt::AlignVCenter);
    row->addWidget(m_editor, 1, Qt::AlignVCenter);
    row->addWidget(m_add, 0, Qt::AlignVCenter);

    // textChanged also fires for setText(), so a draft set from code updates the button too.
    connect(m_editor, &QLineEdit::textChanged, this, &AddTaskField::refreshAdd);
    // Return submits whatever is typed, blank or not.
    connect(m_editor, &QLineEdit::returnPressed, this, &AddTaskField::submitted);
    connect(m_add, &QAbstractButton::clicked, this, &AddTaskField::submitted);
    // No textChanged has come yet; this call disables Add for the empty draft.
    refreshAdd();
}

QString AddTaskField::draft() const
{
    return m_editor->text();
}

void AddTaskField::setDraft(const QString& draft)
{
    // setText() moves the cursor to the end and drops the undo history, so an equal draft must not
    // be written back while the user types.
    if (draft != m_editor->text())
        m_editor->setText(draft);
}

void AddTaskField::setPlaceholder(const QString& placeholder)
{
    if (placeholder == m_editor->placeholderText())
        return;
    m_editor->setPlaceholderText(placeholder);
    m_editor->setToolTip(plainToolTip(placeholder));
}

QString AddTaskField::placeholder() const
{
    return m_editor->placeholderText();
}

bool AddTaskField::isAdding() const
{
    return m_editor->hasFocus();
}

void AddTaskField::setAdding(bool adding)
{
    if (adding)
        m_editor->setFocus(Qt::OtherFocusReason);
    else if (m_editor->hasFocus())
        m_editor->clearFocus();
}

void AddTaskField::refreshAdd()
{
    m_add->setEnabled(!veltrum::Text::trimmed(m_editor->text()).isEmpty());
}

bool AddTaskField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // The focus events are only observed, not consumed, so the editor still handles them.
    return QWidget::eventFilter(watched, event);
}

void AddTaskField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the 1-pixel outline on whole pixels, keeping it sharp and
    // inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(shape, Theme::field().resolve(this));
    painter.strokePath(shape, QPen((isAdding() ? Theme::accent() : Theme::border()).resolve(this), 1));
}

} // namespace pelmora
