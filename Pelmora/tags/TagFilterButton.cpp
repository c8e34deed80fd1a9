/*
 * Shows how many filter values are active and opens or closes the popover that edits them. State
 * and language changes run refresh(), which caches the count, its text and the title; sizeHint()
 * and paintEvent() both read that cache and must add up the same widths. A click runs toggle(),
 * which builds the popover on first use and afterwards only refreshes and shows it. The event
 * filter on the popover keeps the closing click from reopening it.
 */
#include "tags/TagFilterButton.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "tags/TagControls.h"
#include "tags/TagFilterPopover.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/Popover.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace pelmora {

TagFilterButton::TagFilterButton(AppState* state, QWidget* parent) : QAbstractButton(parent), m_state(state)
{
    setObjectName(QStringLiteral("tagFilterButton"));
    setFocusPolicy(Qt::StrongFocus);
    setFont(TextStyles::systemFont(11, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    themeButtonFocus(this, cornerRadius);
    connect(this, &QAbstractButton::clicked, this, &TagFilterButton::toggle);
    if (state != nullptr) {
        connect(state, &AppState::changed, this, [this](AppState::Aspects aspects) {
            if (aspects & (AppState::Aspect::selection | AppState::Aspect::filters))
                refresh();
        });
    }
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &TagFilterButton::refresh);
    // Sets the first title; before this call the button has no text and a sizeHint() without a
    // label.
    refresh();
}

TagFilterButton::~TagFilterButton() = default;

QFont TagFilterButton::boldFont() const
{
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    return bold;
}

void TagFilterButton::refresh()
{
    // Without a state, or once it has been destroyed, the button falls back to the plain look.
    const qint64 count = m_state != nullptr ? m_state->activeTagFilter().count() : 0;
    const QString title = L10n::tr(QStringLiteral("Filter"));
    // Most calls change nothing visible, and returning here spares the header a new layout. The
    // constructor's call gets past it because text() is still empty.
    if (count == m_count && title == text())
        return;
    m_count = count;
    m_countText = count > 0 ? L10n::format(QStringLiteral("%lld"), count) : QString();
    setText(title);
    // The size policy is fixed, so the width follows sizeHint() only after the layout is told. The
    // repaint is asked for separately, as a change from 2 to 3 may leave the size alone.
    updateGeometry();
    update();
}

QSize TagFilterButton::sizeHint() const
{
    // With a 30 px title: 13 + 5 + 30 = 48, plus 20 of padding makes 68. A 7 px count adds 5 + 7
    // for 80. The count is measured in bold because it is painted in bold.
    int width = symbolSize + itemSpacing + TagControls::textWidth(font(), text());
    if (m_count > 0)
        width += itemSpacing + TagControls::textWidth(boldFont(), m_countText);
    return QSize(width + 2 * horizontalPadding, buttonHeight);
}

void TagFilterButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        p.setOpacity(0.7);
    const bool active = m_count > 0;
    p.setPen(Qt::NoPen);
    p.setBrush((active ? Theme::accent() : Theme::track()).resolve(this));
    p.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);

    const QColor ink = (active ? Theme::onAccent() : Theme::ink2()).resolve(this);
    int x = horizontalPadding;
    const QPixmap symbol = Icons::pixmap(QStringLiteral("line.3.horizontal.decrease"), symbolSize, ink, this);
    p.drawPixmap(QRect(x, (height() - symbolSize) / 2, symbolSize, symbolSize), symbol);
    x += symbolSize + itemSpacing;
    p.setPen(ink);
    p.setFont(font());
    const int titleWidth = TagControls::textWidth(font(), text());
    p.drawText(QRect(x, 0, titleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (active) {
        x += titleWidth + itemSpacing;
        p.setFont(boldFont());
        // The count may use all the width left, right padding included.
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   m_countText);
    }
}

bool TagFilterButton::showing() const
{
    return m_popover != nullptr && m_popover->isVisible();
}

void TagFilterButton::toggle()
{
    if (showing()) {
        closePopover();
        return;
    }
    if (m_popover == nullptr) {
        m_popover = new Popover(this);
        m_popover->setObjectName(QStringLiteral("tagFilterPopup"));
        auto* frame = new QVBoxLayout(m_popover);
        frame->setContentsMargins(0, 0, 0, 0);
        // Ties the popover's size to the content's size hint, so it grows and shrinks as groups
        // come and go.
        frame->setSizeConstraint(QLayout::SetFixedSize);
        m_content = new TagFilterPopover(m_state, [this] { closePopover(); });
        frame->addWidget(m_content);
        m_popover->installEventFilter(this);
    }
    // Refreshed before showing, so counts and height are current when the popover appears.
    m_content->refresh();
    m_popover->popup();
}

void TagFilterButton::closePopover()
{
    if (m_popover != nullptr)
        m_popover->hide();
}

bool TagFilterButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_popover && event->type() == QEvent::MouseButtonPress) {
        // A popup closes on a press outside it and hands that press on to the widget under the pointer.
        // A press on this button would then open the popover again at once: keep that one to ourselves.
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Set at each press, not just once: the attribute stays on the popover, and a later press
        // elsewhere must clear it to be replayed as usual.
        const bool onButton = isVisible() && rect().contains(mapFromGlobal(global));
        m_popover->setAttribute(Qt::WA_NoMouseReplay, onButton);
    }
    // The press is passed on in either case, since the popover still has to see it to close.
    return QAbstractButton::eventFilter(watched, event);
}

void TagFilterButton::hideEvent(QHideEvent* event)
{
    // The header stopped showing the button: its popover goes with it.
    closePopover();
    QAbstractButton::hideEvent(event);
}

} // namespace pelmora
