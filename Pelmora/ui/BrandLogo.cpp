/*
 * Loads an image from a folder and paints it, or a tinted check mark in its place, inside a square
 * around a given centre. drawnRect works out the target for both cases and paint draws into that
 * rectangle, so measuring and drawing agree.
 */
#include "ui/BrandLogo.h"

#include "platform/Resources.h"
#include "ui/Icons.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace pelmora {

namespace {

QRectF fitted(const QSizeF& content, const QRectF& square)
{
    // An empty image has no proportions to keep, so the whole square is the answer.
    if (content.isEmpty())
        return square;
    // A 200 x 100 image in a square of 28 becomes 28 x 14, which leaves 7 above and below once
    // centred.
    const QSizeF scaled = content.scaled(square.size(), Qt::KeepAspectRatio);
    return QRectF(square.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
}

} // namespace

QRectF BrandLogo::drawnRect(const QPointF& topLeft) const
{
    const QRectF square(topLeft, QSizeF(m_size, m_size));
    if (m_image)
        return fitted(m_image->deviceIndependentSize(), square);
    // At size 28 the inset is 5, leaving 18 x 18 for the check.
    const qreal inset = m_size * fallbackInsetRatio;
    return square.adjusted(inset, inset, -inset, -inset);
}

void BrandLogo::paint(QPainter& painter, const QPointF& centre) const
{
    if (m_size <= 0)
        return;
    const QRectF target = drawnRect(centre - QPointF(m_size / 2, m_size / 2));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_image) {
        painter.drawImage(target, *m_image);
    } else {
        // The symbol at the pixel density it will be shown at, so it stays sharp at every size.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // Rounded up and at least 1, so a fractional or tiny target never asks for an icon of size
        // 0.
        const int side = qMax(1, qCeil(target.width()));
        // A painter scaled by 2 on a device of ratio 1.5 asks for a density of 3.
        const QImage check = Icons::image(QStringLiteral("checkmark"), side, QColor::fromRgb(fallbackColor),
                                          ratio * painter.transform().m11());
        painter.drawImage(target, check);
    }
    painter.restore();
}

std::optional<QImage> BrandLogo::loadImage(const QString& folder)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(fileName));
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QImageReader reader(path);
    // The content decides, not the name: a file called .png that holds something else is no image.
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

const std::optional<QImage>& BrandLogo::sharedImage()
{
    static const std::optional<QImage> image = loadImage(Resources::root());
    return image;
}

} // namespace pelmora
