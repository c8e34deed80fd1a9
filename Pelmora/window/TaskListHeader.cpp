/*
 * Lays out and paints the block above the task list from a ready-made model. The setters store
 * their input, set which children are hidden, and then run applyGeometry(), which moves the
 * children to the rectangles computed by arrange(). The height queries use the same arrange(), so
 * the height asked of the layout and the actual placement cannot drift apart. The tile is not a
 * child widget: its rectangle is kept in m_tile and drawn by paintEvent(). It needs a pane width
 * from setPaneWidth(), which starts at 0 and so shows no tile.
 */
#include "window/TaskListHeader.h"

#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "window/CompletionProgress.h"
#include "window/ListTitle.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace pelmora {

namespace {

constexpr int titleRowSpacing = 15;
constexpr int eyebrowGap = 7;
constexpr int dateSpacing = 12;
constexpr int subtitleGap = 9;
constexpr int afterTitleRow = 26;
constexpr int progressSpacing = 12;
constexpr int afterProgress = 26;
constexpr int afterFilteredProgress = 8;
constexpr int afterActiveFilters = 16;

QFont smallCapsLineFont()
{
    QFont font = TextStyles::systemFont(11, QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    return font;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QFont& font, const ThemeColor& color)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    Theme::setColor(label, QPalette::WindowText, color);
    // Hidden explicitly, because arrange() reserves no room for a label whose isHidden() is true;
    // setContent() shows those that have a text.
    label->hide();
    return label;
}

} // namespace

TaskListHeader::TaskListHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("taskListHeader"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_eyebrow = makeLabel(this, "headerEyebrow", smallCapsLineFont(), Theme::accentInk());
    m_title = new ListTitle(this);
    m_title->setObjectName(QStringLiteral("headerTitle"));
    m_date = makeLabel(this, "headerDate", smallCapsLineFont(), Theme::accentInk());
    m_subtitle = makeLabel(this, "headerSubtitle", TextStyles::systemFont(12), Theme::muted());
    m_progress = new CompletionProgress(this);
    m_progress->setObjectName(QStringLiteral("completionProgress"));
}

// The model and the label visibility are set first, since refreshSlots() and arrange() read them.
// updateGeometry() tells the parent layout that the height may have changed, while applyGeometry()
// is called directly because no resize event comes if the header's size stays the same.
void TaskListHeader::setContent(const QString& title, const TaskListHeaderModel& model)
{
    m_model = model;
    m_title->setTitle(title);
    m_eyebrow->setText(model.eyebrow.value_or(QString()));
    m_eyebrow->setVisible(model.eyebrow.has_value());
    m_date->setText(model.date.value_or(QString()));
    m_date->setVisible(model.date.has_value());
    m_subtitle->setText(model.subtitle.value_or(QString()));
    m_subtitle->setVisible(model.subtitle.has_value());
    m_progress->setModel(model);
    refreshSlots();
    updateGeometry();
    applyGeometry();
    update();
}

void TaskListHeader::setPaneWidth(int width)
{
    if (width == m_paneWidth)
        return;
    const bool before = showsIcon();
    m_paneWidth = width;
    // The pane width matters here only through the tile. Going from 600 to 700 changes nothing,
    // while going from 480 to 481 brings the tile in and narrows the text column.
    if (showsIcon() != before) {
        updateGeometry();
        applyGeometry();
        update();
    }
}

bool TaskListHeader::showsIcon() const
{
    return TaskListHeaderRules::showsIcon(m_paneWidth);
}

void TaskListHeader::setFilterButton(QWidget* button)
{
    if (button == m_filterButton)
        return;
    // The old button is deleted here, so callers must not keep using it. Passing nullptr just
    // empties the slot.
    delete m_filterButton;
    m_filterButton = button;
    if (button)
        button->setParent(this);
    // QWidget::setParent() hides the widget, so its visibility has to be set again after it.
    refreshSlots();
    updateGeometry();
    applyGeometry();
}

