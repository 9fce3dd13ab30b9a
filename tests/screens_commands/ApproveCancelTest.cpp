// Approve and cancel from the toolbar against a real appserver: the local refusals, the
// pre-validation's say, the outcome shown, the reload, the server's data afterwards, two
// users on the same closings, and every way a call can fail.
#include "CommandsFixture.h"

#include "layouts/Layouts.h"
#include "dataset/JsonScan.h"
#include "dataset/Table.h"
#include "kit/Busy.h"
#include "screens/Cli_zel97103.h"

#include <QDialog>

using namespace cmdtest;
using Kind = kit::DialogRequest::Kind;

namespace {

// Four first closings of their printers: two pending, one approved, one approved with error.
const Closing p1 = closing("001");
const Closing p2 = closing("002");
const Closing a3 = closing("003", "A");
const Closing e4 = closing("004", "E");

// ---- local refusals ---------------------------------------------------------------------------

struct Refusal {
    const char* name;
    Command command;
    // Closings whose STMARCADO is set to "S" before the command; an empty list stands for nothing
    // marked.
    std::vector<Closing> marked;
    const char* text;     // as the catalog must hold it
};

// One case per refusal. The table below pairs a command with marks that leave it nothing to work
// on.
class LocalRefusal : public CommandsTest, public ::testing::WithParamInterface<Refusal> {};

// Takes the marks, the change count and the call count before the command and compares them
// afterwards, so a refusal that touched the list or reached the transport fails the case.
TEST_P(LocalRefusal, RefusesWithoutCallingTheServerAndKeepsTheMarks)
{
    const Refusal& c = GetParam();
    seed({p1, p2, a3, e4});
    open();
    load();
    for (const Closing& z : c.marked)
        markRow(z);
    // run() asserts that the command's button is enabled, which depends on the current row: an
    // approved one for Cancel, a pending one for the others. The current row need not be a marked
    // one.
    const Closing& current = c.command == Command::Cancel ? a3 : p1;
    // The move comes before the snapshots so that the "N" it stores is already counted in them;
    // run() moves to the same row again.
    moveTo(current);   // a row that becomes current is stored with "N"
    const QStringList marksBefore = marks();
    const int changesBefore = screen_->cdsReducaoZ()->changeCount();
    const size_t callsBefore = transport_->calls.size();

    run(c.command, current);

    // ASSERT rather than EXPECT, because the next checks index box 0.
    ASSERT_EQ(dialogs_->boxes().size(), 1u) << boxTexts().join(" / ").toStdString();
    EXPECT_EQ(dialogs_->boxes()[0].kind, Kind::Error);
    EXPECT_EQ(dialogs_->boxes()[0].text, QString::fromUtf8(c.text));
    EXPECT_TRUE(callsSince(callsBefore).empty());
    EXPECT_TRUE(modals_.opened.empty());
    EXPECT_EQ(marks(), marksBefore);
    EXPECT_EQ(screen_->cdsReducaoZ()->changeCount(), changesBefore);
    // Read from the server's database, not from the screen's list.
    EXPECT_EQ(db_->status(p1), "P");
    EXPECT_EQ(db_->status(a3), "A");
}

// Status "E" counts as approved: marking a3 and e4 is refused by Approve and PreValidate just as
// "A" alone would be. PreValidate gives one text for both of its cases, while Approve and Cancel
// tell an empty selection from an unsuitable one.
INSTANTIATE_TEST_SUITE_P(
    Commands, LocalRefusal,
    ::testing::Values(
        Refusal{"approve_nothing_marked", Command::Approve, {},
                "Não há ReduçãoZ/Cupom marcadas para realizar a aprovação."},
        Refusal{"approve_only_approved_marked", Command::Approve, {a3, e4}, "Os itens marcados já estão aprovados."},
        Refusal{"cancel_nothing_marked", Command::Cancel, {},
                "Não há ReduçãoZ/Cupom marcadas para realizar o cancelamento."},
        Refusal{"cancel_only_pending_marked", Command::Cancel, {p1, p2}, "Os itens marcados não estão aprovados."},
        Refusal{"prevalidate_nothing_marked", Command::PreValidate, {},
                "Não existem cupons marcados para realizar a validação."},
        Refusal{"prevalidate_only_approved_marked", Command::PreValidate, {a3, e4},
                "Não existem cupons marcados para realizar a validação."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- approve and cancel that go through -------------------------------------------------------

TEST_F(CommandsTest, ApproveOfAMixWarnsSendsTheWholeListApprovesThePendingAndReloads)
{
    // One marked closing can be approved (p1) and one cannot (a3); p2 and e4 stay unmarked, to
    // show that being sent in the packet is not enough to be approved.
    seed({p1, p2, a3, e4});
    open();
    load();
    markRow(p1);
    markRow(a3);
    // Index of the first call the command will make. Earlier calls, such as the load, lie below
    // it, so calls[from] is PreValidAprov and calls[from + 1] is AprovRedZ.
    const size_t from = transport_->calls.size();

    run(Command::Approve, p1);

    // The warning about the ignored items does not stop the command; the success box follows it.
    EXPECT_EQ(boxKinds(), (std::vector<Kind>{Kind::Message, Kind::Information}));
    EXPECT_EQ(boxTexts(), (QStringList{
                              "Alguns itens marcados já estão aprovados. Estes itens serão desconsiderados da aprovação.",
                              "Operação realizada com sucesso."}));
    EXPECT_TRUE(modals_.opened.empty());   // no finding: no viewer, no question
    ASSERT_EQ(callsSince(from), (std::vector<QString>{"PreValidAprov", "AprovRedZ", "GetReducZ"}));

    const auto& pre = transport_->calls[from];
    const auto& aprov = transport_->calls[from + 1];
    EXPECT_EQ(packetRows(pre.params.at(0)), 4);           // unmarked rows included
    EXPECT_EQ(aprov.params.at(0), pre.params.at(0));      // the same snapshot
    EXPECT_EQ(aprov.text(1), kOperator);
    // The busy state is noted in each call's record, so these lines check what was showing during
    // the call, and the later busyVisible() checks that it was closed at the end.
    EXPECT_TRUE(pre.busyVisible);
    EXPECT_EQ(pre.busyText, QStringLiteral("Pré Validando ReduçãoZ..."));
    EXPECT_EQ(aprov.busyText, QStringLiteral("Aprovando ReduçãoZ/Cupom..."));
    EXPECT_FALSE(kit::busyVisible());

    // Of four rows sent, only p1 changes: p2 was pending but unmarked, a3 was marked but already
    // approved.
    EXPECT_EQ(db_->status(p1), "A");
    EXPECT_EQ(db_->status(p2), "P");
    EXPECT_EQ(db_->status(a3), "A");
    // One answer row for the one closing approved; the ignored a3 gets none.
    EXPECT_EQ(screen_->cdsRetorno()->recordCount(), 1);
    // The reloaded list shows what the server holds.
    zds::Table* z = screen_->cdsReducaoZ();
    // Rows are looked up again after the reload, since positions found before it may no longer
    // hold.
    EXPECT_EQ(z->stringAt(rowOf(p1), z->indexOf("IDSTATUS")), "A");
    EXPECT_EQ(z->stringAt(rowOf(p2), z->indexOf("IDSTATUS")), "P");
    EXPECT_NE(z->stringAt(rowOf(a3), z->indexOf("STMARCADO")), "S");
}

TEST_F(CommandsTest, CancelOfAMixWarnsAndCountsSAndZeroAsDone)
{
    // Needs its own seed call because the lots flag applies to the whole vector: a3 and e4 get an
    // accounting lot, this one does not.
    const Closing noLot = closing("005", "A");
    seed({p1, a3, e4});
    seed({noLot}, false);   // cancelling a closing without a lot answers "0"
    open();
    load();
    for (const Closing& z : {p1, a3, e4, noLot})
        markRow(z);
    // Taken after marking, so that only the cancel and its reload are counted.
    const size_t from = transport_->calls.size();

    run(Command::Cancel, a3);

    EXPECT_EQ(boxKinds(), (std::vector<Kind>{Kind::Message, Kind::Information}));
    EXPECT_EQ(boxTexts(), (QStringList{
                              "Alguns itens marcados não estão aprovados. Estes itens serão desconsiderados do cancelamento.",
                              "Operação realizada com sucesso."}));
    // Cancel has no pre-validation step, so CancRedZ is the first call and calls[from] is its
    // record.
    ASSERT_EQ(callsSince(from), (std::vector<QString>{"CancRedZ", "GetReducZ"}));
    EXPECT_EQ(packetRows(transport_->calls[from].params.at(0)), 4);
    EXPECT_EQ(transport_->calls[from].text(1), kOperator);
    EXPECT_EQ(transport_->calls[from].busyText, QStringLiteral("Cancelando ReduçãoZ/Cupom..."));
    // Sorted so that the check does not depend on the order of the answer. Four closings are
    // marked but only three codes come back: "S" for a3 and e4, "0" for the one without a lot, and
    // nothing for the pending p1.
    QStringList codes;
    const zds::Table* r = screen_->cdsRetorno();
    for (int i = 0; i < r->recordCount(); ++i)
        codes << r->stringAt(i, r->indexOf("Retorno"));
    codes.sort();
    EXPECT_EQ(codes, (QStringList{"0", "S", "S"}));
    EXPECT_TRUE(modals_.opened.empty());
    // p1 was pending from the start; the other three must have gone back to "P".
    for (const Closing& z : {p1, a3, e4, noLot})
        EXPECT_EQ(db_->status(z), "P") << z.caixa.toStdString();
}

TEST_F(CommandsTest, CancelWithBlockersShowsTheResultScreenThenReloads)
{
    const Closing lotLiberado = closing("001", "A");
    const Closing boleto = closing("002", "A");
    const Closing livre = closing("003", "A");
    // Seeded without the default lots, so that each closing can be given the one its case needs.
    seed({lotLiberado, boleto, livre}, false);
    db_->lot(lotLiberado, true);
    // An unreleased lot, which does not block by itself (livre has the same), so the refusal of
    // this closing comes from its document.
    db_->lot(boleto, false);
    db_->document(boleto, "DOC1", "3");
    db_->lot(livre, false);
    open();
    load();
    for (const Closing& z : {lotLiberado, boleto, livre})
        markRow(z);
    // Filled in while the modal is open, which fixes the moment of showing among the calls: from +
    // 1 means CancRedZ had been made and GetReducZ had not.
    size_t callsWhenShown = 0;
    modals_.onOpen = [&](QDialog&) { callsWhenShown = transport_->calls.size(); };
    const size_t from = transport_->calls.size();

    run(Command::Cancel, livre);

    // With a blocked closing in the answer, the result screen takes the place of the success box.
    EXPECT_TRUE(dialogs_->boxes().empty()) << boxTexts().join(" / ").toStdString();
    ASSERT_EQ(modals_.names(), (std::vector<QString>{"frmResultOper"}));
    EXPECT_EQ(callsWhenShown, from + 1);    // after CancRedZ, before the reload
    EXPECT_EQ(callsSince(from), (std::vector<QString>{"CancRedZ", "GetReducZ"}));
    // Each row becomes "code:error text", so a cancelled closing, which has no error, reads "S:".
    // Sorting again removes the dependence on row order.
    QStringList codes;
    for (const approvaltest::Row& row : approvaltest::rowsOf(modals_.opened[0].dados))
        codes << row.value("Retorno").toString() + ":" + row.value("ERROS").toString();
    codes.sort();
    EXPECT_EQ(codes, (QStringList{"3:Cancelamento bloqueado. Documento com vencimentos prorrogados.",
                                  "Lot_Liber:Cancelamento Bloqueado. Lote contábil já foi liberado.", "S:"}));
    // The result screen shows the full answer, the successful row included, not just the refusals.
    EXPECT_EQ(modals_.opened[0].dados, screen_->cdsRetorno()->data());
    // Each closing is decided on its own: two refusals do not hold back the third.
    EXPECT_EQ(db_->status(lotLiberado), "A");
    EXPECT_EQ(db_->status(boleto), "A");
    EXPECT_EQ(db_->status(livre), "P");
}

TEST_F(CommandsTest, ApprovalWithARefusedClosingShowsTheResultScreenThenReloads)
{
    seed({p1, p2});
    open();
    load();
    markRow(p1);
    markRow(p2);
    // Someone changes p2 on the server after the list was loaded: the copy is stale.
    db_->exec("UPDATE REDUCAOZ SET NRSERIEREDZ = 'OUTRA' WHERE CDCAIXA = '002'");
    // Same device as in the blocked cancel, here expecting two calls (PreValidAprov and AprovRedZ)
    // before the screen opens.
    size_t callsWhenShown = 0;
    modals_.onOpen = [&](QDialog&) { callsWhenShown = transport_->calls.size(); };
    const size_t from = transport_->calls.size();

    run(Command::Approve, p1);

    EXPECT_TRUE(dialogs_->boxes().empty()) << boxTexts().join(" / ").toStdString();
    // Only the result screen opens: the stale copy is not reported by the pre-validation but
    // refused by AprovRedZ itself.
    ASSERT_EQ(modals_.names(), (std::vector<QString>{"frmResultOper"}));
    EXPECT_EQ(callsWhenShown, from + 2);
    EXPECT_EQ(callsSince(from), (std::vector<QString>{"PreValidAprov", "AprovRedZ", "GetReducZ"}));
    const auto rows = approvaltest::rowsOf(modals_.opened[0].dados);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        // Rows are told apart by register, not by position: "002" was changed on the server and
        // must answer "N", "001" must answer "S".
        const bool stale = row.value("CAIXA").toString() == "002";
        EXPECT_EQ(row.value("Retorno").toString(), stale ? "N" : "S");
        if (stale) {
            EXPECT_TRUE(row.value("ERROS").toString().contains("alterado por outro usuário"));
        }
    }
    // The refusal of p2 does not undo the approval of p1.
    EXPECT_EQ(db_->status(p1), "A");
    EXPECT_EQ(db_->status(p2), "P");
}

TEST_F(CommandsTest, AnEmptyApprovalAnswerCountsAsDone)
{
    seed({p1});
    open();
    load();
    markRow(p1);
    // A valid answer with the usual columns and no rows. It checks that the screen looks for
    // refused rows and does not demand a success row.
    zds::Table empty;
    empty.setFieldDefs(zel::data::layouts::cdsRetorno());
    empty.createDataSet();
    // This answer replaces the server's, so p1 is never approved there, and the test therefore
    // makes no check of its status.
    answerNext("AprovRedZ", empty.data());
    const size_t from = transport_->calls.size();

    run(Command::Approve, p1);

    EXPECT_EQ(boxTexts(), QStringList{"Operação realizada com sucesso."});
    EXPECT_TRUE(modals_.opened.empty());
    // Answered calls are recorded as well; PreValidAprov and GetReducZ still go to the real
    // server.
    EXPECT_EQ(callsSince(from), (std::vector<QString>{"PreValidAprov", "AprovRedZ", "GetReducZ"}));
}

// ---- the pre-validation decides ---------------------------------------------------------------

struct Findings {
    const char* name;
    bool error;            // p1 has a pending sale on its day (error); else it is not released (warning)
    // Left at 0 in the error case, where no question is asked and nothing is queued.
    int answer;            // to the "Aviso" question (warnings only)
    // Whether the approval is expected to go on to AprovRedZ after the findings.
    bool approves;
};

// Covers the three ways out of a pre-validation with findings: an error, a warning declined and a
// warning accepted.
class PreValidationDecides : public CommandsTest, public ::testing::WithParamInterface<Findings> {};

TEST_P(PreValidationDecides, NoticeViewerThenStopOrAsk)
{
    const Findings& c = GetParam();
    // Only the release fields differ from p1, and rowOf matches on branch, register and day, so p1
    // still finds this closing in the list.
    const Closing tripped = c.error ? p1 : unreleased(p1);
    seed({tripped, p2});
    if (c.error)
        db_->pendingSale(tripped, "9001");
    open();
    load();
    markRow(p1);
    markRow(p2);
    // Queued before the command starts, because the question comes up inside run().
    if (!c.error)
        dialogs_->queue(c.answer);
    const size_t from = transport_->calls.size();

    run(Command::Approve, p1);

    // "Pre_Com_Inc" first, then the viewer with the findings of the answer.
    ASSERT_GE(dialogs_->boxes().size(), 1u);
    EXPECT_EQ(dialogs_->boxes()[0].kind, Kind::Error);
    EXPECT_EQ(dialogs_->boxes()[0].text,
              "Operação bloqueada! Problemas encontrados no fechamento do cupom. Favor verificar a tela de "
              "Pré-Validação - Fechamento de Cupom e realizar os ajustes.");
    ASSERT_EQ(modals_.names(), (std::vector<QString>{"frmPreValidacao"}));
    // One box had been shown when the viewer opened, which proves that the notice comes before it.
    EXPECT_EQ(modals_.opened[0].boxesBefore, 1u);
    EXPECT_EQ(modals_.opened[0].itens, 1);
    EXPECT_GE(modals_.opened[0].findings, 1);
    // The findings stay whole for whoever reads them next.
    EXPECT_FALSE(screen_->cdsPreValid()->filtered());
    EXPECT_EQ(screen_->cdsPreValid()->recordCount(), modals_.opened[0].findings);

    // An error ends the command at the notice and the viewer, with no question offered.
    if (c.error) {
        EXPECT_EQ(dialogs_->boxes().size(), 1u);
    } else {
        ASSERT_GE(dialogs_->boxes().size(), 2u);
        EXPECT_EQ(dialogs_->boxes()[1].kind, Kind::Question);
        EXPECT_EQ(dialogs_->boxes()[1].type, kit::MsgDlgType::Confirmation);
        EXPECT_EQ(dialogs_->boxes()[1].text,
                  "Apenas avisos foram encontrados. Deseja continuar com o processo de aprovação?");
        EXPECT_EQ(dialogs_->boxes()[1].buttons, (QStringList{"Sim", "Não"}));
    }
    if (c.approves) {
        EXPECT_EQ(callsSince(from), (std::vector<QString>{"PreValidAprov", "AprovRedZ", "GetReducZ"}));
        EXPECT_EQ(boxTexts().last(), "Operação realizada com sucesso.");
        EXPECT_EQ(db_->status(p1), "A");
        EXPECT_EQ(db_->status(p2), "A");
    } else {
        EXPECT_EQ(callsSince(from), (std::vector<QString>{"PreValidAprov"}));
        // p2 has no finding of its own, yet it stays pending too: the decision holds for the whole
        // command, not for each closing.
        EXPECT_EQ(db_->status(p1), "P");
        EXPECT_EQ(db_->status(p2), "P");
        EXPECT_EQ(marks().count("S"), 2);   // no reload: the marks are as they were
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, PreValidationDecides,
                         ::testing::Values(Findings{"error_stops", true, 0, false},
                                           Findings{"warnings_answer_no", false, kit::mrNo, false},
                                           Findings{"warnings_answer_yes", false, kit::mrYes, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- two users on the same closings ---------------------------------------------------------

TEST_F(CommandsTest, TwoUsersApprovingTheSameClosingsApproveEachOnce)
{
    // A warning, so the first user's approval waits on a question.
    seed({p1, unreleased(p2)});
    open();
    load();
    markRow(p1);
    markRow(p2);
    // Answers the question that follows the viewer, by which time the other user has already
    // approved.
    dialogs_->queue(kit::mrYes);
    // While this user reads the findings, another one approves both closings.
    modals_.onOpen = [&](QDialog& d) {
        // The hook runs for the result screen as well; without this test the other user would
        // approve a second time there.
        if (d.objectName() != QLatin1String("frmPreValidacao"))
            return;
        // A client of its own with OP2's login. It does not use transport_, so its calls do not
        // appear among the screen's.
        approvaltest::Service other(server_.host(), server_.port(), server_.login(kOther, kPassword));
        // Rows read from the database at this moment, so the other user's packet is current while
        // the screen's has become stale.
        auto rows = db_->clientRows();
        approvaltest::mark(rows, {p1, p2});
        const approvaltest::Answer a = other.approve(approvaltest::packet(rows), kOther);
        // A failed ASSERT leaves only this lambda; the command under test goes on.
        ASSERT_TRUE(a.ok) << a.message.toStdString();
    };

    run(Command::Approve, p1);

    // The findings viewer is entry 0 and the result screen entry 1, which is the one read below.
    ASSERT_EQ(modals_.names(), (std::vector<QString>{"frmPreValidacao", "frmResultOper"}));
    const auto rows = approvaltest::rowsOf(modals_.opened[1].dados);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        // Both are refused, since the packet sent by this user still describes them as they were
        // before the other approval.
        EXPECT_EQ(row.value("Retorno").toString(), "N");
        EXPECT_TRUE(row.value("ERROS").toString().contains("outro usuário")) << row.value("ERROS").toString().toStdString();
    }
    for (const Closing& z : {p1, p2}) {
        EXPECT_EQ(db_->status(z), "A");
        // One audit record and one accounting lot for each closing show that the second attempt
        // left nothing behind.
        EXPECT_EQ(db_->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE DSACAO = 'APROVACAO' AND CDCAIXA = ?", {z.caixa}).toInt(), 1);
        EXPECT_EQ(db_->count("LOTECONTABIL", z), 1);
    }
    // The list now shows the other user's approval.
    zds::Table* z = screen_->cdsReducaoZ();
    EXPECT_EQ(z->stringAt(rowOf(p1), z->indexOf("IDSTATUS")), "A");
}

// ---- failures -----------------------------------------------------------------------------------

struct Failure {
    const char* name;
    Command command;
    // The call that is made to fail; earlier calls of the same command reach the server normally.
    const char* method;
    bool refusal;                           // service refusal, else a transport error
    // Ends with the failing method, because nothing may be called after it.
    std::vector<QString> calls;             // the calls the command makes
    std::vector<QString> boxesBeforeError;  // texts shown before the error
};

// One case for each call of a command that can fail, by service refusal or by transport error.
class CommandFailure : public CommandsTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(CommandFailure, EndsTheCommandWithTheErrorAndTheBusyIndicatorClosed)
{
    const Failure& c = GetParam();
    seed({p1, a3});
    open();
    load();
    const Closing& target = c.command == Command::Cancel ? a3 : p1;
    markRow(target);
    // Taken after marking, so the later comparison covers the mark as well as the data.
    const QByteArray listBefore = screen_->cdsReducaoZ()->data();
    // Carries the method's name, so the box can be traced to the failure set up here.
    const QString text = QStringLiteral("Falha provocada em %1.").arg(QString::fromLatin1(c.method));
    // A refusal goes through the transport's own failNext; the other branch makes the call throw
    // before it reaches the server.
    if (c.refusal)
        transport_->failNext(c.method, text);
    else
        failTransportNext(c.method, text);
    const size_t from = transport_->calls.size();

    run(c.command, target);

    EXPECT_EQ(callsSince(from), c.calls);
    QStringList expected;
    for (const QString& t : c.boxesBeforeError)
        expected << t;
    expected << text;
    EXPECT_EQ(boxTexts(), expected);
    EXPECT_EQ(dialogs_->boxes().back().kind, Kind::Error);
    EXPECT_FALSE(kit::busyVisible());
    EXPECT_TRUE(modals_.opened.empty());
    // This holds for a failed reload too: the list goes on showing p1 as pending although the
    // server has approved it.
    EXPECT_EQ(screen_->cdsReducaoZ()->data(), listBefore);   // list and marks as they were
    // When only the reload fails, AprovRedZ has already gone through, so p1 is "A" on the server;
    // in the other cases it was not approved.
    EXPECT_EQ(db_->status(p1), c.method == QLatin1String("GetReducZ") ? "A" : "P");
    EXPECT_EQ(db_->status(a3), "A");
    // A failed command must not leave answer rows that could be taken for its result.
    if (QLatin1String(c.method) == "AprovRedZ" || QLatin1String(c.method) == "CancRedZ") {
        EXPECT_TRUE(screen_->cdsRetorno()->isEmpty());
    }
}

// In approve_reload_down the success box comes before the error, because the outcome is shown
// before the list is reloaded.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandFailure,
    ::testing::Values(
        Failure{"approve_prevalidation_down", Command::Approve, "PreValidAprov", false, {"PreValidAprov"}, {}},
        Failure{"approve_prevalidation_refused", Command::Approve, "PreValidAprov", true, {"PreValidAprov"}, {}},
        Failure{"approve_call_refused", Command::Approve, "AprovRedZ", true, {"PreValidAprov", "AprovRedZ"}, {}},
        Failure{"approve_call_down", Command::Approve, "AprovRedZ", false, {"PreValidAprov", "AprovRedZ"}, {}},
        Failure{"approve_reload_down", Command::Approve, "GetReducZ", false,
                {"PreValidAprov", "AprovRedZ", "GetReducZ"}, {"Operação realizada com sucesso."}},
        Failure{"cancel_call_refused", Command::Cancel, "CancRedZ", true, {"CancRedZ"}, {}},
        Failure{"cancel_call_down", Command::Cancel, "CancRedZ", false, {"CancRedZ"}, {}},
        Failure{"prevalidate_down", Command::PreValidate, "PreValidAprov", false, {"PreValidAprov"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
