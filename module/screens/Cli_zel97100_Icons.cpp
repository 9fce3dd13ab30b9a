/*
 * Paints small toolbar icons with QPainter when asked, so no image files are needed. Each public
 * function hands a lambda to one shared helper, which owns the canvas and turns the result into a
 * QIcon; several lambdas lay down the same paper slip first and put their symbol over it. Nothing
 * is cached, so every call paints a new icon. QPixmap is involved, so the Qt GUI application
 * object must exist before the first call.
 */
#include "screens/Cli_zel97100_Icons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace Cli_zel97100::icons {

namespace {

QIcon draw(const std::function<void(QPainter&)>& paint)
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill the unpainted area would show
    // garbage.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    // The painter must let go of the image before it is converted, as painting has to be finished
    // by then.
    p.end();
    return QIcon(QPixmap::fromImage(img));
}

// Leaves its own pen and white brush set on the painter, so callers choose theirs afterwards.
// Half-pixel coordinates put a one-pixel pen on pixel centres, which keeps straight edges sharp
// under antialiasing.
void receipt(QPainter& p)
{
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    QPainterPath path;
    path.moveTo(2.5, 1.5);
    path.lineTo(11.5, 1.5);
    path.lineTo(11.5, 14.5);
    path.lineTo(10, 13.5);
    path.lineTo(8.5, 14.5);
    path.lineTo(7, 13.5);
    path.lineTo(5.5, 14.5);
    path.lineTo(4, 13.5);
    path.lineTo(2.5, 14.5);
    path.closeSubpath();
    p.drawPath(path);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    // Four text lines, at y 4.5, 6.5, 8.5 and 10.5, end above the zigzag edge, which starts at
    // 13.5.
    for (int y = 4; y <= 10; y += 2)
        p.drawLine(QPointF(4.5, y + 0.5), QPointF(9.5, y + 0.5));
}

} // namespace

QIcon filtro()
{
    return draw([](QPainter& p) {
        QPainterPath funnel;
        funnel.moveTo(1.5, 2.5);
        funnel.lineTo(14.5, 2.5);
        funnel.lineTo(9.5, 8.5);
        funnel.lineTo(9.5, 14.5);
        funnel.lineTo(6.5, 12.5);
        funnel.lineTo(6.5, 8.5);
        funnel.closeSubpath();
        p.setPen(QPen(QColor(30, 60, 120), 1));
        p.setBrush(QColor(70, 130, 210));
        p.drawPath(funnel);
    });
}

QIcon aprovar()
{
    return draw([](QPainter& p) {
        receipt(p);
        p.setPen(QPen(QColor(0, 140, 0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(6, 9.5), QPointF(9, 12.5), QPointF(14.5, 5)}));
    });
}

QIcon cancelar()
{
    return draw([](QPainter& p) {
        receipt(p);
        p.setPen(QPen(QColor(210, 0, 0), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 7), QPointF(14, 13));
        p.drawLine(QPointF(14, 7), QPointF(8, 13));
    });
}

QIcon contabilizar()
{
    return draw([](QPainter& p) {
        p.setPen(QPen(QColor(90, 60, 20), 1));
        p.setBrush(QColor(200, 160, 90));
        p.drawRect(QRectF(2.5, 1.5, 11, 13));
        p.setPen(QPen(QColor(255, 255, 255), 1));
        for (int y = 4; y <= 12; y += 3)
            p.drawLine(QPointF(4.5, y + 0.5), QPointF(11.5, y + 0.5));
    });
}

QIcon conferencia()
{
    return draw([](QPainter& p) {
        receipt(p);
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        // Alpha 200 lets the slip's lines show faintly through the lens.
        p.setBrush(QColor(200, 230, 255, 200));
        p.drawEllipse(QRectF(6.5, 5.5, 6, 6));
        p.setPen(QPen(QColor(40, 40, 40), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 11), QPointF(14.5, 13.5));
    });
}

QIcon preValidacao()
{
    return draw([](QPainter& p) {
        receipt(p);
        QPainterPath tri;
        tri.moveTo(11, 6);
        tri.lineTo(15.5, 14.5);
        tri.lineTo(6.5, 14.5);
        tri.closeSubpath();
        p.setPen(QPen(QColor(120, 90, 0), 1));
        p.setBrush(QColor(250, 200, 0));
        p.drawPath(tri);
        p.setPen(QPen(Qt::black, 1.4));
        p.drawLine(QPointF(11, 9), QPointF(11, 11.8));
        p.drawPoint(QPointF(11, 13.3));
    });
}

QIcon mapaMes()
{
    return draw([](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 14, 12));
        p.fillRect(QRectF(2, 3, 13, 3), QColor(90, 90, 90));
        const QColor days[] = {QColor(0x3c, 0xa5, 0x5c), QColor(0x3c, 0xa5, 0x5c), QColor(0xf2, 0xb1, 0x34),
                               QColor(0xd9, 0x3a, 0x32), QColor(0x4a, 0x90, 0xd9), QColor(0x3c, 0xa5, 0x5c)};
        // Three columns by two rows; i / 3 is an integer division, so i = 4 gives column 1, row 1
        // and a cell at (7, 11).
        for (int i = 0; i < 6; ++i)
            p.fillRect(QRectF(3 + (i % 3) * 4, 7.5 + (i / 3) * 3.5, 3, 2.5), days[i]);
    });
}

} // namespace Cli_zel97100::icons
