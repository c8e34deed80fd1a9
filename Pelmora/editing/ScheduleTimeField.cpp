#include "editing/ScheduleTimeField.h"

#include "editing/DateBinding.h"
#include "editing/ScheduleCalendar.h"
#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/EditReturnMonitor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeEdit>
#include <QTimer>

namespace pelmora {

namespace {

constexpr int symbolSize = 14;

} // namespace

ScheduleTimeField::ScheduleTimeField(DateBinding* selection, veltrum::Calendar calendar, std::function<bool()> onSubmit,
                                     QWidget* parent)
    : QWidget(parent), m_selection(selection), m_calendar(std::move(calendar)), m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("scheduleTimeField"));
    setFont(TextStyles::systemFont(13));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    // The clock symbol is painted in this space. A box layout puts no spacing beside its spacers, so the
    // spacers carry the row's spacing themselves.
    layout->addSpacing(symbolSize + layout->spacing());
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("scheduleTimeLabel"));
    m_label->setTextFormat(Qt::PlainText);
    Theme::setColor(m_label, QPalette::WindowText, Theme::ink2());
    L10n::setStaticText(m_label, QStringLiteral("Time"));
    layout->addWidget(m_label);
    layout->addSpacing(8);
    layout->addStretch(1);

    m_timeEdit = new QTimeEdit(this);
    m_timeEdit->setObjectName(QStringLiteral("scheduleTime"));
    L10n::setStaticText(m_timeEdit, QStringLiteral("Time"), "accessibleName");
    // The accent tints the selected section.
    Theme::setColor(m_timeEdit, QPalette::Highlight, Theme::accent());
    Theme::setColor(m_timeEdit, QPalette::HighlightedText, Theme::onAccent());
    layout->addWidget(m_timeEdit);

    applyLanguage();
    showSelection();
    connect(m_timeEdit, &QTimeEdit::timeChanged, this, &ScheduleTimeField::timeEdited);
    if (selection != nullptr)
        connect(selection, &DateBinding::changed, this, &ScheduleTimeField::showSelection);
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &ScheduleTimeField::applyLanguage);
    onEditReturn(
        m_timeEdit, [this] { return isFocused(); }, false, [this] { submit(); });
    // A click leaves the caret between the digits, where a typed digit makes no valid time and is refused.
    // As in any time field, the click selects the part under it, so typing replaces that part.
    m_timeEdit->installEventFilter(this);
    if (auto* line = m_timeEdit->findChild<QLineEdit*>())
        line->installEventFilter(this);
}

bool ScheduleTimeField::eventFilter(QObject* watched, QEvent* event)
{
    // After the field has placed its caret for the click.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        QTimer::singleShot(0, this, [this] { selectSectionForTyping(); });
    return QWidget::eventFilter(watched, event);
}

void ScheduleTimeField::selectSectionForTyping()
{
    const auto* line = m_timeEdit->findChild<QLineEdit*>();
    if (line == nullptr || line->hasSelectedText() || !m_timeEdit->hasFocus())
        return;
    const QDateTimeEdit::Section section = m_timeEdit->currentSection();
    if (section != QDateTimeEdit::NoSection)
        m_timeEdit->setSelectedSection(section);
}

bool ScheduleTimeField::isFocused() const
{
    // The time edit's focus sits in its line edit, which hasFocus() follows.
    return m_timeEdit->hasFocus();
}

QString ScheduleTimeField::timeFormat(const QLocale& locale)
{
    return L10n::shortTimeFormat(locale);
}

void ScheduleTimeField::applyLanguage()
{
    const QLocale locale = L10n::locale();
    m_showing = true;
    m_timeEdit->setLocale(locale);
    m_timeEdit->setDisplayFormat(timeFormat(locale));
    m_showing = false;
    showSelection();
}

void ScheduleTimeField::showSelection()
{
    if (m_selection == nullptr)
        return;
    const veltrum::DateComponents c = m_calendar.components(m_selection->value());
    m_showing = true;
    m_timeEdit->setTime(QTime(c.hour, c.minute));
    m_showing = false;
}

void ScheduleTimeField::timeEdited()
{
    if (m_showing || m_selection == nullptr)
        return;
    const QTime time = m_timeEdit->time();
    m_selection->setValue(ScheduleCalendar::settingTime(m_selection->value(), time.hour(), time.minute(), m_calendar));
}

void ScheduleTimeField::submit()
{
    // End the edit first, so that a half-typed value is read and written before the caller looks at it.
    m_timeEdit->interpretText();
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    if (!m_onSubmit)
        return;
    const QPointer<ScheduleTimeField> self(this);
    const bool accepted = m_onSubmit();
    if (self != nullptr && !accepted)
        m_timeEdit->setFocus(Qt::OtherFocusReason);
}

void ScheduleTimeField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 10, 10);
    painter.fillPath(shape, Theme::field().resolve(this));
    painter.setPen(QPen(Theme::border().resolve(this), 1));
    painter.drawPath(shape);
    const QPoint at(10, (height() - symbolSize) / 2);
    painter.drawImage(
        at, Icons::image(QStringLiteral("clock"), symbolSize, Theme::accentInk().resolve(this), devicePixelRatioF()));
}

} // namespace pelmora
