// Data-bound edit, memo and record caption.
#include "KitTest.h"

#include "kit/DBControls.h"

#include <QTabWidget>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

using namespace kittest;

TEST(DBControls, ShowTheDisplayTextOfTheCurrentRow)
{
    // The second row's NaN is a number without a value: the edit must show it as an empty text,
    // while 1234.5 comes out with two decimals.
    auto table = makeTable({{"0001", "Matriz", 1234.5, "S"}, {"0002", "Centro", std::nan(""), ""}});
    kit::TDataSource dts("dtsTeste");
    dts.setTable(table.get());
    kit::TDBEdit valor("dbeVendBruta");
    valor.setDataSource(&dts);
    valor.setDataField("VALOR");
    kit::TDBText caption("dbtRegistro");
    caption.setDataSource(&dts);
    caption.setDataField("CODIGO");
    EXPECT_TRUE(valor.isReadOnly());
    EXPECT_EQ(valor.text(), "1234.50");
    EXPECT_EQ(caption.text(), "0001");
    table->next();
    EXPECT_EQ(valor.text(), "");
    EXPECT_EQ(caption.text(), "0002");
    table->edit();
    table->setValue("VALOR", 7.0);
    table->post();
    EXPECT_EQ(valor.text(), "7.00");
    // A field name the table lacks must clear the caption: "0002" may not stay behind, and nothing
    // is thrown.
    caption.setDataField("NAO_EXISTE");
    EXPECT_EQ(caption.text(), "");
    table->emptyDataSet();
    EXPECT_EQ(valor.text(), "");
}

TEST(DBControls, AWritableMemoKeepsWhatIsTypedInTheTable)
{
    auto table = makeTable({{"0001", "Matriz", 0, ""}, {"0002", "Centro", 0, ""}});
    kit::TDataSource dts("dtsPedidoVenda");
    dts.setTable(table.get());
    QWidget window;
    // The window owns both controls and is declared after the source and the table, so the
    // controls are destroyed before the data they are bound to.
    auto* memo = new kit::TDBMemo("memObs", &window);
    auto* other = new kit::TDBEdit("dbeOutro", &window);
    memo->move(0, 0);
    other->move(0, 200);
    memo->setDataSource(&dts);
    memo->setDataField("NOME");
    memo->setReadOnly(false);
    memo->setMaxLength(10);
    window.show();
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    // "Matriz" takes 6 of the 10 characters, which leaves room for " e f"; the rest of the typing
    // is dropped.
    QTest::keyClicks(memo, " e filial nova");
    EXPECT_EQ(memo->toPlainText(), "Matriz e f");   // at most 10 characters
    other->setFocus();
    // The text has to be in the table once the memo is left. The event is sent by hand, so the
    // test does not depend on the window being active.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(memo, &out);
    EXPECT_EQ(table->asString("NOME").size(), memo->toPlainText().size());
    EXPECT_EQ(table->asString("NOME"), memo->toPlainText());
    table->next();
    EXPECT_EQ(memo->toPlainText(), "Centro");
    table->prior();
    EXPECT_EQ(memo->toPlainText().left(6), "Matriz");
}

TEST(DBControls, ControlsOnAHiddenTabCatchUpWhenShown)
{
    auto table = makeTable(numberedRows(5));
    kit::TDataSource dts("dtsTeste");
    dts.setTable(table.get());
    QTabWidget tabs;
    auto* first = new QWidget;
    auto* second = new QWidget;
    tabs.addTab(first, "Folha de Dados");
    tabs.addTab(second, "Formulário");
    auto* name = new kit::TDBEdit("dbeNome", second);
    auto* code = new kit::TDBText("dbtCodigo", second);
    name->setDataSource(&dts);
    name->setDataField("NOME");
    code->setDataSource(&dts);
    code->setDataField("CODIGO");
    tabs.show();
    // Rows count from 0, so row 3 is "Linha 4". The page is hidden during the move and no events
    // are processed before the checks: the controls must catch up while setCurrentIndex shows
    // them.
    table->moveTo(3);
    tabs.setCurrentIndex(1);
    EXPECT_EQ(name->text(), "Linha 4");
    EXPECT_EQ(code->text(), "0004");
    tabs.setCurrentIndex(0);
    table->moveTo(1);
    tabs.setCurrentIndex(1);
    EXPECT_EQ(name->text(), "Linha 2");
    EXPECT_EQ(code->text(), "0002");
}
