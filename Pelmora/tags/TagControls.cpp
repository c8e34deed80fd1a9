/*
 * Measures and elides labels, paints the divider and the borderless buttons, and binds a field's
 * Return commit to its focus. A text button's size hint, its painting and fitted() share
 * textWidth() and the same inset, so a label is elided only when the layout gives less than the
 * hint. Theme colours are kept unresolved and resolved against the widget at each paint.
 */
#include "tags/TagControls.h"

#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/EditReturnMonitor.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace pelmora {

int TagControls::textWidth(const QFont& font, const QString& text)
{
    // Rounded up: a text of 40.2 px asks for 41, while cutting to 40 would leave its last glyph
    // short of room.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QString TagControls::fitted(const QFont& font, const QString& text, int width)
{
    // Tested with the measure the size hints use, so a label at exactly its own hint width is
    // returned whole.
    if (textWidth(font, text) <= width)
        return text;
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

namespace {

// Owned by the field as its child, so it lasts as long as the field and callers keep no handle.
class ReturnWhileFocused : public QObject {
public:
    ReturnWhileFocused(QWidget* field, std::function<void()> perform) : QObject(field), m_field(field)
    {
        m_monitor = onEditReturn(
            field, [field] { return field->hasFocus(); }, false, std::move(perform));
        field->installEventFilter(this);
        // The monitor starts out among the application's filters; a field without focus takes it
        // off until the first FocusIn.
        if (!field->hasFocus())
            qApp->removeEventFilter(m_monitor);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The application's filters run first: the monitor has seen this focus change already.
        if (watched == m_field && m_monitor != nullptr) {
            // Qt keeps one entry per filter object, so a repeated FocusIn does not make the commit
            // run twice.
            if (event->type() == QEvent::FocusIn)
                qApp->installEventFilter(m_monitor);
            else if (event->type() == QEvent::FocusOut)
                qApp->removeEventFilter(m_monitor);
        }
        return false;
    }

private:
    QWidget* m_field;
    QPointer<EditReturnMonitor> m_monitor;
};

} // namespace

void TagControls::commitOnReturnWhileFocused(QWidget* field, std::function<void()> perform)
{
    new ReturnWhileFocused(field, std::move(perform));
}

TagDivider::TagDivider(int sideInset, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setContentsMargins(sideInset, 0, sideInset, 0);
}

void TagDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(contentsRect(), Theme::border().resolve(this));
}

TagTextButton::TagTextButton(const ThemeColor& color, QWidget* parent) : QAbstractButton(parent), m_color(color)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    themeButtonFocus(this, TagControls::focusRadius);
}

QSize TagTextButton::sizeHint() const
{
    // A 40 px label gives 40 + 2 * 8 = 56 px. A font 15 px high keeps the 26 px floor, one of 18
    // px gives 28.
    return QSize(TagControls::textWidth(font(), text()) + 2 * TagControls::inset,
                 std::max(26, fontMetrics().height() + 10));
}

QSize TagTextButton::minimumSizeHint() const
{
    // Only the insets are required, so a tight layout may shrink the button and paintEvent()
    // elides the label.
    return QSize(2 * TagControls::inset, sizeHint().height());
}

void TagTextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor color = m_color.resolve(this);
    // Disabled wins over pressed: 0.4 whenever disabled, 0.6 only for an enabled button held down.
    if (isDown() || !isEnabled())
        color.setAlphaF(isEnabled() ? 0.6 : 0.4);
    p.setPen(color);
    const QRect area = rect().adjusted(TagControls::inset, 0, -TagControls::inset, 0);
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               TagControls::fitted(font(), text(), area.width()));
}

TagSymbolButton::TagSymbolButton(QString symbol, int symbolSize, QSize size, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_symbolSize(symbolSize), m_color(Theme::ink())
{
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(size);
    themeButtonFocus(this, TagControls::focusRadius);
}

void TagSymbolButton::setSymbolColor(const ThemeColor& color)
{
    m_color = color;
    update();
}

void TagSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (isDown())
        p.setOpacity(0.6);
    else if (!isEnabled())
        p.setOpacity(0.35);
    const QPixmap pixmap = Icons::pixmap(m_symbol, m_symbolSize, m_color.resolve(this), this);
    // A 16 px symbol in a 26 px square starts at (26 - 16) / 2 = 5 on both axes.
    p.drawPixmap(
        QRect(QPoint((width() - m_symbolSize) / 2, (height() - m_symbolSize) / 2), QSize(m_symbolSize, m_symbolSize)),
        pixmap);
}

} // namespace pelmora
