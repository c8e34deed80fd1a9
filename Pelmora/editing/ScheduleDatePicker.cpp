/*
 * Shows one month as a grid of day buttons and writes a clicked day into the bound date. A click
 * does not touch the grid itself: dayClicked sets the binding, and the binding's changed signal
 * comes back through selectionChanged, which turns to the month of the new value. Paging, binding
 * changes and language changes all end in refresh, which works out the buttons from the visible
 * month, the binding, the minimum date and the clock. The day buttons hold no date logic; each
 * paints the Day it was last given.
 */
#include "editing/ScheduleDatePicker.h"

#include "editing/DateBinding.h"
#include "editing/ScheduleCalendar.h"
#include "platform/IcuDateFormat.h"
#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/DrawerIconStyle.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelmora {

using veltrum::Instant;

namespace {

constexpr int columns = 7;
constexpr int weekdayRowHeight = 22;

// The grid of day buttons under a row of weekday initials. The initials are painted, not widgets, so that
// they stay out of the accessibility tree.
class MonthGrid : public QWidget {
public:
    explicit MonthGrid(QWidget* parent) : QWidget(parent)
    {
        m_layout = new QGridLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setHorizontalSpacing(2);
        m_layout->setVerticalSpacing(4);
        // Row 0 never holds a widget. Its minimum height keeps the space free for the painted
        // initials, so the day buttons start at row 1.
        m_layout->setRowMinimumHeight(0, weekdayRowHeight);
        for (int column = 0; column < columns; ++column) {
            m_layout->setColumnStretch(column, 1);
            m_layout->setColumnMinimumWidth(column, 10);
        }
    }

    QGridLayout* gridLayout() const { return m_layout; }
    void setSymbols(const QStringList& symbols)
    {
        m_symbols = symbols;
        update();
    }

protected:
    // Takes the horizontal place of each initial from the layout's own column, so the letters stay
    // centred over the day buttons at any width. Before setSymbols has run the list is empty and
    // nothing is drawn.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(TextStyles::systemFont(10, QFont::Medium));
        painter.setPen(Theme::muted().resolve(this));
        for (int column = 0; column < columns && column < m_symbols.size(); ++column) {
            const QRect cell = m_layout->cellRect(0, column);
            const QRect header(cell.left(), 0, cell.width(), weekdayRowHeight);
            painter.drawText(header, Qt::AlignCenter, m_symbols.at(column));
        }
    }

private:
    QGridLayout* m_layout;
    QStringList m_symbols;
};

// The button shows only a symbol, so the label is given twice: as the tooltip and as the name for
// accessibility.
StyledButton* monthButton(const QString& symbol, const QString& objectName, const QString& label, QWidget* parent)
{
    auto* button = new StyledButton(DrawerIconStyle::shared(), parent);
    button->setObjectName(objectName);
    button->setSymbol(symbol, 10);
    button->setFixedSize(26, 26);
    L10n::setStaticText(button, label, "toolTip");
    L10n::setStaticText(button, label, "accessibleName");
    themeButtonFocus(button, 7);
    return button;
}

} // namespace

// ---- ScheduleDayButton -------------------------------------------------------------------------------------

ScheduleDayButton::ScheduleDayButton(QWidget* parent) : StyledButton(DrawerIconStyle::shared(), parent)
{
    // Expanding with a tiny minimum lets the seven equally stretched columns share whatever width
    // the picker gets.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(10);
    // The selected day reads as checked to accessibility.
    setCheckable(true);
    themeButtonFocus(this, cornerRadius);
}

// The button copies the day and is reused for other dates later, so everything that depends on the
// day has to be set again here. The painting code below reads m_day.selected, not the checked
// state.
void ScheduleDayButton::setDay(const Day& day)
{
    m_day = day;
    setText(day.number);
    setChecked(day.selected);
    setEnabled(!day.disabled);
    update();
}

// Disabled is tested first, so a selected day before the minimum is still drawn at 0.3. A selected
// day of a neighbouring month gets 1.0, not 0.6.
qreal ScheduleDayButton::opacity() const
{
    if (m_day.disabled)
        return disabledOpacity;
    return m_day.selected || m_day.inMonth ? 1.0 : otherMonthOpacity;
}

// Selection comes before the month test, because the number then stands on the accent fill, even
// in a neighbouring month.
QColor ScheduleDayButton::numberColor() const
{
    if (m_day.selected)
        return Theme::onAccent().resolve(this);
    return (m_day.inMonth ? Theme::ink() : Theme::muted()).resolve(this);
}

