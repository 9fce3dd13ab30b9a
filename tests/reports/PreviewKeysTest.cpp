// The preview's keys, focus and tooltips on a real X display (the test kit's private Xvfb):
// offscreen, keys go straight to a widget and there is no window-system focus.

#include "ReportsTest.h"

#include "XvfbDisplay.h"

#include "reports/PageView.h"
#include "reports/ReportPreview.h"

#include <QApplication>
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

// Through the window system: the X server gives the key to the focus widget.
void typeKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(window->windowHandle(), key, mods);
    QApplication::processEvents();
}

TEST(ReportPreviewKeys, NavigationKeysFocusAndTooltips)
{
    ZEL_REQUIRE_X11();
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
    EXPECT_EQ(QApplication::focusWidget(), view);   // the pages take the keys from the start
    const int pages = report.pageCount();

    typeKey(&preview, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página %1 de %1").arg(pages));
    typeKey(&preview, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(preview.pageText(), QStringLiteral("Página 1 de %1").arg(pages));
    const int before = view->verticalScrollBar()->value();
    typeKey(&preview, Qt::Key_PageDown);
    EXPECT_GT(view->verticalScrollBar()->value(), before);

    for (const char* name : {"btnPrimeira", "btnAnterior", "btnProxima", "btnUltima", "btnImprimir", "btnSalvarPdf", "btnFechar"}) {
        auto* b = preview.findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_FALSE(b->toolTip().isEmpty()) << name;
    }
    typeKey(&preview, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible());
}

} // namespace
