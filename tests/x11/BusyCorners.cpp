/*
 * Shows the busy window over a plain owner and compares the four corner pixels of a screen grab
 * with the palette's Mid colour, so the check covers what reached the screen.
 */
#include "BusyCorners.h"

#include "kit/Busy.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

void expectBusyCornersDrawn()
{
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, 5000));
    kit::ActiveShowAvi(&owner, 6, QStringLiteral("Recebendo cupons do servidor..."));
    QWidget* w = kit::busyWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 5000));
    // Exposed does not yet mean painted on screen, so the grab waits a little longer.
    QTest::qWait(200);
    // Window id 0 grabs from the whole screen, hence global coordinates.
    const QRect g(w->mapToGlobal(QPoint(0, 0)), w->size());
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
    ASSERT_FALSE(shot.isNull());
    const QColor frame = w->palette().color(QPalette::Mid);
    // Last pixels sit at size minus one: a width of 300 ends at x 299.
    for (const QPoint& c : {QPoint(0, 0), QPoint(shot.width() - 1, 0), QPoint(0, shot.height() - 1),
                            QPoint(shot.width() - 1, shot.height() - 1)}) {
        const QColor px = shot.pixelColor(c);
        EXPECT_NE(px, QColor(Qt::black)) << c.x() << "," << c.y();
        EXPECT_EQ(px.rgb(), frame.rgb()) << c.x() << "," << c.y();
    }
    kit::DeactiveShowAvi();
}
