/*
 * Draws a section heading by hand and turns a click into a request. The click clears the focus of
 * another widget in the window, then emits toggleRequested(); m_expanded stays as it is until the
 * owner calls setExpanded(). That call refreshes the accessible name and value and brings the
 * chevron to its new angle, at once or through the chevronAngle property. Size hints and painting
 * use the same fonts and spacings, so a change to one must reach the other.
 */
#include "editing/DisclosureHeading.h"

#include "editing/EditingAccessibility.h"
#include "platform/L10n.h"
#include "ui/Icons.h"
#include "ui/Motion.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPropertyAnimation>

namespace pelmora {

namespace {

constexpr int chevronSize = 10;
constexpr int gap = 8;
constexpr int minimumGap = 8;

QFont summaryFont()
{
    return TextStyles::systemFont(12);
}

} // namespace

QFont sectionLabelFont()
{
    QFont font = TextStyles::systemFont(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

DisclosureHeading::DisclosureHeading(const QString& title, QWidget* parent) : QAbstractButton(parent), m_title(title)
{
    installEditingAccessibility();
    // Clicks must not take the focus: a click ends the editing elsewhere and leaves nothing focused.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    themeButtonFocus(this, 8);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // clearFocus() delivers the focus-out before it returns, so an editor that commits on
        // losing focus is done before the owner hears of the toggle. A heading that holds the
        // focus itself keeps it, so keyboard users stay in place.
        if (QWidget* focused = window()->focusWidget(); focused != nullptr && focused != this)
            focused->clearFocus();
        emit toggleRequested();
    });
    refreshAccessibility();
}

void DisclosureHeading::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    refreshAccessibility();
    // The title's width is part of both size hints, so the layout has to ask for them again.
    updateGeometry();
    update();
}

void DisclosureHeading::setSummary(const QString& summary)
{
    if (summary == m_summary)
        return;
    m_summary = summary;
    // A repaint is enough: the size hint reserves a fixed summaryWidth whatever the text.
    update();
}

void DisclosureHeading::setExpanded(bool expanded, bool animated)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    // This must follow the assignment, because the label and the value are built from m_expanded.
    refreshAccessibility();
    // Positive angles turn clockwise on screen, so 90 makes the right-pointing chevron point down.
    const qreal target = expanded ? 90 : 0;
    // Reduced motion: the chevron is set, no animation is made at all.
    if (!animated || Motion::shared().isInstant())
        setChevronAngle(target);
    else
        Motion::shared().animate(this, "chevronAngle", target, turnMs, Motion::easeInOut());
}

void DisclosureHeading::setChevronAngle(qreal angle)
{
    m_chevronAngle = angle;
    update();
}

QString DisclosureHeading::accessibleLabel() const
{
    // The verb names what a click will do, so it is the opposite of the state in
    // accessibleValue(): an open heading reads "Collapse" with the value "Expanded".
    const QString verb = L10n::tr(m_expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    return L10n::format(L10n::tr(QStringLiteral("%@ %@")), verb, m_title.toLower());
}

QString DisclosureHeading::accessibleValue() const
{
    return L10n::tr(m_expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
}

void DisclosureHeading::refreshAccessibility()
{
    setAccessibleName(accessibleLabel());
    // The value is computed and not stored in a widget property, so its change has to be announced
    // here.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, accessibleValue());
        QAccessible::updateAccessibility(&event);
    }
}

QString DisclosureHeading::displayedSummary() const
{
    return QFontMetrics(summaryFont()).elidedText(m_summary, Qt::ElideRight, summaryWidth);
}

QSize DisclosureHeading::sizeHint() const
{
    const int titleWidth = QFontMetrics(sectionLabelFont()).horizontalAdvance(m_title);
    // A title 70 px wide gives 10 + 8 + 70 + 8 + 150 = 246 px.
    return {chevronSize + gap + titleWidth + minimumGap + summaryWidth, minimumHeight};
}

QSize DisclosureHeading::minimumSizeHint() const
{
    // The summary is left out, so a narrow layout can squeeze it but not the title: the same 70 px
    // title needs 10 + 8 + 70 = 88 px.
    return {chevronSize + gap + QFontMetrics(sectionLabelFont()).horizontalAdvance(m_title), minimumHeight};
}

void DisclosureHeading::changeEvent(QEvent* event)
{
    // Colours and fonts are looked up at each paint, so a repaint is all it takes to follow the
    // new ones.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        update();
    QAbstractButton::changeEvent(event);
}

void DisclosureHeading::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = Theme::muted().resolve(this);
    const qreal middle = height() / 2.0;

    painter.save();
    // With the origin at the chevron's centre it turns in place; restore() below keeps the texts
    // from turning with it.
    painter.translate(chevronSize / 2.0, middle);
    painter.rotate(m_chevronAngle);
    const QImage chevron = Icons::image(QStringLiteral("chevron.right"), chevronSize, muted, devicePixelRatioF());
    painter.drawImage(QRectF(-chevronSize / 2.0, -chevronSize / 2.0, chevronSize, chevronSize), chevron);
    painter.restore();

    const int titleX = chevronSize + gap;
    painter.setPen(muted);
    painter.setFont(sectionLabelFont());
    const int titleWidth = QFontMetrics(sectionLabelFont()).horizontalAdvance(m_title);
    painter.drawText(QRect(titleX, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);

    const QString summary = displayedSummary();
    if (summary.isEmpty())
        return;
    painter.setFont(summaryFont());
    const int left = titleX + titleWidth + minimumGap;
    // The summary gives way to the title. With a 70 px title, left is 18 + 70 + 8 = 96: at width
    // 400 the area starts at 250 and is 150 wide, at width 200 it starts at 96 and is 104 wide.
    const QRect summaryArea(std::max(left, width() - summaryWidth), 0, std::min(summaryWidth, width() - left),
                            height());
    // The full summary is cut again for the actual area, which can be narrower than the width
    // displayedSummary() assumes.
    painter.drawText(summaryArea, Qt::AlignVCenter | Qt::AlignRight,
                     QFontMetrics(summaryFont()).elidedText(m_summary, Qt::ElideRight, summaryArea.width()));
}

} // namespace pelmora
