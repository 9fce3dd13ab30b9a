#pragma once
// The tooltip the window system shows when the mouse comes to rest at a point of a widget
// (the pointer moved by the X server, the usual wait), "" when none comes.

#include <QPoint>
#include <QString>
#include <QTest>
#include <QToolTip>
#include <QWidget>

namespace x11test {

inline QString tooltipWhereTheMouseRests(QWidget* w, QPoint at)
{
    QToolTip::hideText();
    (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);   // checked by what follows
    QTest::mouseMove(w, at - QPoint(3, 0));
    QTest::mouseMove(w, at);
    (void)QTest::qWaitFor([] { return QToolTip::isVisible(); }, 3000);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}   // namespace x11test
