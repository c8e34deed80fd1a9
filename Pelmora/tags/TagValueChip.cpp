#include "tags/TagValueChip.h"

#include "platform/L10n.h"
#include "tags/TagControls.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace pelmora {

using veltrum::TagValue;
using veltrum::Uuid;

TagValueChip::TagValueChip(const Uuid& valueID, TagNameField::SaveAction save, std::function<void()> remove,
                           QLineEdit* stamp, QWidget* parent)
    : QWidget(parent), m_save(std::move(save)), m_remove(std::move(remove)), m_stamp(stamp)
{
    setObjectName(QStringLiteral("valueChip-") + valueID.upper());
    setFont(TextStyles::systemFont(12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Until the real controls exist the chip itself takes the Tab focus and hands it on to them; a click
    // places the focus itself (mousePressEvent).
    setFocusPolicy(Qt::TabFocus);
}

void TagValueChip::prepareStamp(QLineEdit* stamp)
{
    stamp->setFrame(false);
    QPalette palette;
    palette.setColor(QPalette::Base, Qt::transparent);
    stamp->setPalette(palette);
    stamp->setTextMargins(TagNameField::sizedTextMargins);
    stamp->hide();
}

void TagValueChip::display(const TagValue& value, const QColor& tint, const QString& label)
{
    if (m_tint != tint) {
        m_tint = tint;
        update();
    }
    if (value.name == m_name && label == m_label)
        return;
    m_name = value.name;
    m_label = label;
    if (m_field != nullptr) {
        m_field->setLabel(label);
        m_field->setName(value.name);
        m_delete->setAccessibleName(L10n::format(L10n::tr(QStringLiteral("Delete value: %@")), value.name));
    } else {
        setAccessibleName(value.name);
        setAccessibleDescription(label);
        updateGeometry();
        update();
    }
}

int TagValueChip::fieldHeight() const
{
    if (m_fieldHeight >= 0)
        return m_fieldHeight;
    if (m_stamp == nullptr)
        return fontMetrics().height() + 2;
    if (m_stamp->font() != font())
        m_stamp->setFont(font());
    m_fieldHeight = m_stamp->sizeHint().height();
    return m_fieldHeight;
}

void TagValueChip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_fieldHeight = -1;
        updateGeometry();
    }
}

QSize TagValueChip::sizeHint() const
{
    if (m_field != nullptr)
        return QWidget::sizeHint();
    const int width = TagNameField::textFieldWidth(font(), m_name);
    return QSize(padding.left() + width + spacing + deleteSize.width() + padding.right(),
                 padding.top() + std::max(fieldHeight(), deleteSize.height()) + padding.bottom());
}

QSize TagValueChip::minimumSizeHint() const
{
    return m_field != nullptr ? QWidget::minimumSizeHint() : sizeHint();
}

// As a box layout with vertically centred items places them.
QRect TagValueChip::pictureFieldRect() const
{
    const int height = fieldHeight();
    const int row = std::max(height, deleteSize.height());
    return QRect(padding.left(), padding.top() + (row - height) / 2, TagNameField::textFieldWidth(font(), m_name),
                 height);
}

QRect TagValueChip::pictureDeleteRect() const
{
    const int row = std::max(fieldHeight(), deleteSize.height());
    const QRect field = pictureFieldRect();
    return QRect(QPoint(field.right() + 1 + spacing, padding.top() + (row - deleteSize.height()) / 2), deleteSize);
}

void TagValueChip::makeLive()
{
    if (m_field != nullptr)
        return;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding);
    row->setSpacing(spacing);
    m_field = new TagNameField(m_label, true, m_save);
    m_field->setObjectName(QStringLiteral("valueNameField"));
    m_field->setName(m_name);
    row->addWidget(m_field, 0, Qt::AlignVCenter);
    auto* remove = new TagSymbolButton(QStringLiteral("xmark"), deleteSymbolSize, deleteSize);
    remove->setObjectName(QStringLiteral("deleteValue"));
    // A click deletes and leaves the focus where it was; nothing is left to focus on anyway.
    remove->setFocusPolicy(Qt::TabFocus);
    remove->setAccessibleName(L10n::format(L10n::tr(QStringLiteral("Delete value: %@")), m_name));
    connect(remove, &QAbstractButton::clicked, this, [this] {
        if (m_remove)
            m_remove();
    });
    m_delete = remove;
    row->addWidget(m_delete, 0, Qt::AlignVCenter);
    setAccessibleName(QString());
    setAccessibleDescription(QString());

    // New widgets join the end of the window's Tab chain: put them where the chip stands, then let the
    // chip itself drop out of it (the chip must still take focus while the order is set).
    QWidget::setTabOrder(this, m_field->input());
    QWidget::setTabOrder(m_field->input(), m_delete);
    setFocusPolicy(Qt::NoFocus);
    if (isVisible()) {
        m_field->show();
        m_delete->show();
    }
    row->activate();
    updateGeometry();
    m_picture = QPixmap();
    m_pictureKey.clear();
    update();
}

