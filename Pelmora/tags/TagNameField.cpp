#include "tags/TagNameField.h"

#include "support/Text.h"
#include "tags/TagControls.h"
#include "tags/TagNameLimit.h"
#include "tags/TagValidationMessage.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// A line edit that, while it has no focus, shortens a text too long for it with an ellipsis at a
// character boundary; the text itself (and what accessibility reads) stays whole. A plain line edit
// cuts it off at its edge, through the middle of a glyph.
class EllipsisLineEdit : public QLineEdit {
public:
    QString shownText() const
    {
        if (hasFocus() || text().isEmpty() || echoMode() != QLineEdit::Normal)
            return text();
        return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textArea().width());
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const QString shown = shownText();
        if (shown == text()) {
            QLineEdit::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        p.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    // Where QLineEdit lays its text: the style's contents rectangle, less the text margins and the 2 px
    // (1 px vertically) it keeps inside that.
    QRect textArea() const
    {
        QStyleOptionFrame option;
        initStyleOption(&option);
        QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
        area = area.marginsRemoved(textMargins());
        return area.adjusted(2, 1, -2, -1);
    }
};

} // namespace

TagNameField::TagNameField(const QString& label, bool sizesToText, SaveAction save, QWidget* parent)
    : QWidget(parent), m_sizesToText(sizesToText), m_save(std::move(save))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    m_input = new EllipsisLineEdit;
    m_input->setObjectName(QStringLiteral("nameInput"));
    m_input->setFrame(false);
    // The field draws no background of its own: the card or chip behind it shows through.
    // A fresh palette sets the base alone; the text colours keep following the window.
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::transparent);
    m_input->setPalette(palette);
    m_input->setValidator(new TagNameValidator(m_input));
    if (m_sizesToText) {
        // The text area takes the whole width: the field is exactly as wide as its text plus 2 px.
        m_input->setTextMargins(sizedTextMargins);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    m_input->installEventFilter(this);
    connect(m_input, &QLineEdit::textEdited, this, &TagNameField::edited);
    connect(m_input, &QLineEdit::textChanged, this, &TagNameField::fitWidth);
    TagControls::commitOnReturnWhileFocused(m_input, [this] { submit(); });
    column->addWidget(m_input);

    setLabel(label);
    fitWidth();
}

TagNameField::~TagNameField()
{
    m_save = {};
    m_input->removeEventFilter(this);
}

void TagNameField::setLabel(const QString& label)
{
    m_input->setPlaceholderText(label);
    m_input->setAccessibleName(label);
}

QString TagNameField::draft() const
{
    return m_input->text();
}

QLineEdit* TagNameField::newInput(QWidget* parent)
{
    auto* input = new EllipsisLineEdit;
    input->setParent(parent);
    return input;
}

QString TagNameField::displayedText() const
{
    return static_cast<const EllipsisLineEdit*>(m_input)->shownText();
}

int TagNameField::textFieldWidth(const QFont& font, const QString& draft)
{
    const QString measured = draft.isEmpty() ? QStringLiteral(" ") : draft;
    const int width = int(std::ceil(QFontMetricsF(font).horizontalAdvance(measured))) + 2;
    return std::clamp(width, minimumTextWidth, maximumTextWidth);
}

void TagNameField::setName(const QString& name)
{
    m_name = name;
    if (!m_input->hasFocus())
        showDraft(name);
}

void TagNameField::showDraft(const QString& text)
{
    if (m_input->text() != text)
        m_input->setText(text);
    // A name too long for the field shows its start while nobody edits it.
    if (!m_input->hasFocus())
        m_input->setCursorPosition(0);
    fitWidth();
}

void TagNameField::fitWidth()
{
    if (m_sizesToText)
        m_input->setFixedWidth(textFieldWidth(m_input->font(), m_input->text()));
}

void TagNameField::setInvalid(bool invalid)
{
    if (m_invalid == invalid)
        return;
    m_invalid = invalid;
    // Made on the first refusal: most fields never show it.
    if (m_message == nullptr && invalid) {
        m_message = new TagValidationMessage;
        layout()->addWidget(m_message);
    }
    if (m_message != nullptr)
        m_message->setVisible(invalid);
}

void TagNameField::edited(const QString& text)
{
    if (!m_input->hasFocus() || !m_save)
        return;
    const bool accepted = m_save(text);
    if (accepted)
        m_ownSaved = veltrum::Text::trimmed(text);
    setInvalid(!accepted);
}

void TagNameField::submit()
{
    if (!m_save)
        return;
    const QString candidate = m_input->text();
    const bool accepted = m_save(candidate);
    if (!accepted) {
        setInvalid(true);
        return;
    }
    m_ownSaved = veltrum::Text::trimmed(candidate);
    setInvalid(false);
    // A finished edit leaves no caret behind; losing the focus shows the stored name.
    m_input->clearFocus();
}

void TagNameField::gainedFocus()
{
    m_nameAtFocus = m_name;
    m_ownSaved.reset();
}

bool TagNameField::restore()
{
    if (!m_nameAtFocus)
        return false;
    const QString original = *m_nameAtFocus;
    // A rename from elsewhere after this field's last save wins; so does a store this field never changed.
    const bool storedIsOwn = m_ownSaved.has_value() && m_name == *m_ownSaved;
    if (storedIsOwn && m_name != original && m_save && m_save(original))
        m_ownSaved = original;
    setInvalid(false);
    if (m_input->hasFocus())
        showDraft(storedIsOwn ? original : m_name);
    return true;
}

void TagNameField::lostFocus()
{
    if (m_invalid)
        restore();
    setInvalid(false);
    m_nameAtFocus.reset();
    m_ownSaved.reset();
    showDraft(m_name);
}

bool TagNameField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_input)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        gainedFocus();
        break;
    case QEvent::FocusOut:
        // A popup (the field's own context menu) borrows the focus; that is not leaving the field.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            lostFocus();
        break;
    case QEvent::FontChange:
        fitWidth();
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !m_nameAtFocus ||
            m_input->text() == *m_nameAtFocus)
            break;
        // Escape takes back this visit's edits; only an unchanged field lets it close the sheet.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            restore();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TagNameField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitWidth();
}

} // namespace pelmora
