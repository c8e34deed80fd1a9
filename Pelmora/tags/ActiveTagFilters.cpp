/*
 * Shows the active tag filter as a row of removable chips beside a clear button and keeps it in
 * step with the app state. Clicks change only the state; its change signal leads back to
 * refresh(), which reuses, adds, orders and drops chips to match the filter. The event filter on
 * the strip's viewport places the fade at the right end and turns wheel movement into sideways
 * scrolling.
 */
#include "tags/ActiveTagFilters.h"

#include "platform/L10n.h"
#include "platform/LanguageNotifier.h"
#include "state/AppState.h"
#include "ui/PlainToolTip.h"
#include "tags/TagControls.h"
#include "tags/TagFilterSummary.h"
#include "ui/Icons.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace pelmora {

// One tag of the active filter: "tag: values" on one line, shortened at the end, and a cross. A click
// removes the tag from the filter; the tooltip has the whole text.
class ActiveFilterChip : public QAbstractButton {
public:
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 5;
    static constexpr int spacing = 5;
    static constexpr int crossSize = 9;

    ActiveFilterChip()
    {
        setFocusPolicy(Qt::StrongFocus);
        setFont(TextStyles::systemFont(11));
        // A fixed policy holds the chip at its size hint, so a narrow row makes the strip scroll
        // instead of squeezing the chips.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setMaximumWidth(ActiveTagFilters::chipMaximumWidth);
        themeButtonFocus(this, 6);
    }

    void display(const QString& text)
    {
        // refresh() calls this for each chip it shows, so an unchanged text should cost no new
        // layout.
        if (text == this->text())
            return;
        setText(text);
        setToolTip(plainToolTip(text));
        updateGeometry();
    }

    QSize sizeHint() const override
    {
        // A text 100 pixels wide gives 100 + 5 + 9 + 16 = 130. Above 230 the sum passes the 260
        // limit, and the text is shortened when painted.
        const int width = TagControls::textWidth(font(), text()) + spacing + crossSize + 2 * horizontalPadding;
        return QSize(std::min(width, ActiveTagFilters::chipMaximumWidth), fontMetrics().height() + 2 * verticalPadding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            p.setOpacity(0.7);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::track().resolve(this));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        const QColor ink = palette().color(QPalette::WindowText);
        const QRect area = rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0);
        // The sum of sizeHint() backwards: a chip 260 wide has an area of 244, which leaves 230
        // for the text.
        const int textRoom = std::max(0, area.width() - spacing - crossSize);
        p.setPen(ink);
        p.drawText(QRect(area.left(), 0, textRoom, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   TagControls::fitted(font(), text(), textRoom));
        const QPixmap cross = Icons::pixmap(QStringLiteral("xmark"), crossSize, ink, this);
        // QRect::right() is the last pixel inside, one less than left plus width; adding 1 puts
        // the cross flush against the right padding.
        p.drawPixmap(QRect(area.right() + 1 - crossSize, (height() - crossSize) / 2, crossSize, crossSize), cross);
    }
};

namespace {

// The strip's last pixels fade into the row's background: a gradient laid over the end of the strip.
class FadeOverlay : public QWidget {
public:
    // Clicks pass through to the chip that lies under the fade.
    explicit FadeOverlay(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor background = parentWidget()->palette().color(QPalette::Window);
        QColor clear = background;
        // The same colour at zero alpha, so only the opacity changes along the gradient.
        clear.setAlpha(0);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(1, background);
        p.fillRect(rect(), gradient);
    }
};

} // namespace

ActiveTagFilters::ActiveTagFilters(AppState* state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("activeTagFilters"));
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    m_strip = new QScrollArea;
    m_strip->setObjectName(QStringLiteral("activeFilterStrip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content fills the viewport while the chips need less room; when they need more, it keeps
    // its minimum width and can be scrolled.
    m_strip->setWidgetResizable(true);
    m_strip->viewport()->setAutoFillBackground(false);
    m_chipsContent = new QWidget;
    m_chipsLayout = new QHBoxLayout(m_chipsContent);
    m_chipsLayout->setContentsMargins(0, 0, 0, 0);
    m_chipsLayout->setSpacing(6);
    // This stretch stays last, because refresh() inserts chips at their tag's index before it; it
    // keeps them packed to the left.
    m_chipsLayout->addStretch(1);
    m_strip->setWidget(m_chipsContent);
    m_chipsContent->setAutoFillBackground(false);
    m_strip->viewport()->installEventFilter(this);
    row->addWidget(m_strip, 1);

    // A child of the strip, not of the scrolled content, so the fade stays in place while the
    // chips move beneath it.
    m_fade = new FadeOverlay(m_strip);
    m_fade->setObjectName(QStringLiteral("activeFilterFade"));

    auto* clear = new TagTextButton(Theme::accentInk());
    clear->setObjectName(QStringLiteral("clearActiveFilters"));
    clear->setFont(TextStyles::systemFont(11));
    connect(clear, &QAbstractButton::clicked, this, [this] {
        if (m_state != nullptr)
            m_state->clearTagFilter();
    });
    m_clear = clear;
    row->addWidget(m_clear);

    if (state != nullptr) {
        connect(state, &AppState::changed, this, [this](AppState::Aspects aspects) {
            if (aspects & (AppState::Aspect::data | AppState::Aspect::selection | AppState::Aspect::filters))
                refresh();
        });
    }
    connect(&L10n::notifier(), &LanguageNotifier::languageChanged, this, &ActiveTagFilters::refresh);
    // The signals report only later changes, so the first chips and the button's label come from
    // this call.
    refresh();
}

QSize ActiveTagFilters::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), rowHeight);
}

