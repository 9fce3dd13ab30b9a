// The preview's keys, focus and tooltips on a real X display: offscreen they behave
// differently, so the test starts its own Xvfb and runs itself there (skipping, with the
// reason, when no Xvfb can start).

#include "ReportsTest.h"

#include "reports/PageView.h"
#include "reports/ReportPreview.h"

#include <QApplication>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

std::unique_ptr<zds::Table> rows(int n)
{
    std::vector<QStringList> r;
    for (int i = 0; i < n; ++i)
        r.push_back({QStringLiteral("L%1").arg(i + 1, 5, 10, QLatin1Char('0'))});
    return reptest::table("cdsLista", {"CODIGO"}, r);
}

// Starts Xvfb on a display it picks; answers the display number, -1 when it cannot.
int startXvfb(QProcess& xvfb)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return -1;
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(5000))
        return -1;
    QByteArray out;
    for (int i = 0; i < 100 && !out.contains('\n'); ++i) {
        xvfb.waitForReadyRead(100);
        out += xvfb.readAllStandardOutput();
        if (xvfb.state() != QProcess::Running)
            return -1;
    }
    bool ok = false;
    const int display = out.trimmed().toInt(&ok);
    return ok ? display : -1;
}

void checkKeysOnThisDisplay()
{
    const auto t = rows(2000);
    const zrep::Report report(reptest::layout(QStringLiteral("<report title=\"Lista\"><table source=\"dts\">"
                                                             "<column field=\"CODIGO\"/></table></report>")),
                              reptest::context({{"dts", t.get()}}));
    zrep::ReportPreview preview(report);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    preview.activateWindow();   // no window manager on the display to do it
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
    zrep::PageView* view = preview.pages();
    EXPECT_TRUE(view->hasFocus());   // the pages take the keys from the start
    const int pages = report.pageCount();

    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página %1 de %1").arg(pages));
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página 1 de %1").arg(pages));
    const int before = view->verticalScrollBar()->value();
    QTest::keyClick(view->viewport(), Qt::Key_PageDown);
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_GT(view->verticalScrollBar()->value(), before);

    for (const char* name : {"btnPrimeira", "btnAnterior", "btnProxima", "btnUltima", "btnImprimir", "btnSalvarPdf", "btnFechar"}) {
        auto* b = preview.findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_FALSE(b->toolTip().isEmpty()) << name;
    }
    QTest::keyClick(&preview, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible());
}

TEST(ReportPreviewKeys, OnARealDisplay)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        checkKeysOnThisDisplay();
        return;
    }
    QProcess xvfb;
    const int display = startXvfb(xvfb);
    if (display < 0)
        GTEST_SKIP() << "Xvfb could not start here; the preview's keys were not checked on a display";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ReportPreviewKeys.OnARealDisplay")});
    const bool finished = child.waitForFinished(60000);
    const QString out = QString::fromUtf8(child.readAll());
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    ASSERT_TRUE(finished) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

} // namespace
