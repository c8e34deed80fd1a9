/*
 * Keeps a floating card in step with the current deletion notice. The noticeChanged signal leads
 * to follow, which compares ids, restarts the timer and either switches the card at once or slides
 * pictures of it. During a slide the live card is hidden and paintEvent draws m_pictures at
 * m_progress; finishTransition then brings the live card back. When the timer runs out it asks
 * DeletionNotices to dismiss the notice, and the banner changes once the signal comes round again.
 */
#include "window/DeletionBanner.h"

#include "platform/L10n.h"
#include "ui/Icons.h"
#include "ui/Motion.h"
#include "ui/TextStyle.h"
#include "ui/Theme.h"
#include "ui/ThemeButtonFocus.h"
#include "ui/AccentButtonStyle.h"
#include "window/DeletionNotices.h"
#include "ui/ElidedText.h"
#include "ui/StyledButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace pelmora {

namespace {

constexpr int checkSize = 16;
constexpr int cardInset = 12;
constexpr qreal cardRadius = 12;
// The banner's margins follow from these two: 12 px at the sides, 12 - 4 = 8 above and 12 + 4 = 16
// below. Change them together, or the shadow is clipped.
constexpr int shadowBlur = 12;
constexpr int shadowOffset = 4;
constexpr qreal shadowOpacity = 0.12;

// The card itself: panel background, border and check mark are painted, so that accessibility finds only
// the message and the button inside it.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cardRadius, cardRadius);
        painter.fillPath(shape, Theme::panel().resolve(this));
        painter.setPen(QPen(Theme::border().resolve(this), 1));
        // Half a pixel in, a 1 px pen covers whole pixels along the edge; the radius shrinks by
        // the same amount to stay concentric with the fill.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius - 0.5, cardRadius - 0.5);
        const QPoint at(cardInset, (height() - checkSize) / 2);
        painter.drawImage(at, Icons::image(QStringLiteral("checkmark.circle.fill"), checkSize,
                                           Theme::accentInk().resolve(this), devicePixelRatioF()));
    }
};

// Three box blurs in a row come close to a Gaussian blur; applied to the alpha of a premultiplied image.
void blurAlpha(QImage& image, int radius)
{
    const int width = image.width();
    const int height = image.height();
    QList<int> line;
    auto pass = [&](bool horizontal) {
        const int length = horizontal ? width : height;
        const int lines = horizontal ? height : width;
        line.resize(length);
        for (int l = 0; l < lines; ++l) {
            // Addresses pixel i of the current row or column, so one loop serves both directions.
            auto pixel = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
            };
            // The line is copied first because the loop below overwrites pixels whose old alpha
            // the sum still needs.
            for (int i = 0; i < length; ++i)
                line[i] = qAlpha(pixel(i));
            // Starts with the window around pixel 0; positions outside the image count as
            // transparent.
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < length) ? line[i] : 0;
            for (int i = 0; i < length; ++i) {
                // With radius 4 the window is 9 wide, so a lone alpha of 255 becomes 28 in each
                // pixel it reaches. Black keeps the premultiplied format valid at any alpha.
                const int alpha = sum / (2 * radius + 1);
                pixel(i) = qRgba(0, 0, 0, alpha);
                // Slides the window without summing it again: going from pixel 10 to 11 at radius
                // 4 drops pixel 6 and adds pixel 15.
                const int leaving = i - radius;
                const int coming = i + radius + 1;
                sum += (coming < length ? line[coming] : 0) - (leaving >= 0 ? line[leaving] : 0);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
}

} // namespace