QSize ActiveTagFilters::minimumSizeHint() const
{
    // Room for the button, the row's spacing of 8 and the fade; the strip may shrink to the fade's
    // width.
    return QSize(m_clear->sizeHint().width() + 8 + fadeWidth, rowHeight);
}

void ActiveTagFilters::refresh()
{
    // Set before the null check, so the label follows the language even without a state.
    m_clear->setText(L10n::tr(QStringLiteral("Clear")));
    if (m_state == nullptr)
        return;
    const veltrum::TagFilter filter = m_state->activeTagFilter();
    const QList<veltrum::Tag> tags = TagFilterSummary::activeTags(m_state->sortedTags(), filter);
    QHash<veltrum::Uuid, ActiveFilterChip*> kept;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const veltrum::Tag& tag = tags[i];
        // take() removes each reused chip from m_chips, so what is left after the loop are the
        // chips whose tags are no longer in the filter.
        ActiveFilterChip* chip = m_chips.take(tag.id);
        if (chip == nullptr) {
            chip = new ActiveFilterChip;
            chip->setObjectName(QStringLiteral("activeFilter-") + tag.id.upper());
            // The click comes after this function has returned and `tags` is gone, so the handler
            // keeps its own copy of the id.
            const veltrum::Uuid tagID = tag.id;
            connect(chip, &QAbstractButton::clicked, this, [this, tagID] {
                if (m_state != nullptr)
                    m_state->clearTagFilter(tagID);
            });
        }
        chip->display(TagFilterSummary::chipText(tag, filter));
        // Places before i are already right. If A, B, C were shown and the filter is now A, C,
        // then C is found at 2 and moves to 1, pushing B behind it. A new chip has index -1 and is
        // inserted the same way.
        if (m_chipsLayout->indexOf(chip) != i) {
            m_chipsLayout->removeWidget(chip);
            m_chipsLayout->insertWidget(int(i), chip);
        }
        chip->show();
        kept.insert(tag.id, chip);
    }
    // A chip whose tag left the filter may be the one being clicked.
    for (ActiveFilterChip* gone : std::as_const(m_chips)) {
        m_chipsLayout->removeWidget(gone);
        // Deletion waits for the event loop, so the chip is hidden now to vanish at once.
        gone->hide();
        gone->deleteLater();
    }
    m_chips = kept;
}

bool ActiveTagFilters::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_strip->viewport()) {
        if (event->type() == QEvent::Resize) {
            const QSize size = m_strip->viewport()->size();
            // The strip has no frame and no scroll bars, so the viewport's size serves directly as
            // coordinates in the strip. The fade must be raised above the viewport, which is its
            // sibling.
            m_fade->setGeometry(size.width() - fadeWidth, 0, fadeWidth, size.height());
            m_fade->raise();
        } else if (event->type() == QEvent::Wheel) {
            // There is only one way to go: a vertical wheel scrolls sideways.
            auto* wheel = static_cast<QWheelEvent*>(event);
            QScrollBar* bar = m_strip->horizontalScrollBar();
            const QPoint pixels = wheel->pixelDelta();
            const QPoint angle = wheel->angleDelta();
            int delta = 0;
            // Pixel deltas are used as they are; otherwise the angle is converted, 120 being one
            // wheel notch. With 3 scroll lines and a single step of 20, a notch of -120 gives -60
            // and moves the strip 60 pixels on. The axis with the larger movement counts, the
            // vertical one on a tie.
            if (!pixels.isNull())
                delta = std::abs(pixels.y()) >= std::abs(pixels.x()) ? pixels.y() : pixels.x();
            else
                delta = int(std::lround((std::abs(angle.y()) >= std::abs(angle.x()) ? angle.y() : angle.x()) / 120.0 *
                                        QApplication::wheelScrollLines() * bar->singleStep()));
            // The bar limits the value to its range, so a delta past either end just stops there.
            // The event counts as handled even then, and the scroll area does not process it
            // again.
            bar->setValue(bar->value() - delta);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pelmora