QColor ScheduleDayButton::cellFill() const
{
    return m_day.selected ? Theme::accent().resolve(this) : QColor(Qt::transparent);
}

// The width is a token 10, not the width of the number, so one- and two-digit days ask for the
// same.
QSize ScheduleDayButton::labelSizeHint(const ButtonLook&) const
{
    return QSize(10, height);
}

void ScheduleDayButton::paintLabel(QPainter& painter, const QRectF& area, const ButtonLook&) const
{
    // Over the style's hover background: the selected fill, the number, and today's ring.
    QPainterPath cell;
    cell.addRoundedRect(area, cornerRadius, cornerRadius);
    if (m_day.selected)
        painter.fillPath(cell, cellFill());
    painter.setFont(TextStyles::systemFont(12, m_day.selected ? QFont::DemiBold : QFont::Normal));
    painter.setPen(numberColor());
    painter.drawText(area, Qt::AlignCenter, m_day.number);
    if (showsTodayRing()) {
        painter.setPen(QPen(Theme::accentInk().resolve(this), 1));
        // The ring is moved in by half its pen width, and its radius shrinks by the same half, so
        // the line stays inside the cell and follows the corner of the fill.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    }
}

void ScheduleDayButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Set before the style paints, so that background, number and ring fade together.
    painter.setOpacity(opacity());
    buttonStyle().paint(painter, *this);
}

// ---- ScheduleDatePicker ------------------------------------------------------------------------------------

ScheduleDatePicker::ScheduleDatePicker(DateBinding* selection, std::optional<Instant> minimumDate,
                                       veltrum::Calendar calendar, std::shared_ptr<const veltrum::Clock> clock,
                                       QWidget* parent)
    : QWidget(parent), m_selection(selection), m_minimumDate(minimumDate), m_calendar(std::move(calendar)),
      m_clock(std::move(clock)), m_visibleMonth(selection != nullptr ? selection->value() : m_clock->now())
{
    // The clock must not be null: refresh reads it even when there is a binding. The binding may
    // be null; the picker then opens on the current month, marks no day as selected and ignores
    // day clicks.
    setObjectName(QStringLiteral("scheduleDatePicker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("scheduleMonthTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TextStyles::systemFont(13, QFont::DemiBold));
    Theme::setColor(m_title, QPalette::WindowText, Theme::ink());
    m_previous = monthButton(QStringLiteral("chevron.left"), QStringLiteral("schedulePreviousMonth"),
                             QStringLiteral("Previous month"), this);
    m_next = monthButton(QStringLiteral("chevron.right"), QStringLiteral("scheduleNextMonth"),
                         QStringLiteral("Next month"), this);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_previous);
    header->addWidget(m_next);
    layout->addLayout(header);

    auto* grid = new MonthGrid(this);
    m_grid = grid;
    m_gridLayout = grid->gridLayout();
    layout->addWidget(grid);

    // Paging moves only the visible month. The bound date stays as it is until a day is clicked.
    connect(m_previous, &QAbstractButton::clicked, this,
            [this] { setVisibleMonth(ScheduleCalendar::steppingMonth(m_visibleMonth, -1, m_calendar)); });
    connect(m_next, &QAbstractButton::clicked, this,
            [this] { setVisibleMonth(ScheduleCalendar::steppingMonth(m_visibleMonth, 1, m_calendar)); });
    if (selection != nullptr)
        connect(selection, &DateBinding::changed, this, &ScheduleDatePicker::selectionChanged);
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &ScheduleDatePicker::refresh);
    // Comes last, since it fills the title, the grid and its layout created above.
    refresh();
}

// Refreshes even when the month is the same, because selectionChanged relies on it to move the
// mark between two days of one month.
void ScheduleDatePicker::setVisibleMonth(Instant month)
{
    m_visibleMonth = month;
    refresh();
}

int ScheduleDatePicker::firstWeekday() const
{
    return ScheduleCalendar::firstWeekday(L10n::locale());
}

QString ScheduleDatePicker::title() const
{
    return m_title->text();
}

QStringList ScheduleDatePicker::weekdaySymbols() const
{
    return m_weekdaySymbols;
}

// A change of the bound date brings its month back into view, even if the user has paged
// elsewhere. The pointer is guarded and reads as null once the binding is destroyed.
void ScheduleDatePicker::selectionChanged()
{
    if (m_selection != nullptr)
        setVisibleMonth(m_selection->value());
}