DeletionBanner::DeletionBanner(DeletionNotices* notices, std::chrono::milliseconds displayDuration,
                               std::shared_ptr<veltrum::TimerSource> timers, QWidget* parent)
    : QWidget(parent), m_notices(notices), m_displayDuration(displayDuration), m_timers(std::move(timers))
{
    setObjectName(QStringLiteral("deletionBanner"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(shadowMargins);

    m_card = new Card(this);
    m_card->setObjectName(QStringLiteral("deletionNotice"));
    // The card's place stays while a picture of it moves in or out.
    QSizePolicy policy = m_card->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_card->setSizePolicy(policy);
    outer->addWidget(m_card);

    auto* row = new QHBoxLayout(m_card);
    row->setContentsMargins(cardInset, cardInset, cardInset, cardInset);
    row->setSpacing(12);
    // Keeps 16 + 12 = 28 px free ahead of the message for the check mark, which Card paints and
    // the layout knows nothing about.
    row->addSpacing(checkSize + row->spacing());
    m_message = new ElidedText(m_card);
    m_message->setObjectName(QStringLiteral("deletionMessage"));
    m_message->setFont(TextStyles::systemFont(13));
    m_message->setMaximumLines(2);
    m_message->setElideMode(Qt::ElideMiddle);
    Theme::setColor(m_message, QPalette::WindowText, Theme::ink());
    row->addWidget(m_message, 1);
    m_undo = new StyledButton(AccentButtonStyle::shared(), m_card);
    m_undo->setObjectName(QStringLiteral("undoDeletion"));
    L10n::setStaticText(m_undo, QStringLiteral("Undo"));
    themeButtonFocus(m_undo, AccentButtonStyle::cornerRadius);
    row->addWidget(m_undo, 0, Qt::AlignVCenter);

    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(Motion::easeInOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &DeletionBanner::finishTransition);

    // Passes the id of the notice on the card, so a click acts on what the user sees.
    connect(m_undo, &QAbstractButton::clicked, this, [this] {
        if (m_notices != nullptr && m_shownID)
            m_notices->undo(*m_shownID);
    });
    if (notices != nullptr) {
        connect(notices, &DeletionNotices::noticeChanged, this, [this] { follow(true); });
        connect(notices, &DeletionNotices::canEditChanged, this, &DeletionBanner::refreshUndo);
    }
    // Nothing shows until there is a notice; one already there when the banner is made shows at once, for a
    // full display time.
    m_card->hide();
    hide();
    follow(false);
}

DeletionBanner::~DeletionBanner()
{
    // The timer source is shared and may outlive the banner, so a pending timer is cancelled here.
    stopTimer();
}

bool DeletionBanner::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void DeletionBanner::setSuppressed(bool suppressed)
{
    if (suppressed == m_suppressed)
        return;
    m_suppressed = suppressed;
    // Settles a slide that is under way: its pictures go and the live card, hidden during the
    // slide, returns if there is a notice. The timer is left running.
    Motion::finishNow(m_animation);
    m_pictures.clear();
    m_progress = 1;
    m_card->setVisible(m_shownID.has_value());
    setVisible(!m_suppressed && m_shownID.has_value());
    update();
}

void DeletionBanner::refreshUndo()
{
    m_undo->setEnabled(m_notices != nullptr && m_notices->canEdit());
}

void DeletionBanner::startTimer(const veltrum::Uuid& id, std::optional<std::chrono::milliseconds> after)
{
    // The callback can check this pointer even if the banner has been destroyed by the time it
    // runs.
    const QPointer<DeletionBanner> self(this);
    m_timer = m_timers->start(after.value_or(m_displayDuration).count(), [self, id] {
        if (self == nullptr)
            return;
        // This timer has fired, so its id is dropped before a new one may be stored.
        self->m_timer.reset();
        // Undo held down as the time runs out: the card stays for the release, which is the click.
        if (self->m_undo->isDown()) {
            // With a display time of 8000 ms and Undo held from 7900 to 8500, the checks fall at
            // about 8000, 8200, 8400 and 8600.
            self->startTimer(id, pressedRecheck);
            return;
        }
        // The notice may have changed since; the state dismisses only the one with this id.
        if (self->m_notices != nullptr)
            self->m_notices->dismiss(id);
    });
}

void DeletionBanner::stopTimer()
{
    if (m_timer)
        m_timers->stop(*m_timer);
    m_timer.reset();
}

void DeletionBanner::follow(bool animated)
{
    refreshUndo();
    const std::optional<DeletionNotice> notice =
        m_notices != nullptr ? m_notices->notice() : std::optional<DeletionNotice>();
    const std::optional<veltrum::Uuid> id = notice ? std::optional<veltrum::Uuid>(notice->id) : std::nullopt;
    // The same notice announced again keeps its running timer. Undo was refreshed above, so it is
    // up to date even on this path.
    if (id == m_shownID)
        return;

    // A new notice gets a display time of its own; a card that goes takes its timer along.
    stopTimer();
    // Started even while suppressed, so a hidden notice still runs out.
    if (id)
        startTimer(*id);

    Motion::finishNow(m_animation);
    // Only a banner in a window on screen moves; its own visibility follows the notice.
    const bool moving =
        animated && !m_suppressed && !Motion::shared().isInstant() && window() != this && window()->isVisible();
    m_pictures.clear();
    // The outgoing picture has to be taken before setText below, or it would show the new message.
    if (moving && m_shownID)
        m_pictures.append({pictureOfCard(), false});

    m_shownID = id;
    if (notice)
        m_message->setText(notice->message);

    if (!moving) {
        m_card->setVisible(notice.has_value());
        setVisible(!m_suppressed && notice.has_value());
        update();
        return;
    }
    show();
    // When one notice replaces another, both pictures are in the list: the old one leaves as the
    // new one enters.
    if (notice)
        m_pictures.append({pictureOfCard(), true});
    // The live card stays hidden (its place kept) while its pictures move.
    m_card->hide();
    m_progress = 0;
    Motion::shared().start(m_animation, transitionMs);
}

void DeletionBanner::finishTransition()
{
    m_pictures.clear();
    m_progress = 1;
    m_card->setVisible(m_shownID.has_value());
    // The banner itself stays visible through an outgoing slide, since it paints the pictures, and
    // hides only now.
    if (!m_shownID || m_suppressed)
        hide();
    update();
}

QPixmap DeletionBanner::pictureOfCard()
{
    // The card is shown and the layout run at once, so the picture has the size the new text
    // needs. Callers must set the card's visibility again afterwards.
    m_card->show();
    if (layout() != nullptr)
        layout()->activate();
    return m_card->grab();
}

const QImage& DeletionBanner::shadow()
{
    const QSize cardSize = m_card->size();
    // The blur is costly and depends on the card's size alone, so it is redone when that size
    // changes and not on each animation frame.
    if (m_shadowFor == cardSize && !m_shadow.isNull())
        return m_shadow;
    m_shadowFor = cardSize;
    // The border of 12 px on each side holds the blur: a 300 by 50 card gets a 324 by 74 image.
    m_shadow = QImage(cardSize + QSize(2 * shadowBlur, 2 * shadowBlur), QImage::Format_ARGB32_Premultiplied);
    m_shadow.fill(Qt::transparent);
    {
        QPainter painter(&m_shadow);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(shadowBlur, shadowBlur), QSizeF(cardSize)), cardRadius, cardRadius);
        painter.fillPath(shape, Qt::black);
    }
    // Radius 12 / 3 = 4, applied in three rounds, spreads 12 px in all, just as far as the border
    // reaches.
    blurAlpha(m_shadow, shadowBlur / 3);
    return m_shadow;
}

