#include "editing/SchedulePopover.h"

#include "ui/Appearance.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Separator.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

namespace pelmora {

namespace {

// The header's symbol on its tile of the selection colour.
class SymbolTile : public QWidget {
public:
    SymbolTile(QString symbol, QWidget* parent) : QWidget(parent), m_symbol(std::move(symbol)) { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(tile, Theme::selection().resolve(this));
        constexpr int symbolSize = 16;
        const QPoint at((width() - symbolSize) / 2, (height() - symbolSize) / 2);
        painter.drawImage(at,
                          Icons::image(m_symbol, symbolSize, Theme::accentInk().resolve(this), devicePixelRatioF()));
    }

private:
    QString m_symbol;
};

} // namespace

SchedulePopover::SchedulePopover(const QString& title, const QString& symbol, QWidget* content, QWidget* footer,
                                 QWidget* anchor)
    : Popover(anchor), m_content(content), m_footer(footer)
{
    setObjectName(QStringLiteral("schedulePopover"));
    // Texts of content and footer that set no font of their own.
    setFont(TextStyles::systemFont(13));
    setFixedWidth(fixedWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* tile = new SymbolTile(symbol, this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("schedulePopoverTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(TextStyles::systemFont(15, QFont::DemiBold));
    Theme::setColor(heading, QPalette::WindowText, Theme::ink());
    header->addWidget(tile);
    header->addWidget(heading, 1);
    layout->addLayout(header);

    if (content != nullptr)
        layout->addWidget(content);
    layout->addWidget(new Separator(Qt::Horizontal, this));
    if (footer != nullptr)
        layout->addWidget(footer);
    // Whatever the content asks for, the width stays.
    if (content != nullptr)
        content->setMaximumWidth(fixedWidth - 2 * margin);
    if (footer != nullptr)
        footer->setMaximumWidth(fixedWidth - 2 * margin);
}

void SchedulePopover::returnFocus(QWidget* target)
{
    if (target == nullptr)
        return;
    // The popover's own focus child would clear the application's focus when the popover is deleted.
    if (QWidget* inside = focusWidget())
        inside->clearFocus();
    const QPointer<QWidget> field(target);
    const auto takeBack = [field] {
        if (field == nullptr)
            return;
        field->window()->activateWindow();
        field->setFocus(Qt::PopupFocusReason);
    };
    // A popup holds the focus window while it shows (X11, offscreen); once it has gone the window it came
    // from must be asked to be active again, or nothing holds the focus a turn later. The window system
    // may also hand the closed popup the focus once more, a moment later (X11 does): then it is asked
    // again, for as long as this popover exists. Qt keeps the application's activation while a popup is
    // open, so this never takes the focus from another program.
    const QWindow* focus = QGuiApplication::focusWindow();
    if (focus == nullptr || focus == windowHandle())
        takeBack();
    else
        target->setFocus(Qt::PopupFocusReason);
    const QPointer<QWindow> mine = windowHandle();
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [mine, takeBack](QWindow* now) {
        if (now != nullptr && now == mine)
            takeBack();
    });
}

void SchedulePopover::showEvent(QShowEvent* event)
{
    // A window forced into one appearance passes it on to its popover, palette included: stock widgets
    // inside (the time field's editor) read the window's palette, and theme colours given to controls
    // built before they had a parent are resolved again.
    std::optional<ColorScheme> forced;
    Appearance& appearance = Appearance::shared();
    for (const QWidget* window = anchor() != nullptr ? anchor()->window() : nullptr; window != nullptr && !forced;) {
        forced = appearance.windowOverride(window);
        const QWidget* parent = window->parentWidget();
        window = parent != nullptr ? parent->window() : nullptr;
    }
    appearance.setWindowOverride(this, forced);
    Popover::showEvent(event);
}

} // namespace pelmora
