/*
 * Paints small icons in code and makes greyed copies of pixmaps for disabled buttons. A paint
 * function works on a 16-unit square, and drawnIcon runs it once per size in kSizes, so lines are
 * redrawn at each size instead of stretched. Each result goes through disabledPixmap and both
 * forms are stored in the QIcon. withDisabledLook does the same for an existing icon, starting
 * from its own pixmaps.
 */
#include "kit/Icons.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <functional>

namespace kit {

namespace {

constexpr int kSizes[] = {16, 20, 24, 32};

QPixmap drawn(int size, const std::function<void(QPainter&, qreal)>& paint)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The factor turns 16-unit coordinates into pixels: 1.0 at 16, 1.5 at 24, 2.0 at 32.
    paint(p, size / 16.0);
    p.end();
    return QPixmap::fromImage(img);
}

QIcon drawnIcon(const std::function<void(QPainter&, qreal)>& paint)
{
    QIcon icon;
    for (int s : kSizes) {
        const QPixmap normal = drawn(s, paint);
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(disabledPixmap(normal), QIcon::Disabled);
    }
    return icon;
}

} // namespace

QPixmap disabledPixmap(const QPixmap& normal)
{
    // Plain ARGB32, not premultiplied: grey and alpha are changed separately below. Black at alpha
    // 255 becomes grey 110 at alpha 102; white stays 255.
    QImage img = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x];
            // Grey, lifted towards white (black lines become mid grey), at 40% of its opacity.
            const int g = 110 + qGray(c) * 145 / 255;
            line[x] = qRgba(g, g, g, qAlpha(c) * 2 / 5);
        }
    }
    QPixmap out = QPixmap::fromImage(img);
    // Keeps the copy at the same logical size as the pixmap it was made from.
    out.setDevicePixelRatio(normal.devicePixelRatio());
    return out;
}

QIcon withDisabledLook(const QIcon& icon)
{
    if (icon.isNull())
        return icon;
    QIcon out;
    for (int s : kSizes) {
        const QPixmap normal = icon.pixmap(QSize(s, s), 1.0, QIcon::Normal, QIcon::Off);
        if (normal.isNull())
            continue;
        out.addPixmap(normal, QIcon::Normal);
        out.addPixmap(disabledPixmap(normal), QIcon::Disabled);
    }
    // If no size gave a pixmap, the icon comes back unchanged instead of empty.
    return out.isNull() ? icon : out;
}

QIcon helpIcon()
{
    return drawnIcon([](QPainter& p, qreal k) {
        p.scale(k, k);
        p.setPen(QPen(QColor(20, 70, 150), 1));
        p.setBrush(QColor(45, 115, 210));
        // A 1-unit pen centred on the half coordinate covers exactly 0 to 16, so the rim isn't
        // clipped.
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        QFont f(QStringLiteral("Sans"));
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 16, 16.5), Qt::AlignCenter, QStringLiteral("?"));
    });
}

QIcon calendarIcon()
{
    return drawnIcon([](QPainter& p, qreal k) {
        p.scale(k, k);
        // page
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 12));
        // header band
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 40, 40));
        p.drawRect(QRectF(2, 3, 12, 3));
        // rings
        p.setPen(QPen(QColor(60, 60, 60), 1.2));
        p.drawLine(QPointF(5, 1), QPointF(5, 4));
        p.drawLine(QPointF(11, 1), QPointF(11, 4));
        // days
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(80, 80, 80));
        // The last mark ends at 12.85 across and 13.3 down, inside the page's border at 14.5.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                p.drawRect(QRectF(3 + col * 2.75, 7.5 + row * 2.2, 1.6, 1.4));
    });
}

} // namespace kit
