#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

namespace pelmora {

class LaunchPresentation;

// The launch cover over the main window's content: an opaque backdrop in the window colour with the
// product mark in its middle. While docking, the mark moves to where the anchor says the sidebar's mark is
// (read again on every frame, so a resize during the glide is followed) and the backdrop fades. Without an
// anchor there is no mark and the backdrop only fades. It takes every click and keeps the keyboard, so
// nothing reaches the content under it.
class LaunchCover : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal logoSize = 112;
    // The sidebar's mark in the coordinates of the cover's window; none when there is no sidebar.
    using Anchor = std::function<std::optional<QRectF>()>;

    LaunchCover(LaunchPresentation* presentation, Anchor anchor, QWidget* parent = nullptr);

    // Where the moving mark is drawn now (in the cover's coordinates), or none when no mark is shown.
    std::optional<QRectF> logoRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::optional<QRectF> anchorInCover() const;

    QPointer<LaunchPresentation> m_presentation;
    Anchor m_anchor;
};

} // namespace pelmora
