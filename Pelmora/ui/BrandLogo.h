#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

namespace pelmora {

// The product mark: "BrandMark.png" of the application's resources, or an amber check mark when that
// image cannot be loaded. It is painted by the view that shows it (the sidebar's header, the launch cover)
// rather than being a widget of its own, so that it never appears in the accessibility tree.
class BrandLogo {
public:
    static constexpr char fileName[] = "BrandMark.png";
    // The fallback check's colour (sRGB 1.0, 176/255, 0) and inset (size x 5/28 on every side).
    static constexpr QRgb fallbackColor = 0xFFFFB000;
    static constexpr qreal fallbackInsetRatio = 5.0 / 28.0;

    BrandLogo(std::optional<QImage> image, qreal size) : m_image(std::move(image)), m_size(size) {}

    const std::optional<QImage>& image() const { return m_image; }
    qreal size() const { return m_size; }

    // Draws the mark into the square of side size() centred on `centre`: the image in its own
    // colours, fitted without distortion, or the fallback check.
    void paint(QPainter& painter, const QPointF& centre) const;
    // Where the drawing lands inside the square at `topLeft`: the fitted image, or the inset check.
    QRectF drawnRect(const QPointF& topLeft) const;

    // "BrandMark.png" in `folder`, or nothing when it is missing or not a readable image.
    static std::optional<QImage> loadImage(const QString& folder);
    // loadImage of the application's resources, read once on first use and kept for the process (also
    // when absent).
    static const std::optional<QImage>& sharedImage();

private:
    std::optional<QImage> m_image;
    qreal m_size;
};

} // namespace pelmora