void TaskListHeader::setActiveFilters(QWidget* chips)
{
    if (chips == m_activeFilters)
        return;
    delete m_activeFilters;
    m_activeFilters = chips;
    if (chips)
        chips->setParent(this);
    // As with the filter button, reparenting has hidden the chips, so this must come after
    // setParent().
    refreshSlots();
    updateGeometry();
    applyGeometry();
}

void TaskListHeader::refreshSlots()
{
    if (m_filterButton)
        m_filterButton->setVisible(m_model.showsFilterButton);
    if (m_activeFilters)
        m_activeFilters->setVisible(m_model.filterActive);
}

// Works from top to bottom with y as the running edge: first the text column, then the tile beside
// it, then the completion row and the chips. A part that is absent keeps its null rectangle. At
// width 500 with the tile, the text gets 500 - (64 + 15) = 421.
TaskListHeader::Geometry TaskListHeader::arrange(int width) const
{
    Geometry g;
    const bool tile = showsIcon();
    const int textWidth = std::max(0, width - (tile ? tileSize + titleRowSpacing : 0));

    // The text column.
    int y = 0;
    // isHidden() reports the label's own state. isVisible() would also be false while the header
    // itself is not yet shown, and the height would come out too small.
    if (!m_eyebrow->isHidden()) {
        const int h = m_eyebrow->sizeHint().height();
        g.eyebrow = QRect(0, y, textWidth, h);
        y += h + eyebrowGap;
    }
    const int dateWidth = m_date->isHidden() ? 0 : m_date->sizeHint().width();
    // The date's room is taken off before the title is measured, so a long title wraps instead of
    // pushing the date out. With 421 for text and a date 80 wide, the title gets 421 - 92 = 329.
    const int titleRoom = std::max(0, textWidth - (dateWidth > 0 ? dateWidth + dateSpacing : 0));
    const int titleHeight = m_title->heightForWidth(titleRoom);
    // The title is laid out in the whole room (its last letters kerned tighter could otherwise wrap the dot
    // away); the date follows the widest line.
    const int titleWidth = std::min(titleRoom, m_title->usedWidth(titleRoom));
    g.title = QRect(0, y, titleRoom, titleHeight);
    int lineBottom = y + titleHeight;
    if (dateWidth > 0) {
        // On the title's first baseline.
        const QFontMetricsF metrics(m_date->font());
        const int dateHeight = m_date->sizeHint().height();
        const int baseline = y + m_title->firstBaseline();
        // The label centres its text vertically, so half of its spare height lies above the text
        // and is taken off too. With a baseline at 30, ascent 11, font height 14 and label height
        // 16, the top is 30 - 11 - 1 = 18.
        const int top =
            baseline - int(std::round(metrics.ascent())) - (dateHeight - int(std::ceil(metrics.height()))) / 2;
        g.date =
            QRect(titleWidth + dateSpacing, top, std::min(dateWidth, textWidth - titleWidth - dateSpacing), dateHeight);
        // QRect::bottom() is the last row inside the rectangle, hence the added 1.
        lineBottom = std::max(lineBottom, g.date.bottom() + 1);
    }
    y = lineBottom;
    if (!m_subtitle->isHidden()) {
        y += subtitleGap;
        const int h = m_subtitle->heightForWidth(textWidth) > 0 ? m_subtitle->heightForWidth(textWidth)
                                                                : m_subtitle->sizeHint().height();
        g.subtitle = QRect(0, y, textWidth, h);
        y += h;
    }
    const int columnHeight = y;
    const int rowHeight = std::max(columnHeight, tile ? tileSize : 0);
    // Both centred in the row.
    const int shift = (rowHeight - columnHeight) / 2;
    for (QRect* r : {&g.eyebrow, &g.title, &g.date, &g.subtitle}) {
        if (!r->isNull())
            r->translate(0, shift);
    }
    if (tile)
        g.tile = QRect(width - tileSize, (rowHeight - tileSize) / 2, tileSize, tileSize);
    y = rowHeight + afterTitleRow;

    // The completion line, with the filter button at its end.
    const bool button = m_filterButton && m_model.showsFilterButton;
    const QSize buttonSize = button ? m_filterButton->sizeHint() : QSize();
    const int progressWidth = std::max(0, width - (button ? buttonSize.width() + progressSpacing : 0));
    const int progressHeight = m_progress->heightForWidth(progressWidth);
    const int progressRow = std::max(progressHeight, button ? buttonSize.height() : 0);
    g.progress = QRect(0, y + (progressRow - progressHeight) / 2, progressWidth, progressHeight);
    if (button)
        g.filterButton = QRect(width - buttonSize.width(), y + (progressRow - buttonSize.height()) / 2,
                               buttonSize.width(), buttonSize.height());
    // The gap is smaller with an active filter because the chips follow, and they bring their own
    // 16 below them.
    y += progressRow + (m_model.filterActive ? afterFilteredProgress : afterProgress);

    if (m_activeFilters && m_model.filterActive) {
        const int h = m_activeFilters->hasHeightForWidth() ? m_activeFilters->heightForWidth(width)
                                                           : m_activeFilters->sizeHint().height();
        g.activeFilters = QRect(0, y, width, h);
        y += h + afterActiveFilters;
    }
    g.height = y;
    return g;
}

