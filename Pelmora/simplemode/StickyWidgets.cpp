/*
 * Draws the controls of a sticky note: hover-filled buttons, a check button, and a task row that
 * joins check button, title and Undo. Setters store state and ask for a repaint, and colours are
 * kept as ThemeColor and resolved against the widget when it is drawn. SimpleTaskRow::display()
 * pushes a task's state into the row's children. Clicks leave the row as signals carrying its id;
 * the row does not change its own look on a click, so the receiver has to call display() again.
 */
#include "simplemode/StickyWidgets.h"

#include "platform/L10n.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cmath>

namespace pelmora {

const StickyPalette& StickyPalette::shared()
{
    // Built on the first call and then shared. The fields are filled by position, so the order
    // must match the struct: paper, highlight, edge, ink, muted, label. Since they have one type,
    // two swapped entries would still compile.
    static const StickyPalette palette{
        Theme::adaptive(QStringLiteral("simplePaper"), QStringLiteral("#FBE9B4"), QStringLiteral("#302817")),
        Theme::adaptive(QStringLiteral("simpleHighlight"), QStringLiteral("#FDF4DA"), QStringLiteral("#44391E")),
        Theme::adaptive(QStringLiteral("simpleEdge"), QStringLiteral("#F8D46F"), QStringLiteral("#705A2B")),
        Theme::adaptive(QStringLiteral("simpleInk"), QStringLiteral("#15171C"), QStringLiteral("#F7F2E6")),
        Theme::adaptive(QStringLiteral("simpleMuted"), QStringLiteral("#474C57"), QStringLiteral("#C4BCAA")),
        Theme::adaptive(QStringLiteral("simpleLabel"), QStringLiteral("#5C4A0E"), QStringLiteral("#F6CF65")),
    };
    return palette;
}

ThemeColor stickyPriorityColor(veltrum::Priority priority)
{
    static const ThemeColor low =
        Theme::adaptive(QStringLiteral("stickyLow"), QStringLiteral("#95504E"), QStringLiteral("#D9B4B0"));
    static const ThemeColor medium =
        Theme::adaptive(QStringLiteral("stickyMedium"), QStringLiteral("#B42318"), QStringLiteral("#F8AEA5"));
    static const ThemeColor high =
        Theme::adaptive(QStringLiteral("stickyHigh"), QStringLiteral("#8B1414"), QStringLiteral("#FF9999"));
    switch (priority) {
    case veltrum::Priority::low:
        return low;
    case veltrum::Priority::high:
        return high;
    // Leaves the switch so that the last return also serves a value outside the enumerators. With
    // no default case, a compiler can still warn about an enumerator that is not handled.
    case veltrum::Priority::medium:
        break;
    }
    return medium;
}

ButtonLook StickyHoverStyle::look(const StyledButton& button) const
{
    ButtonLook look;
    // The pressed state counts beside the hover, so a button held down without the pointer over it
    // is filled too.
    look.fill = (button.isHovering() || button.isDown()) ? m_fill.resolve(&button) : QColor(Qt::transparent);
    look.label = StickyPalette::shared().ink.resolve(&button);
    look.font = button.font();
    look.cornerRadius = 9;
    return look;
}

StickyButton::StickyButton(QWidget* parent)
    : StyledButton(std::make_shared<StickyHoverStyle>(StickyPalette::shared().highlight), parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The 9 matches the cornerRadius set in StickyHoverStyle::look(); change the two together, or
    // the focus ring and the hover fill no longer share a shape.
    themeButtonFocus(this, 9);
}

void StickyButton::setStandingFill(std::optional<ThemeColor> fill)
{
    // Two empty optionals compare equal, so clearing a fill that is not set costs no repaint.
    if (m_standingFill == fill)
        return;
    m_standingFill = std::move(fill);
    update();
}

void StickyButton::setLeadingLabel(int inset)
{
    // paintLabel() tests for a value below 0, so 0 is a real inset at the very edge and a negative
    // one brings back the base class's label drawing.
    m_leadingInset = inset;
    update();
}

void StickyButton::paintEvent(QPaintEvent* event)
{
    // The standing fill goes down first, so the hover fill and the label lie over it. The painter
    // lives in this block so that it has ended before the base class paints: Qt allows one active
    // painter on a widget at a time.
    if (m_standingFill) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, m_standingFill->resolve(this));
    }
    StyledButton::paintEvent(event);
}