void TagValueChip::release()
{
    m_save = {};
    m_remove = {};
    if (m_field != nullptr)
        m_field->setSaveAction({});
    setFocusPolicy(Qt::NoFocus);
}

void TagValueChip::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (m_field != nullptr)
        return;
    makeLive();
    // Shift+Tab arrives at the chip's last control.
    if (event->reason() == Qt::BacktabFocusReason)
        m_delete->setFocus(event->reason());
    else
        m_field->input()->setFocus(event->reason());
}

void TagValueChip::forward(QMouseEvent* event)
{
    QWidget* target = m_mouseTarget;
    if (target == nullptr)
        return;
    QMouseEvent copy(event->type(), target->mapFrom(this, event->position()), event->scenePosition(),
                     event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                     event->pointingDevice());
    QCoreApplication::sendEvent(target, &copy);
}

void TagValueChip::mousePressEvent(QMouseEvent* event)
{
    // Only a chip still drawn as a picture, or its padding, gets here: a live chip's controls take their own
    // clicks.
    makeLive();
    QWidget* target = childAt(event->position().toPoint());
    if (target == nullptr || (target != m_delete && target != m_field->input())) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The press was meant for a control that did not exist yet: it gets the focus a click gives it and the
    // rest of the click.
    m_mouseTarget = target;
    if (target->focusPolicy() & Qt::ClickFocus)
        target->setFocus(Qt::MouseFocusReason);
    forward(event);
}

void TagValueChip::mouseMoveEvent(QMouseEvent* event)
{
    if (m_mouseTarget != nullptr)
        forward(event);
    else
        QWidget::mouseMoveEvent(event);
}

void TagValueChip::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_mouseTarget == nullptr) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    forward(event);
    if (event->buttons() == Qt::NoButton)
        m_mouseTarget = nullptr;
}

void TagValueChip::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_mouseTarget != nullptr)
        forward(event);
    else
        QWidget::mouseDoubleClickEvent(event);
}

void TagValueChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = m_tint;
    fill.setAlphaF(0.12);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    if (m_field != nullptr)
        return;

    // The picture of the field and button. Drawing it through the stamp costs more than the rest of a
    // repaint, so it is kept until what it shows changes.
    const QRect field = pictureFieldRect();
    const QRect button = pictureDeleteRect();
    const QRect area = field.united(button);
    const QColor ink = Theme::ink().resolve(this);
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringList{m_name,
                                    font().key(),
                                    QString::number(palette().color(QPalette::Text).rgba()),
                                    QString::number(ink.rgba()),
                                    QString::number(field.width()),
                                    QString::number(field.height()),
                                    QString::number(ratio)}
                            .join(QChar(0x1F));
    if (key != m_pictureKey) {
        m_pictureKey = key;
        m_picture = QPixmap((QSizeF(area.size()) * ratio).toSize());
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter picture(&m_picture);
        if (m_stamp != nullptr) {
            if (m_stamp->font() != font())
                m_stamp->setFont(font());
            m_stamp->setFixedSize(field.size());
            m_stamp->setText(m_name);
            // A name too long for the field shows its start, as the field does when it does not have focus.
            m_stamp->setCursorPosition(0);
            m_stamp->render(&picture, field.topLeft() - area.topLeft(), QRegion(), {});
        }
        const QPixmap symbol = Icons::pixmap(QStringLiteral("xmark"), deleteSymbolSize, ink, this);
        picture.drawPixmap(
            QRect(button.topLeft() - area.topLeft() +
                      QPoint((button.width() - deleteSymbolSize) / 2, (button.height() - deleteSymbolSize) / 2),
                  QSize(deleteSymbolSize, deleteSymbolSize)),
            symbol);
    }
    p.drawPixmap(area.topLeft(), m_picture);
}

} // namespace pelmora
