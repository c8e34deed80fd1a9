/*
 * Draws the round colour swatches and lines them up in a row that reports clicks. A click only
 * sends the colour text out; the check mark moves when the owner answers with setSelection().
 * Swatches, colours and accessibility names are matched by position, and the names are set again
 * when the language changes.
 */
#include "window/ProjectPalette.h"

#include "model/Project.h"
#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QHBoxLayout>
#include <QPainter>

namespace pelmora {

PaletteSwatch::PaletteSwatch(QString color, QWidget* parent) : SelectableButton(parent), m_color(std::move(color))
{
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    themeButtonFocus(this, diameter / 2.0);
}

bool PaletteSwatch::hitButton(const QPoint& position) const
{
    // Compares squared distances from the centre, with a radius of 13 and so a limit of 169. The
    // point (4, 4) is 9 off on both axes, 162, and counts as a hit; (3, 3) gives 200 and misses.
    const QPointF offset = QPointF(position) - QRectF(rect()).center();
    return offset.x() * offset.x() + offset.y() * offset.y() <= (diameter / 2.0) * (diameter / 2.0);
}

void PaletteSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(m_color));
    painter.drawEllipse(QRectF(rect()));
    if (isSelected()) {
        // A bold 11 px check: the symbol a little larger than the font size, as a glyph would be.
        const int side = 13;
        const QImage check = Icons::image(QStringLiteral("checkmark"), side, Qt::white, devicePixelRatioF());
        painter.drawImage(QRectF(rect()).center() - QPointF(side / 2.0, side / 2.0), check);
    }
}

ProjectPalette::ProjectPalette(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    const QStringList& colors = veltrum::Project::palette();
    for (qsizetype i = 0; i < colors.size(); ++i) {
        auto* swatch = new PaletteSwatch(colors[i], this);
        swatch->setObjectName(QStringLiteral("swatch%1").arg(i));
        connect(swatch, &QAbstractButton::clicked, this, [this, color = colors[i]] { emit chosen(color); });
        row->addWidget(swatch, 0, Qt::AlignVCenter);
        m_swatches.append(swatch);
    }
    row->addStretch(1);
    retranslate();
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &ProjectPalette::retranslate);
}

const QStringList& ProjectPalette::names()
{
    // The order must follow veltrum::Project::palette(), since retranslate() pairs the two by
    // index. A colour past the end of this list would get an empty name.
    static const QStringList list{QStringLiteral("Purple"), QStringLiteral("Orange"), QStringLiteral("Teal"),
                                  QStringLiteral("Red"),    QStringLiteral("Blue"),   QStringLiteral("Pink"),
                                  QStringLiteral("Green"),  QStringLiteral("Gray")};
    return list;
}

void ProjectPalette::setSelection(const QString& color)
{
    // A colour outside the palette is still remembered, but no swatch is marked for it.
    m_selection = color;
    for (PaletteSwatch* swatch : std::as_const(m_swatches))
        swatch->setSelected(swatch->color() == color);
}

void ProjectPalette::retranslate()
{
    for (qsizetype i = 0; i < m_swatches.size(); ++i)
        m_swatches[i]->setAccessibleName(L10n::tr(names().value(i)));
}

} // namespace pelmora