void StickyButton::paintLabel(QPainter& painter, const QRectF& area, const ButtonLook& look) const
{
    if (m_leadingInset < 0) {
        StyledButton::paintLabel(painter, area, look);
        return;
    }
    // Symbol, 10 px, text; the rest of the width stays empty.
    const QColor color = labelColor(look);
    // x is the running left edge. With an inset of 12 and a 16 px symbol, the symbol starts at 12
    // and the text at 12 + 16 + 10 = 38; without a symbol the text itself starts at 12.
    qreal x = area.left() + m_leadingInset;
    if (!symbol().isEmpty()) {
        const QImage image = Icons::image(symbol(), symbolPixelSize(), color, devicePixelRatioF());
        // Rounded to whole coordinates, because an image drawn at a fraction of a pixel is
        // blurred.
        painter.drawImage(QPointF(std::round(x), std::round(area.top() + (area.height() - symbolPixelSize()) / 2)),
                          image);
        x += symbolPixelSize() + 10;
    }
    painter.setFont(look.font);
    painter.setPen(color);
    // The inset is kept free on the right as well: in an area 200 wide with the text starting at
    // 38 and an inset of 12, 150 px are left, and a longer text is elided to that.
    const QRectF textArea(x, area.top(), area.right() - m_leadingInset - x, area.height());
    const QString shown = QFontMetricsF(look.font).elidedText(text(), Qt::ElideRight, textArea.width());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

QPainterPath stickyExpandIconPath(const QRectF& rect)
{
    // Maps grid units to the rectangle: in a 16 × 16 one at the origin, (15, 3) becomes (10, 2).
    const auto at = [&rect](qreal x, qreal y) {
        return QPointF(rect.left() + x / 24 * rect.width(), rect.top() + y / 24 * rect.height());
    };
    // Four open strokes, two corner brackets and then the two shafts that run into them. They
    // enclose no area meant to be filled, so the path has to be stroked with the brush off.
    QPainterPath path;
    path.moveTo(at(15, 3));
    path.lineTo(at(21, 3));
    path.lineTo(at(21, 9));
    path.moveTo(at(9, 21));
    path.lineTo(at(3, 21));
    path.lineTo(at(3, 15));
    path.moveTo(at(21, 3));
    path.lineTo(at(14, 10));
    path.moveTo(at(3, 21));
    path.lineTo(at(10, 14));
    return path;
}

StickyExpandButton::StickyExpandButton(QWidget* parent) : StickyButton(parent)
{
}

void StickyExpandButton::paintLabel(QPainter& painter, const QRectF& area, const ButtonLook& look) const
{
    const QRectF icon(area.center().x() - 8, area.center().y() - 8, 16, 16);
    // The painter belongs to the caller, so the pen, brush and render hint are put back
    // afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(labelColor(look), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(stickyExpandIconPath(icon));
    painter.restore();
}

SimpleCheckButton::SimpleCheckButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(34, 34);
    setAttribute(Qt::WA_Hover);
    themeButtonFocus(this, 9);
}

void SimpleCheckButton::setLook(const ThemeColor& priority, bool finishing)
{
    // display() calls this on every refresh of a row; an unchanged look ends here without a
    // repaint.
    if (m_priority == priority && m_finishing == finishing)
        return;
    m_priority = priority;
    m_finishing = finishing;
    update();
}

double SimpleCheckButton::checkmarkOpacity() const
{
    if (m_finishing)
        return 1.0;
    return m_hovering ? 0.45 : 0.0;
}

void SimpleCheckButton::paintEvent(QPaintEvent*)
{
    const StickyPalette& palette = StickyPalette::shared();
    const QColor ink = palette.ink.resolve(this);
    const QColor priority = m_priority.resolve(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in the fixed 34 px square: (34 - 18) / 2 = 8.
    const QRectF circle(8, 8, 18, 18);
    if (m_finishing) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(circle);
    }
    // The 2 px outline lies inside the 18 px circle.
    painter.setPen(QPen(m_finishing ? ink : priority, 2));
    painter.setBrush(Qt::NoBrush);
    // A pen covers half its width on either side of the path, so moving the ellipse in by 1 puts
    // the outer edge of the stroke on the 18 px circle.
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    const double opacity = checkmarkOpacity();
    if (opacity > 0) {
        // Set after the circle is drawn, so that only the checkmark fades.
        painter.setOpacity(opacity);
        const QColor mark = m_finishing ? palette.paper.resolve(this) : priority;
        const QImage image = Icons::image(QStringLiteral("checkmark"), 11, mark, devicePixelRatioF());
        // 11.5 centres the 11 px image: the circle's middle is at 17, less 5.5.
        painter.drawImage(QPointF(11.5, 11.5), image);
    }
}

void SimpleCheckButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // The flag changes before the signal goes out, so a slot that asks isHovering() or
    // checkmarkOpacity() gets the new state; leaveEvent() keeps the same order.
    m_hovering = true;
    update();
    emit hoverChanged(true);
}

void SimpleCheckButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
    emit hoverChanged(false);
}

namespace {

// The row's Undo button: an ink outline of radius 8, no fill.
class StickyUndoStyle : public ButtonStyle {
public:
    ButtonLook look(const StyledButton& button) const override
    {
        ButtonLook look;
        look.fill = QColor(Qt::transparent);
        look.border = StickyPalette::shared().ink.resolve(&button);
        look.label = look.border;
        look.font = button.font();
        look.cornerRadius = 8;
        return look;
    }
    QMarginsF labelMargins() const override { return {10, 0, 10, 0}; }
};

} // namespace

SimpleTaskRow::SimpleTaskRow(const veltrum::Uuid& id, QWidget* parent)
    : QWidget(parent), m_id(id), m_check(new SimpleCheckButton(this)), m_title(new QLabel(this)),
      m_undo(new StyledButton(std::make_shared<StickyUndoStyle>(), this))
{
    setObjectName(QStringLiteral("simpleTaskRow"));
    setMinimumHeight(36);
    m_check->setObjectName(QStringLiteral("checkButton"));
    m_title->setObjectName(QStringLiteral("taskTitle"));
    // A title is user text: without this, QLabel might take something like <b> in it for markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setContentsMargins(0, 4, 0, 4);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    // Two lines plus the 4 px margins above and below: a line spacing of 17 gives 42. A longer
    // title is cut off there instead of making the row taller.
    m_title->setMaximumHeight(2 * QFontMetrics(titleFont).lineSpacing() + 8);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_undo->setObjectName(QStringLiteral("undoButton"));
    m_undo->setFocusPolicy(Qt::StrongFocus);
    QFont undoFont = m_undo->font();
    undoFont.setPixelSize(13);
    undoFont.setWeight(QFont::DemiBold);
    m_undo->setFont(undoFont);
    m_undo->setMinimumHeight(32);
    themeButtonFocus(m_undo, 8);
    m_undo->hide();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_check, 0, Qt::AlignVCenter);
    layout->addWidget(m_title, 1, Qt::AlignVCenter);
    layout->addWidget(m_undo, 0, Qt::AlignVCenter);

    // Both signals pass m_id by reference, so a slot that may destroy the row should copy the id
    // first.
    connect(m_check, &QAbstractButton::clicked, this, [this] { emit checkClicked(m_id); });
    connect(m_undo, &QAbstractButton::clicked, this, [this] { emit undoClicked(m_id); });
}

void SimpleTaskRow::display(const QString& title, veltrum::Priority priority, bool finishing)
{
    const StickyPalette& palette = StickyPalette::shared();
    const ThemeColor priorityColor = stickyPriorityColor(priority);
    m_finishing = finishing;
    m_check->setLook(priorityColor, finishing);
    // Names what a click will do, followed by the title, so that a screen reader can tell the
    // rows' buttons apart.
    m_check->setAccessibleName(L10n::tr(finishing ? QStringLiteral("Undo") : QStringLiteral("Done")) +
                               QStringLiteral(": ") + title);
    m_title->setText(title.isEmpty() ? L10n::tr(QStringLiteral("Untitled")) : title);
    // Starts from the label's own font, which keeps the size and weight set in the constructor;
    // only the strike-out changes.
    QFont font = m_title->font();
    font.setStrikeOut(finishing);
    m_title->setFont(font);
    Theme::setColor(m_title, QPalette::WindowText, finishing ? palette.muted : priorityColor);
    QString raw = veltrum::PriorityRaw::rawValue(priority);
    // The translation key is the raw value with a capital first letter: "high" would be looked up
    // as "High".
    raw = L10n::tr(raw.left(1).toUpper() + raw.mid(1));
    m_title->setAccessibleDescription(raw);
    m_undo->setText(L10n::tr(QStringLiteral("Undo")));
    m_undo->setAccessibleName(L10n::tr(QStringLiteral("Undo")));
    // A hidden widget takes no room in the layout, so the title gets the full width while the task
    // is open.
    m_undo->setVisible(finishing);
    update();
}

void SimpleTaskRow::paintEvent(QPaintEvent*)
{
    // Qt paints a parent before its children, so the highlight lies behind the check button, title
    // and Undo.
    if (!m_finishing)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(shape, StickyPalette::shared().highlight.resolve(this));
}

} // namespace pelmora