void DeletionBanner::paintCard(QPainter& painter, const QPixmap* picture, QPointF offset, qreal opacity)
{
    const QPointF cardAt = QPointF(m_card->pos()) + offset;
    // The shadow image is solid black at its core; its faintness comes from here, so a half-faded
    // card has a shadow at 0.5 * 0.12 = 0.06.
    painter.setOpacity(opacity * shadowOpacity);
    painter.drawImage(cardAt + QPointF(-shadowBlur, -shadowBlur + shadowOffset), shadow());
    // Without a picture just the shadow is drawn, as the live card is a child widget and paints
    // itself on top.
    if (picture != nullptr) {
        painter.setOpacity(opacity);
        painter.drawPixmap(cardAt, *picture);
    }
}

void DeletionBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_pictures.isEmpty()) {
        if (m_card->isVisible())
            paintCard(painter, nullptr, QPointF(), 1);
        return;
    }
    // Moving in from the top edge (and out to it): the card travels its own bottom's distance.
    const qreal travel = m_card->geometry().bottom() + 1;
    for (const Picture& picture : m_pictures) {
        // At progress 0.25 and a travel of 58, the entering card is 43.5 px up at opacity 0.25 and
        // the leaving one 14.5 px up at 0.75.
        const qreal shown = picture.entering ? m_progress : 1 - m_progress;
        paintCard(painter, &picture.image, QPointF(0, -(1 - shown) * travel), shown);
    }
}

} // namespace pelmora
