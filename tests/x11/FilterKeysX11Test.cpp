// The filter dialog's ECF edits on a real X server: typed characters are filtered, editing
// keys work (Delete carries the text 0x7F there) and each key is handled once.
#include "XvfbDisplay.h"

#include "../screens_filter/CountingFilterDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using filtertest::CountingFilterDialog;

namespace {
void key(QWindow* w, Qt::Key k, const QString& text = {})
{
    if (text.isEmpty())
        QTest::keyClick(w, k);
    else {
        QTest::sendKeyEvent(QTest::Press, w, k, text, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, k, text, Qt::NoModifier);
    }
    QApplication::processEvents();
}
} // namespace

TEST(X11FilterDialog, EcfEditsFilterTypedCharactersOnlyAndHandleEachKeyOnce)
{
    ZEL_REQUIRE_X11();
    QPointer<CountingFilterDialog> d = kit::createForm<CountingFilterDialog>(nullptr);
    d->show();
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d, 5000));
    auto* de = d->findChild<QLineEdit*>(QStringLiteral("EdtEcfDe"));
    ASSERT_NE(de, nullptr);
    de->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == de; }, 5000));
    QWindow* w = d->windowHandle();
    for (const char* c : {"1", "2", "x", " ", "3"})
        key(w, Qt::Key_unknown, QString::fromLatin1(c));
    EXPECT_EQ(de->text(), QStringLiteral("123"));
    key(w, Qt::Key_Home);
    key(w, Qt::Key_Delete, QString(QChar(0x7F)));   // as the X server sends it
    EXPECT_EQ(de->text(), QStringLiteral("23"));
    key(w, Qt::Key_End);
    key(w, Qt::Key_Backspace, QString(QChar(8)));
    EXPECT_EQ(de->text(), QStringLiteral("2"));
    EXPECT_EQ(d->keysDown, 9) << "five characters, Home, Delete, End, Backspace: once each";
    d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
