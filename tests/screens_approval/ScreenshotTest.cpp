// Saves a picture of the approval screen with loaded closings for review
// (tests/artifacts/approval_screen*.png, not kept in the repository).
#include "ScreenHarness.h"

#include "dataset/Table.h"
#include "kit/DBGrid.h"

#include <QDir>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace approvaltest;

namespace {

QString artifactsDir()
{
    const QByteArray src = qgetenv("ZEL_SOURCE_DIR");
    const QString dir = (src.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(src)) +
                        QStringLiteral("/tests/artifacts");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

TEST(ApprovalScreenshot, ScreenWithLoadedClosings)
{
    ScreenHarness h;
    h.loadPacket(manyClosingsPacket(60));
    h.show();
    zds::Table* z = h->cdsReducaoZ();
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
    g->setCurrentIndex(g->model()->index(1, g->columnOf("IDORIGEMREDZ")));
    QApplication::processEvents();

    const QString file = artifactsDir() + QStringLiteral("/approval_screen.png");
    const QImage shot = h->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(file));
    EXPECT_TRUE(QFileInfo::exists(file));

    // and the form view of a fiscal-printer closing
    z->moveTo(0);
    h->pgcReducZ()->setCurrentWidget(h->tshForm());
    QApplication::processEvents();
    ASSERT_TRUE(h->grab().toImage().save(artifactsDir() + QStringLiteral("/approval_screen_form.png")));

    // and the sales of an NFC-e closing, with its access key column
    h->pgcReducZ()->setCurrentWidget(h->tshFolhaDados());
    z->moveTo(1);
    h.service().answer(QStringLiteral("GetVenda"),
                       salesPacket(QStringLiteral("O"), QStringLiteral("C"),
                                   QStringLiteral("35261112345678000199650010000012341000012345")));
    h->pgcPadrao()->setCurrentWidget(h->tshVenda());
    QApplication::processEvents();
    ASSERT_EQ(h->cdsPedidoVenda()->recordCount(), 1);
    ASSERT_TRUE(h->grab().toImage().save(artifactsDir() + QStringLiteral("/approval_screen_sales.png")));
}
