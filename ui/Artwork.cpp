/*
 * Renders a built-in SVG resource into a transparent pixmap sized in device-independent pixels,
 * and builds the application icon from one such picture at seven square sizes.
 */
#include "Artwork.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace tarven {

QPixmap ArtworkPixmap(const QString& name, QSize size) {
    QSvgRenderer renderer(QStringLiteral(":/artwork/%1.svg").arg(name));
    if (!renderer.isValid())
        return QPixmap();
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // At a ratio of 2, a 32x32 request gets 64x64 device pixels, while the painter still draws
    // into the 32x32 logical box.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(ArtworkPixmap(QStringLiteral("app_icon"), QSize(side, side)));
    return icon;
}

}  // namespace tarven
