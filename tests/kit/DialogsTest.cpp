// The dialog service, the catalogue and the pointer's modal rule.
#include "KitTest.h"

#include "kit/Messages.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLoggingCategory>
#include <QTimer>

#include <gtest/gtest.h>

// Boxes that only inform leave the answer queue alone. The mrNo queued first passes over the
// error, message and information boxes and reaches ConfirmationBox, the fourth call, and the 11
// goes to the first MsgAlertEx. Each box is still recorded, in call order.
TEST(Dialogs, EveryBoxIsRecordedWithItsButtonsAndAnswersFromTheQueue)
{
    kit::ScopedScriptedDialogs d;
    d->queue(kit::mrNo);
    d->queue(11);
    kit::ErrorBox("recusado");
    kit::MessageBox("Alguns itens marcados já estão aprovados.");
    kit::InformationBox("Operação realizada com sucesso.");
    EXPECT_EQ(kit::ConfirmationBox("Deseja continuar?"), kit::mrNo);
    EXPECT_EQ(kit::MsgAlertEx("Deseja marcar todas as ReduçãoZ/Cupom?", 2, "Sim", "Não", 2, 0, 0), 11);
    EXPECT_EQ(kit::MsgAlertEx("De novo?", 2, "Sim", "Não"), kit::mrNone);   // nothing queued

    using K = kit::DialogRequest::Kind;
    const auto& b = d->boxes();
    // An ASSERT, because the indexed checks below would read past the end of a shorter list.
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[0].kind, K::Error);
    EXPECT_EQ(b[1].kind, K::Message);
    EXPECT_EQ(b[2].kind, K::Information);
    EXPECT_EQ(b[3].kind, K::Confirmation);
    EXPECT_EQ(b[3].buttons, (QStringList{"Sim", "Não"}));
    EXPECT_EQ(b[4].kind, K::AlertEx);
    EXPECT_EQ(b[4].type, kit::MsgDlgType::Information);
    EXPECT_EQ(b[4].buttons, (QStringList{"Sim", "Não"}));
    EXPECT_EQ(b[4].text, "Deseja marcar todas as ReduçãoZ/Cupom?");
    // Counts questions that found the queue empty, here only the second MsgAlertEx. The three
    // informing boxes got no answer either and are not counted.
    EXPECT_EQ(d->unanswered(), 1);
}

TEST(Messages, LookupByKeyInCatalogueOrder)
{
    kit::TMessages msg("msgPadrao");
    // Each row is a key, a bar and a text. The rows cover a bar inside the text, a repeated key, a
    // key with an empty text and a row with no bar at all.
    msg.setLines({"Excl|Deseja excluir?", "Oper_OK|Operação realizada com sucesso.",
                  "Arq|Texto com | barra", "Oper_OK|segunda linha da mesma chave", "Vazio|", "SemBarra"});
    EXPECT_EQ(msg.objectName(), "msgPadrao");
    EXPECT_EQ(msg.count(), 6);
    EXPECT_EQ(msg.keyAt(1), "Oper_OK");
    EXPECT_EQ(msg.Msg("Oper_OK"), "Operação realizada com sucesso.");   // first row of the key
    EXPECT_EQ(msg.Msg("Arq"), "Texto com | barra");                      // after the first bar
    EXPECT_EQ(msg.Msg("Vazio"), "");
    EXPECT_EQ(msg.Msg("SemBarra"), "");
    EXPECT_EQ(msg.Msg("Get_PedidoVenda"), "");                           // no row
    EXPECT_EQ(msg.Msg("oper_ok"), "");                                   // keys are exact
    EXPECT_TRUE(msg.Msg("Get_PedidoVenda").isEmpty());
}

namespace {
// At file scope because qInstallMessageHandler takes a plain function pointer, so the handler
// cannot capture a local list. A test must clear it before use.
QStringList logged;
void recordLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The category and the text go in through one two-argument arg call, so a percent sequence
    // inside either one is not taken for a placeholder.
    logged << QString("%1 %2 %3").arg(int(type)).arg(QString::fromLatin1(context.category), text);
}
} // namespace

