// The pre-validation viewer on a real X server, as a user reads it: the arrows in the list of
// closings move the closing, and the findings below follow it; a click on the print button
// opens the print with the third layout, locked.
#include "XvfbDisplay.h"

#include "RowPackets.h"
#include "dataset/Table.h"
#include "kit/DBGrid.h"
#include "kit/TfrmDadosGerRel.h"
#include "layouts/Layouts.h"
#include "screens/Cli_zel97100.h"
#include "screens/Cli_zel97104.h"
#include "screens/Cli_zel97105.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

namespace layouts = zel::data::layouts;

// The text of the grid's first column, top to bottom, which for the findings is expected to be
// NRSEQERRO. An empty grid gives an empty list.
QStringList sequences(kit::TDBGrid* grid)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->data(grid->model()->index(r, 0)).toString();
    return out;
}

void typeKey(QWidget* window, Qt::Key key)
{
    QTest::keyClick(window->windowHandle(), key);
    QApplication::processEvents();
}

} // namespace

TEST(X11PreValidacao, ArrowsMoveTheClosingAndTheFindingsFollow)
{
    ZEL_REQUIRE_X11();
    // Answers with the same three layouts whatever report is asked for. Only the third names a
    // dataset, and it is the one the print is expected to choose.
    kit::TfrmDadosGerRel::setLayoutProvider([](const QString&) {
        return std::vector<kit::ReportLayout>{{"Um", "/1"}, {"Dois", "/2"}, {"Pré-validação", "/3", "dtsPreValidacao"}};
    });
    auto* approval = new Cli_zel97100::TfrmAprvReducZ();
    Cli_zel97100::frmAprvReducZ = approval;
    // Branch and date are the same in all rows, so only CDCAIXA ties a finding to its closing.
    const QDateTime d(QDate(2026, 11, 3), QTime(0, 0), Qt::UTC);
    std::vector<QVariantMap> items, findings;
    for (int i = 0; i < 3; ++i) {
        const QString caixa = QString::number(i + 1).rightJustified(3, '0');
        items.push_back({{"CDFILIAL", "0001"}, {"CDCAIXA", caixa}, {"DTREDUCAOZ", d}});
        // Closing i gets i + 1 findings: the third (i = 2) gets 3.1, 3.2 and 3.3. The differing
        // counts show whether the lower list really changed.
        for (int k = 0; k <= i; ++k)
            findings.push_back({{"CDFILIAL", "0001"}, {"CDCAIXA", caixa}, {"DTREDUCAOZ", d},
                                {"NRSEQERRO", QString("%1.%2").arg(i + 1).arg(k + 1)}, {"IDTPVALID", "A"}});
    }
    approval->cdsItensPreValid()->setData(zeltest::rowPacket(layouts::cdsItensPreValid(), items));
    approval->cdsPreValid()->setData(zeltest::rowPacket(layouts::cdsPreValid(), findings));

    // These start at values that fail the checks, so steps that did not run cannot pass unnoticed.
    bool ran = false;
    int printPosition = 0;
    bool printListLocked = false;
    // Queued before the viewer opens, because CriaPreValidacao() returns only after it closes. The
    // timer fires in the viewer's own event loop, when its global pointer is set.
    QTimer::singleShot(0, [&] {
        auto* v = Cli_zel97104::frmPreValidacao;
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(v, 5000));
        kit::TDBGrid* grid = v->dbgPadrao();
        grid->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == grid; }, 5000));
        EXPECT_EQ(sequences(v->dbgErrosAvisos()), QStringList{"1.1"});
        typeKey(v, Qt::Key_Down);
        typeKey(v, Qt::Key_Down);
        EXPECT_EQ(v->cdsItensPreValidacao()->recNo(), 2);
        EXPECT_EQ(sequences(v->dbgErrosAvisos()), (QStringList{"3.1", "3.2", "3.3"}));
        typeKey(v, Qt::Key_Up);
        EXPECT_EQ(sequences(v->dbgErrosAvisos()), (QStringList{"2.1", "2.2"}));
        ran = true;

        // Queued before the click for the same reason: the print holds up the click that opens it
        // until this inner step closes it.
        QTimer::singleShot(0, [&] {
            auto* print = Cli_zel97105::frmRelPreValid;
            ASSERT_NE(print, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(print, 5000));
            // Copied out while the print form is still open, and checked after both windows have
            // closed.
            printPosition = print->Posicao();
            printListLocked = !print->cbxRelatorios()->isEnabled();
            QTest::mouseClick(print->sbtFechar(), Qt::LeftButton);
        });
        QTest::mouseClick(v->sbtImprimir(), Qt::LeftButton);
        // Closing the viewer lets CriaPreValidacao() return to the test.
        QTest::mouseClick(v->sbtFechar(), Qt::LeftButton);
    });
    Cli_zel97104::CriaPreValidacao();
    EXPECT_TRUE(ran);
    // Positions count from 1, so 3 is the third layout.
    EXPECT_EQ(printPosition, 3);
    EXPECT_TRUE(printListLocked);
    EXPECT_EQ(Cli_zel97104::frmPreValidacao, nullptr);

    // The form has no parent to delete it. Its global pointer and the layout provider are cleared
    // so that later tests do not meet them.
    delete approval;
    Cli_zel97100::frmAprvReducZ = nullptr;
    kit::TfrmDadosGerRel::setLayoutProvider({});
}
