// The busy indicator's look: every pixel of its window is painted opaque, so no corner shows
// the black of a translucent window where no compositor runs.
#include "kit/Busy.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

TEST(BusyLook, TheWindowIsOpaqueToItsCorners)
{
    kit::ActiveShowAvi(nullptr, 6, QStringLiteral("Recebendo cupons do servidor..."));
    QWidget* w = kit::busyWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->testAttribute(Qt::WA_TranslucentBackground));
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(img.isNull());
    const QColor face = w->palette().color(QPalette::Window);
    const QPoint corners[] = {{0, 0}, {img.width() - 1, 0}, {0, img.height() - 1}, {img.width() - 1, img.height() - 1},
                              {2, 2}, {img.width() - 3, 2}};
    for (const QPoint& c : corners) {
        const QColor px = img.pixelColor(c);
        EXPECT_EQ(px.alpha(), 255) << c.x() << "," << c.y();
        EXPECT_NE(px, QColor(Qt::black)) << c.x() << "," << c.y();
    }
    EXPECT_EQ(img.pixelColor(2, 2), face) << "the face reaches into the corner";
    kit::DeactiveShowAvi();
}
