// The report screens' list through the window system: with the list open, the mouse resting
// on a layout shows its tooltip (a greyed one says it prints another screen's data), and on
// a locked list, which may cut the name, the whole name of the chosen layout.

#include "MouseRest.h"
#include "XvfbDisplay.h"

#include "kit/TfrmDadosGerRel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

std::vector<kit::ReportLayout> layoutsOf(const QString&)
{
    return {{"Resultado da operação (aprovação e cancelamento dos fechamentos selecionados)", "/l/1", "dtsRetorno"},
            {"Conferência do fechamento", "/l/2"},
            {"Mês do caixa", "/l/3"}};
}

const auto restOn = &x11test::tooltipWhereTheMouseRests;

class X11ReportList : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::TfrmDadosGerRel::setLayoutProvider(&layoutsOf);
        screen = new kit::TfrmDadosGerRel;
        screen->setCodRel(QStringLiteral("ZEL971"));
        screen->resize(520, 300);
        screen->show();
        screen->Activate();
        screen->activateWindow();   // no window manager on the display to do it
    }
    void TearDown() override
    {
        QToolTip::hideText();
        delete screen;
        kit::TfrmDadosGerRel::setLayoutProvider({});
    }
    kit::TfrmDadosGerRel* screen = nullptr;
};

TEST_F(X11ReportList, TheOpenListShowsEachLayoutsTooltipAndWhyAGreyedOneDoesNotPrint)
{
    ZEL_REQUIRE_X11();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen, 5000));
    QComboBox* list = screen->cbxRelatorios();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentIndex(), 1) << "the first layout this screen prints";
    QTest::mouseClick(list, Qt::LeftButton);
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 3000)) << "the list opens";
    const QRect greyed = view->visualRect(view->model()->index(0, 0));
    EXPECT_EQ(restOn(view->viewport(), greyed.center()),
              "Resultado da operação (aprovação e cancelamento dos fechamentos selecionados) — imprime os dados "
              "de outra tela; não disponível nesta.");
    const QRect here = view->visualRect(view->model()->index(2, 0));
    EXPECT_EQ(restOn(view->viewport(), here.center()), "Mês do caixa");
    QTest::keyClick(view->window()->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }, 3000));
    EXPECT_EQ(list->currentIndex(), 1) << "closing the list keeps the choice";
}

TEST_F(X11ReportList, ALockedListShowsTheWholeNameOfTheChosenLayout)
{
    ZEL_REQUIRE_X11();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    QComboBox* list = screen->cbxRelatorios();
    screen->setPosicao(2);
    list->setEnabled(false);   // as the result screens lock it on the position they chose
    QApplication::processEvents();
    EXPECT_EQ(restOn(list, list->rect().center()), "Conferência do fechamento");
}

}   // namespace
