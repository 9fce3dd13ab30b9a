// Pictures of the approval screen at 1280 x 800 with loaded closings, for review: the closings
// grid and each detail grid (taxes, payment forms, sales, receipts), and the form view. They
// go to the build folder ($ZEL_ARTIFACTS_DIR, <build>/test-artifacts), never the sources.
#include "ScreenHarness.h"

#include "dataset/Table.h"
#include "kit/DBGrid.h"

#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace approvaltest;

namespace {

// ZEL_ARTIFACTS_DIR wins; otherwise the folder lies beside the binaries, or under the current
// directory when ZEL_BIN_DIR is unset too. With ZEL_BIN_DIR=/b/bin the result is
// /b/test-artifacts, because absolutePath() resolves the "..". The folder is created if needed.
QString artifactsDir()
{
    QString dir = qEnvironmentVariable("ZEL_ARTIFACTS_DIR");
    if (dir.isEmpty()) {
        const QString bin = qEnvironmentVariable("ZEL_BIN_DIR");
        dir = (bin.isEmpty() ? QDir::currentPath() : bin + QStringLiteral("/..")) + QStringLiteral("/test-artifacts");
    }
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// Grabs the whole screen into a file of the artifacts folder. A fatal assertion here ends this
// function only, so the test goes on to the next picture.
void save(ScreenHarness& h, const QString& name)
{
    // Lets pending layout and paint events finish, so the picture shows the state just set.
    QApplication::processEvents();
    const QString file = artifactsDir() + QLatin1Char('/') + name;
    const QImage shot = h->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Compared in logical pixels: at a device pixel ratio of 2 the image is 2560 x 1600 and still
    // counts as 1280 x 800.
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(1280, 800));
    ASSERT_TRUE(shot.save(file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file));
}

} // namespace

TEST(ApprovalScreenshot, ClosingsGridAndEachDetailGridAt1280x800)
{
    const QString sources = QDir(qEnvironmentVariable("ZEL_SOURCE_DIR")).absolutePath();
    // Only the tests folder of the sources is refused: a build folder inside the source tree, such
    // as build/test-artifacts, is accepted. The comparison of prefixes works because
    // artifactsDir() returns a cleaned absolute path.
    ASSERT_FALSE(!sources.isEmpty() && artifactsDir().startsWith(sources + QStringLiteral("/tests")))
        << "screenshots stay out of the source tree";

    ScreenHarness h;
    h.loadPacket(manyClosingsPacket(60));
    h->resize(1280, 800);
    h->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.screen()));
    zds::Table* z = h->cdsReducaoZ();
    // Marks four rows through the table itself, so the picture has ticked and unticked boxes.
    // edit() works on the current record, so moveTo() has to come first, and each change is posted
    // before moving on.
    for (int r : {0, 2, 3, 5}) {
        z->moveTo(r);
        z->edit();
        z->setValue("STMARCADO", QStringLiteral("S"));
        z->post();
    }
    for (int r = 6; r < 14; ++r)
        z->moveTo(r);
    z->moveTo(1);
    kit::TDBGrid* g = h->dbgReducZ();
    // Puts the grid's current cell on the row the table was just moved to, in the origin column,
    // so the two agree in the picture.
    g->setCurrentIndex(g->model()->index(1, g->columnOf("IDORIGEMREDZ")));
    save(h, QStringLiteral("approval_closings.png"));

    z->moveTo(0);   // a fiscal-printer closing: form, taxes, payment forms
    // Row 0 matters here: the form tab is not available for closings of origin NFCE or SAT.
    h->pgcReducZ()->setCurrentWidget(h->tshForm());
    save(h, QStringLiteral("approval_form.png"));
    // The answer must stand before the tab is changed, because the change itself fetches the
    // taxes; the record count right after proves that they arrived. Payments, sales and receipts
    // below follow the same order.
    h.service().answer(QStringLiteral("GetImposto"), taxesPacket(QStringLiteral("ICMS 18%"), 1234.56));
    h->pgcReducZ()->setCurrentWidget(h->tshImposto());
    ASSERT_EQ(h->cdsImposto()->recordCount(), 1);
    save(h, QStringLiteral("approval_taxes.png"));
    h.service().answer(QStringLiteral("GetFormPag"), paymentsPacket(QStringLiteral("CARTÃO DE CRÉDITO")));
    h->pgcReducZ()->setCurrentWidget(h->tshPagamento());
    ASSERT_EQ(h->cdsFormaPag()->recordCount(), 1);
    save(h, QStringLiteral("approval_payments.png"));

    // the sales of an NFC-e closing, with its access key column, and the receipts
    h->pgcReducZ()->setCurrentWidget(h->tshFolhaDados());
    // The closing is chosen before the sales tab opens, so that the sales are fetched for row 1
    // and not for the row 0 used so far.
    z->moveTo(1);
    h.service().answer(QStringLiteral("GetVenda"),
                       salesPacket(QStringLiteral("O"), QStringLiteral("C"),
                                   QStringLiteral("35261112345678000199650010000012341000012345")));
    h->pgcPadrao()->setCurrentWidget(h->tshVenda());
    ASSERT_EQ(h->cdsPedidoVenda()->recordCount(), 1);
    save(h, QStringLiteral("approval_sales.png"));
    h.service().answer(QStringLiteral("GetRecebe"), receiptsPacket(QStringLiteral("DINHEIRO")));
    // The closing is still row 1; only the outer tab changes, and with it the detail table that is
    // filled.
    h->pgcPadrao()->setCurrentWidget(h->tshRecebe());
    ASSERT_EQ(h->cdsTipoRece()->recordCount(), 1);
    save(h, QStringLiteral("approval_receipts.png"));
}
