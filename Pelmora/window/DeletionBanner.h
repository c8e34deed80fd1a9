#pragma once

#include "support/Async.h"
#include "support/Uuid.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace pelmora {

class DeletionNotices;
class ElidedText;
class StyledButton;

// The floating card that follows a deletion: a check mark, the state's notice (plain text, at most two
// lines, cut in the middle) and Undo. It shows the state's deletion notice and keeps nothing of its own, and
// has the state dismiss the notice after the display time, counted afresh for each new notice. Notices come and go with
// a short slide from the top and a fade, painted from a picture of the card; with reduced motion, at once. The banner
// takes the width its owner gives it and keeps a margin around the card for its shadow.
class DeletionBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds standardDisplayDuration{8000};
    static constexpr int transitionMs = 180;
    // While Undo is held down when the display time runs out, how often the banner looks again.
    static constexpr std::chrono::milliseconds pressedRecheck{200};
    // Room for the card's shadow (12 px of blur, 4 px down).
    static constexpr QMargins shadowMargins{12, 8, 12, 16};

    DeletionBanner(DeletionNotices* notices, std::chrono::milliseconds displayDuration,
                   std::shared_ptr<veltrum::TimerSource> timers = veltrum::TimerSource::system(),
                   QWidget* parent = nullptr);
    ~DeletionBanner() override;

    QWidget* card() const { return m_card; }
    ElidedText* message() const { return m_message; }
    StyledButton* undoButton() const { return m_undo; }
    // The notice on the card, if any.
    std::optional<veltrum::Uuid> shownID() const { return m_shownID; }
    // A card is coming or going.
    bool isAnimating() const;
    // While set, the banner stays hidden whatever the notice, so that nothing unseen takes clicks; the
    // notice and its display time go on meanwhile, and the card shows again when it is cleared.
    void setSuppressed(bool suppressed);
    bool isSuppressed() const { return m_suppressed; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Picture {
        QPixmap image;
        bool entering;
    };

    void follow(bool animated);
    // After the display time, or `after`.
    void startTimer(const veltrum::Uuid& id, std::optional<std::chrono::milliseconds> after = std::nullopt);
    void stopTimer();
    void refreshUndo();
    void finishTransition();
    QPixmap pictureOfCard();
    void paintCard(QPainter& painter, const QPixmap* picture, QPointF offset, qreal opacity);
    const QImage& shadow();

    QPointer<DeletionNotices> m_notices;
    std::chrono::milliseconds m_displayDuration;
    std::shared_ptr<veltrum::TimerSource> m_timers;
    std::optional<veltrum::TimerSource::TimerId> m_timer;
    std::optional<veltrum::Uuid> m_shownID;

    QWidget* m_card = nullptr;
    ElidedText* m_message = nullptr;
    StyledButton* m_undo = nullptr;

    QVariantAnimation* m_animation = nullptr;
    QList<Picture> m_pictures;
    qreal m_progress = 1;
    bool m_suppressed = false;
    QImage m_shadow;
    QSize m_shadowFor;
};

} // namespace pelmora