void TaskListHeader::applyGeometry()
{
    const Geometry g = arrange(width());
    m_eyebrow->setGeometry(g.eyebrow);
    m_title->setGeometry(g.title);
    m_date->setGeometry(g.date);
    m_subtitle->setGeometry(g.subtitle);
    m_progress->setGeometry(g.progress);
    if (m_filterButton)
        m_filterButton->setGeometry(g.filterButton);
    if (m_activeFilters)
        m_activeFilters->setGeometry(g.activeFilters);
    // The tile is painted rather than moved as a child, so a new rectangle needs a repaint.
    if (g.tile != m_tile) {
        m_tile = g.tile;
        update();
    }
}

int TaskListHeader::heightForWidth(int width) const
{
    return arrange(width).height;
}

QSize TaskListHeader::sizeHint() const
{
    // Measured for at least 400, so a header that is still very narrow does not ask for the height
    // of heavily wrapped text.
    const int width = std::max(this->width(), 400);
    return QSize(width, heightForWidth(width));
}

QSize TaskListHeader::minimumSizeHint() const
{
    // A minimum width of 0 lets the pane shrink freely; the height is still the one needed at the
    // current width.
    return QSize(0, heightForWidth(width()));
}

void TaskListHeader::resizeEvent(QResizeEvent*)
{
    applyGeometry();
}

void TaskListHeader::paintEvent(QPaintEvent*)
{
    if (m_tile.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    // The origin moves to the tile's centre so that the rotation turns it in place; the path is
    // then drawn from -32 to 32 both ways.
    painter.translate(QRectF(m_tile).center());
    painter.rotate(tileAngle);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(-tileSize / 2.0, -tileSize / 2.0, tileSize, tileSize), tileRadius, tileRadius);
    painter.fillPath(tile, Theme::sidebar().resolve(this));
    painter.restore();
    // The symbol stays upright over the tilted tile.
    const QImage symbol =
        Icons::image(m_model.symbol, symbolSize, Theme::accentInk().resolve(this), devicePixelRatioF());
    const QPointF centre = QRectF(m_tile).center();
    // Rounded to whole coordinates so the symbol does not start at a half pixel. A tile at x 436
    // has its centre at 468, and 468 - 15.5 = 452.5 becomes 453.
    painter.drawImage(QPointF(std::round(centre.x() - symbolSize / 2.0), std::round(centre.y() - symbolSize / 2.0)),
                      symbol);
}

} // namespace pelmora