TEST(Messages, AMissingKeyLogsOneDebugLineOnlyWhenItsCategoryIsOn)
{
    // Qt gives the environment variable precedence over setFilterRules, so with it set neither the
    // default nor the switch below could be observed.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        GTEST_SKIP() << "QT_LOGGING_RULES overrides the default under test";
    kit::TMessages msg("msgPadrao");
    msg.setLines({"Get_ReducaoZ|Recebendo cupons do servidor..."});
    logged.clear();
    // The handler is process-wide and replaces the usual output. The old one goes back before the
    // check, so nothing logged later ends up in the list.
    const QtMessageHandler previous = qInstallMessageHandler(recordLog);
    msg.Msg("Get_PedidoVenda");                    // default: nothing on the console
    QLoggingCategory::setFilterRules("zel.kit.messages.debug=true");
    msg.Msg("Get_PedidoVenda");
    msg.Msg("Get_ReducaoZ");                       // a key with a row logs nothing
    // An empty rule set drops the rule above, so the last lookup must be silent again.
    QLoggingCategory::setFilterRules(QString());
    msg.Msg("Get_PedidoVenda");
    qInstallMessageHandler(previous);
    // Four lookups leave one line: three miss, and only one of those runs with the category on.
    // Comparing the whole list also catches extra lines.
    EXPECT_EQ(logged, QStringList{QString("%1 zel.kit.messages catálogo msgPadrao: chave sem texto: Get_PedidoVenda")
                                      .arg(int(QtDebugMsg))});
}

TEST(Messages, ShowMsgAnswersTheModalResult)
{
    kit::ScopedScriptedDialogs d;
    kit::TMessages msg("msgPadrao");
    msg.setLines({"Aviso|Apenas avisos foram encontrados. Deseja continuar com o processo de aprovação?"});
    d->queue(kit::mrNo);
    // The queued mrNo comes back as the plain integer 7, the value callers of ShowMsg compare
    // with.
    EXPECT_EQ(msg.ShowMsg("Aviso", kit::MsgDlgType::Confirmation, kit::mbYes | kit::mbNo, 0), 7);
    ASSERT_EQ(d->boxes().size(), 1u);
    // ShowMsg records the kind Question even though its type is Confirmation; ConfirmationBox
    // records a kind of its own.
    EXPECT_EQ(d->boxes()[0].kind, kit::DialogRequest::Kind::Question);
    EXPECT_EQ(d->boxes()[0].type, kit::MsgDlgType::Confirmation);
    EXPECT_EQ(d->boxes()[0].buttons, (QStringList{"Sim", "Não"}));
    EXPECT_EQ(d->boxes()[0].text, msg.Msg("Aviso"));
}

TEST(Cursor, DefaultPointerWhileAModalScreenIsOpenHourGlassAfter)
{
    // The wait cursor is set first so that the modal loop has something to suspend and then put
    // back.
    kit::SetWaitCursor();
    ASSERT_EQ(kit::screenCursor(), kit::ScreenCursor::HourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    QDialog dialog;
    bool defaultInside = false;
    // A zero timer fires only once an event loop runs, which here is the one inside execModal, so
    // the lambda sees the pointer as it is while the dialog is open. Its accept() ends that loop.
    QTimer::singleShot(0, &dialog, [&] {
        // Checks both the kit's own state and Qt's override cursor, since the two could part.
        defaultInside = kit::screenCursor() == kit::ScreenCursor::Default && !QGuiApplication::overrideCursor();
        dialog.accept();
    });
    EXPECT_EQ(kit::execModal(dialog), QDialog::Accepted);
    EXPECT_TRUE(defaultInside);
    EXPECT_EQ(kit::screenCursor(), kit::ScreenCursor::HourGlass);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    kit::SetDefaultCursor();
    kit::SetDefaultCursor();   // twice is harmless
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(Dialogs, RealBoxesUseTheModalPointerRuleAndPortugueseButtons)
{
    // The product's service, answered from a timer.
    kit::SetWaitCursor();
    QStringList buttons;
    bool defaultInside = false;
    // Armed before the call below, which does not return until the box is answered.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        // If Qt reports no active modal widget, the box is looked for by object name among the
        // visible top-level windows.
        if (!box)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "msgBox" && w->isVisible())
                    box = w;
        ASSERT_NE(box, nullptr);
        defaultInside = !QGuiApplication::overrideCursor();
        // The labels are gathered in a pass of their own, before the click that answers the box.
        for (auto* b : box->findChildren<QAbstractButton*>())
            buttons << b->text();
        for (auto* b : box->findChildren<QAbstractButton*>())
            if (b->text() == "Não")
                b->click();
    });
    EXPECT_EQ(kit::ConfirmationBox("Deseja continuar?"), kit::mrNo);
    EXPECT_TRUE(defaultInside);
    EXPECT_TRUE(buttons.contains("Sim"));
    EXPECT_TRUE(buttons.contains("Não"));
    EXPECT_EQ(kit::screenCursor(), kit::ScreenCursor::HourGlass);
    kit::SetDefaultCursor();
    EXPECT_EQ(kittest::visibleTopLevels(), 0);
}