void ScheduleDatePicker::refresh()
{
    // Everything is computed afresh: language, first weekday and today may have changed since last time.
    const AppLanguage language = L10n::language();
    const QLocale locale = L10n::locale();
    const int first = firstWeekday();
    const Instant now = m_clock->now();
    const std::optional<Instant> selected =
        m_selection != nullptr ? std::optional<Instant>(m_selection->value()) : std::nullopt;

    m_title->setText(IcuDateFormat::withSkeleton(m_visibleMonth, m_calendar, language, QStringLiteral("yMMMM")));

    const QStringList symbols = IcuDateFormat::veryShortWeekdaySymbols(language);
    m_weekdaySymbols.clear();
    // The symbols are indexed from Sunday at 0 while weekdays count from 1, hence the minus one.
    // With Monday first, first is 2 and the indexes run 1, 2, 3, 4, 5, 6, 0.
    for (int i = 0; i < columns; ++i)
        m_weekdaySymbols.append(symbols.value((first - 1 + i) % 7));
    // The member is a plain QWidget because MonthGrid is known only in this source; the
    // constructor puts nothing else there, so the cast holds.
    static_cast<MonthGrid*>(m_grid)->setSymbols(m_weekdaySymbols);

    const QList<Instant> dates = ScheduleCalendar::days(m_visibleMonth, m_calendar, first);
    const veltrum::DateComponents visible = m_calendar.components(m_visibleMonth);
    // The first enabled day; without a minimum, every day is.
    const bool limited = m_minimumDate.has_value();
    // Cut to the start of its day, so a minimum at 15:00 leaves its own day enabled and only
    // earlier days are disabled.
    const Instant earliest = limited ? m_calendar.startOfDay(*m_minimumDate) : Instant{};

    // Buttons are created when a month needs more than there are and are kept afterwards. Whole
    // weeks around a month take four to six rows, so up to 42 buttons. The grid widget owns them.
    while (m_days.size() < dates.size()) {
        auto* button = new ScheduleDayButton(m_grid);
        connect(button, &QAbstractButton::clicked, this, [this, button] { dayClicked(button); });
        m_days.append(button);
    }
    for (qsizetype i = 0; i < m_days.size(); ++i) {
        ScheduleDayButton* button = m_days.at(i);
        // Each button leaves the layout before it is placed again, so it holds one cell at most,
        // and the surplus ones of a shorter month hold none. If no dates could be computed, all
        // buttons end up hidden here.
        m_gridLayout->removeWidget(button);
        if (i >= dates.size()) {
            button->hide();
            continue;
        }
        const Instant date = dates.at(i);
        const veltrum::DateComponents c = m_calendar.components(date);
        ScheduleDayButton::Day day;
        day.date = date;
        // Written through the locale, so the digits follow the application's language.
        day.number = locale.toString(c.day);
        day.selected = selected && m_calendar.isSameDay(date, *selected);
        day.inMonth = c.year == visible.year && c.month == visible.month;
        day.disabled = limited && m_calendar.startOfDay(date) < earliest;
        day.today = m_calendar.isSameDay(date, now);
        button->setDay(day);
        // The name follows the date, not the button, and changes with each refresh. Month and day
        // are padded to two digits, so day 3 ends in 03.
        button->setObjectName(QStringLiteral("scheduleDay-%1-%2-%3")
                                  .arg(c.year, 4, 10, QLatin1Char('0'))
                                  .arg(c.month, 2, 10, QLatin1Char('0'))
                                  .arg(c.day, 2, 10, QLatin1Char('0')));
        button->setAccessibleName(
            IcuDateFormat::withSkeleton(date, m_calendar, language, QStringLiteral("yMMMMEEEEd")));
        // Index 9 goes to row 1 + 9 / 7 = 2 and column 9 % 7 = 2, the third cell of the second
        // week.
        m_gridLayout->addWidget(button, 1 + int(i) / columns, int(i) % columns);
        // Needed for buttons hidden by a shorter month and for new ones, which do not appear by
        // themselves in a parent already on screen.
        button->show();
    }
    update();
}

// Keeps the time of the bound date and replaces its day. There is no refresh here; the new mark
// appears when the binding reports the change.
void ScheduleDatePicker::dayClicked(ScheduleDayButton* button)
{
    if (m_selection == nullptr || button->day().disabled)
        return;
    m_selection->setValue(ScheduleCalendar::movingToDay(m_selection->value(), button->day().date, m_calendar));
}

void ScheduleDatePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-pixel border lies fully inside the widget and is not cut at its
    // edges.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 12, 12);
    painter.fillPath(shape, Theme::field().resolve(this));
    painter.setPen(QPen(Theme::border().resolve(this), 1));
    painter.drawPath(shape);
}

} // namespace pelmora
