// The pre-validation command on its own: nothing found, findings, and a run after an approval
// that stopped on errors. It never approves, reloads or touches the marks.
#include "CommandsFixture.h"

#include "dataset/Table.h"
#include "kit/Busy.h"

using namespace cmdtest;
using Kind = kit::DialogRequest::Kind;

namespace {

// A closing with a pending sale on its day (an error) and one not released (a warning), both
// marked.
class ErrorAndWarning : public CommandsTest {
protected:
    const Closing erro = closing("001");
    const Closing aviso = unreleased(closing("002"));
    void openWithBothMarked()
    {
        seed({erro, aviso});
        db_->pendingSale(erro, "9001");
        open();
        load();
        markRow(erro);
        markRow(aviso);
    }
};

TEST_F(CommandsTest, PreValidationWithoutFindingsSaysSoAsAnError)
{
    const Closing p1 = closing("001");
    seed({p1, closing("002"), closing("003", "A")});
    open();
    load();
    markRow(p1);
    Cli_zel97100::stNrLista = QStringLiteral("antes");
    const QStringList marksBefore = marks();
    const size_t from = transport_->calls.size();

    run(Command::PreValidate, p1);

    ASSERT_EQ(dialogs_->boxes().size(), 1u);
    EXPECT_EQ(dialogs_->boxes()[0].kind, Kind::Error);
    EXPECT_EQ(dialogs_->boxes()[0].text, "Não existem erros/avisos para os cupons selecionados.");
    EXPECT_TRUE(modals_.opened.empty());
    ASSERT_EQ(callsSince(from), std::vector<QString>{"PreValidAprov"});
    EXPECT_EQ(packetRows(transport_->calls[from].params.at(0)), 3);
    EXPECT_EQ(transport_->calls[from].busyText, "Pré Validando ReduçãoZ...");
    EXPECT_FALSE(kit::busyVisible());
    // The answer is taken even when there is nothing to show.
    EXPECT_TRUE(screen_->cdsItensPreValid()->active());
    EXPECT_TRUE(screen_->cdsPreValid()->isEmpty());
    EXPECT_FALSE(Cli_zel97100::stNrLista.isEmpty());
    EXPECT_NE(Cli_zel97100::stNrLista, "antes");
    EXPECT_EQ(marks(), marksBefore);
    EXPECT_EQ(db_->status(p1), "P");
}

TEST_F(ErrorAndWarning, PreValidationWithFindingsOpensTheViewerAndNothingElse)
{
    openWithBothMarked();
    const QStringList marksBefore = marks();
    const size_t from = transport_->calls.size();

    run(Command::PreValidate, erro);

    EXPECT_TRUE(dialogs_->boxes().empty()) << boxTexts().join(" / ").toStdString();
    ASSERT_EQ(modals_.names(), std::vector<QString>{"frmPreValidacao"});
    EXPECT_EQ(modals_.opened[0].itens, 2);
    EXPECT_EQ(modals_.opened[0].findings, 2);
    EXPECT_EQ(callsSince(from), std::vector<QString>{"PreValidAprov"});
    EXPECT_EQ(marks(), marksBefore);
    EXPECT_EQ(db_->status(erro), "P");
    EXPECT_EQ(db_->status(aviso), "P");
}

TEST_F(ErrorAndWarning, PreValidationAfterAnApprovalStoppedOnErrorsReadsTheWholeNewAnswer)
{
    openWithBothMarked();
    run(Command::Approve, erro);   // stopped by the error
    ASSERT_EQ(modals_.names(), std::vector<QString>{"frmPreValidacao"});
    ASSERT_EQ(db_->status(aviso), "P");
    markRow(erro, false);
    dialogs_->clear();
    modals_.clear();

    run(Command::PreValidate, aviso);

    EXPECT_TRUE(dialogs_->boxes().empty()) << boxTexts().join(" / ").toStdString();
    ASSERT_EQ(modals_.names(), std::vector<QString>{"frmPreValidacao"});
    EXPECT_EQ(modals_.opened[0].findings, 1);
    const zds::Table* f = screen_->cdsPreValid();
    ASSERT_EQ(f->recordCount(), 1);
    EXPECT_EQ(f->stringAt(0, f->indexOf("IDTPVALID")), "A");
}

} // namespace
