// AprovRedZ against a real server: outcomes, what is stored, the late flag, refusals.

#include "ApprovalServerTest.h"

using namespace approvaltest;

// The tests share one path: closings are inserted, the server starts, the client's rows are loaded
// and marked, and the packet of rows goes to approve. The checks then look at the result rows and
// at the tables. Updates made between loading and sending play the part of other users.
class AprovRedZ : public ApprovalServerTest {};

// Puts four outcomes in one call: a clean closing and one with a mere RZ08 warning are approved,
// one with an RZ04 error is refused, and one already approved is left out of the result. A refused
// closing does not fail the call, so a.ok is true and Retorno carries the outcome of each row.
TEST_P(AprovRedZ, ApprovesCleanAndWarningOnlyClosingsAndRefusesErrors)
{
    auto p1 = chain("0001", "001", "000001", today().addDays(-2), 2);
    // The second closing of the chain is the one sent; the first stays unmarked and must still be
    // pending at the end.
    Closing& good = p1[1];
    auto p2 = chain("0001", "002", "000002", today().addDays(-2), 2);
    Closing& unreleased = p2[1];
    unreleased.liberado = "N";
    unreleased.operLib.clear();
    auto p3 = chain("0002", "001", "000003", today().addDays(-2), 2);
    Closing& wrong = p3[1];
    wrong.pays.pop_back();
    Closing approved = clean("0002", "002", "000004", today().addDays(-2), 1, 0);
    approved.status = "A";
    for (auto* p : {&p1, &p2, &p3})
        db->insert(*p);
    db->insert({approved});
    start();

    auto rows = db->clientRows();
    mark(rows, {good, unreleased, wrong, approved});
    auto op1 = as("OP1");
    const Answer a = op1->approve(packet(rows), "OP1");
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    const auto result = rowsOf(a.data);
    ASSERT_EQ(result.size(), 3u);   // the approved closing and the unmarked ones are not processed

    const Row g = resultOf(result, good);
    EXPECT_EQ(g.value("Retorno").toString(), "S");
    EXPECT_EQ(g.value("NMFILIAL").toString(), "Loja Centro");
    EXPECT_EQ(g.value("NMCAIXA").toString(), "Caixa 1");
    EXPECT_EQ(g.value("ERROS").toString(), "");
    EXPECT_EQ(g.value("IDERROCTB").toString(), "N");
    EXPECT_EQ(resultOf(result, unreleased).value("Retorno").toString(), "S");
    const Row w = resultOf(result, wrong);
    EXPECT_EQ(w.value("Retorno").toString(), "N");
    EXPECT_EQ(w.value("ERROS").toString(),
              "Pré-validação com erro: Soma das formas de pagamento (R$ 500,00) difere da venda líquida (R$ 987,00).");

    // stored: status, approval date, late flag, the lot, the audit row
    EXPECT_EQ(db->status(good), "A");
    EXPECT_EQ(db->field(good, "DTFECHCUPOM").toString().left(10), today().toString("yyyy-MM-dd"));
    EXPECT_EQ(db->field(good, "IDAPROVEXTEMP").toString(), "N");
    EXPECT_EQ(db->count("LOTECONTABIL", good), 1);
    // The closing points to its lot by number. Selecting the lot by printer is enough, because the
    // other closing of printer 000001 was not sent and has no lot.
    EXPECT_EQ(db->field(good, "NRLOTECTB").toLongLong(),
              db->scalar("SELECT NRLOTE FROM LOTECONTABIL WHERE NRECFREDZ = '000001'").toLongLong());
    // Lots hold currency units, not cents: net sales of 98700 cents appear as 987.0.
    EXPECT_DOUBLE_EQ(db->scalar("SELECT VRLOTE FROM LOTECONTABIL WHERE NRECFREDZ = '000001'").toDouble(), 987.0);
    // A new lot starts unreleased; CancRedZ refuses to cancel a closing once its lot is released.
    EXPECT_EQ(db->scalar("SELECT IDLIBERADO FROM LOTECONTABIL WHERE NRECFREDZ = '000001'").toString(), "N");
    EXPECT_EQ(db->count("AUDITORIA", good), 1);
    EXPECT_EQ(db->scalar("SELECT CDOPERADOR || '|' || DSACAO FROM AUDITORIA WHERE NRECFREDZ = '000001'").toString(),
              "OP1|APROVACAO");
    // The audit row holds the closing before and after the change, so the status must be P in the
    // first text and A in the second.
    EXPECT_TRUE(db->scalar("SELECT TXANTES FROM AUDITORIA WHERE NRECFREDZ = '000001'").toString().contains("\"IDSTATUS\":\"P\""));
    EXPECT_TRUE(db->scalar("SELECT TXDEPOIS FROM AUDITORIA WHERE NRECFREDZ = '000001'").toString().contains("\"IDSTATUS\":\"A\""));

    EXPECT_EQ(db->status(unreleased), "A");
    EXPECT_EQ(db->status(wrong), "P");
    EXPECT_EQ(db->count("LOTECONTABIL", wrong), 0);
    EXPECT_EQ(db->count("AUDITORIA", wrong), 0);
    EXPECT_EQ(db->status(approved), "A");
    EXPECT_EQ(db->status(p1[0]), "P");   // not marked
}

TEST_P(AprovRedZ, LateFlagAfterTheConfiguredDays)
{
    // First closings of their printers, so no chain rule applies; the server's default is
    // 5 days.
    Closing onTime = clean("0001", "001", "000011", today().addDays(-5), 1, 0);
    Closing late = clean("0001", "001", "000012", today().addDays(-6), 1, 0);
    Closing veryLate = clean("0001", "002", "000013", today().addDays(-60), 1, 0);
    db->insert({onTime, late, veryLate});
    start();
    auto rows = db->clientRows();
    mark(rows, {onTime, late, veryLate});
    const Answer a = as("OP1")->approve(packet(rows), "OP1");
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    // Being late does not block the approval; it is just recorded in the flag.
    for (const Row& r : rowsOf(a.data))
        EXPECT_EQ(r.value("Retorno").toString(), "S");
    // The limit itself is still on time: 5 days gives N and 6 gives S, so the age must exceed the
    // limit.
    EXPECT_EQ(db->field(onTime, "IDAPROVEXTEMP").toString(), "N");
    EXPECT_EQ(db->field(late, "IDAPROVEXTEMP").toString(), "S");
    EXPECT_EQ(db->field(veryLate, "IDAPROVEXTEMP").toString(), "S");
}

TEST_P(AprovRedZ, LateDaysComeFromTheServerOption)
{
    Closing sixDays = clean("0001", "001", "000011", today().addDays(-6), 1, 0);
    Closing elevenDays = clean("0001", "001", "000012", today().addDays(-11), 1, 0);
    db->insert({sixDays, elevenDays});
    // With a limit of 10, an age of 6 days gives N where the default of 5 would give S, which
    // shows that the option is read; 11 days shows that the flag is still set beyond it.
    server->start({"--late-days", "10"});
    auto rows = db->clientRows();
    mark(rows, {sixDays, elevenDays});
    const Answer a = as("OP1")->approve(packet(rows), "OP1");
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    EXPECT_EQ(db->field(sixDays, "IDAPROVEXTEMP").toString(), "N");
    EXPECT_EQ(db->field(elevenDays, "IDAPROVEXTEMP").toString(), "S");
}

// Staleness is judged per closing: the unchanged zs[0] is approved in the same call that refuses
// the three changed ones.
TEST_P(AprovRedZ, ClosingChangedSinceLoadedIsRefusedNotOverwritten)
{
    auto zs = chain("0001", "001", "000001", today().addDays(-4), 4);
    db->insert(zs);
    start();
    auto rows = db->clientRows();
    // The marks go on rows loaded before the updates below, so the packet carries the old state.
    mark(rows, zs);
    // After the client loaded: someone took back a release, someone approved one, an
    // import corrected a counter.
    db->exec("UPDATE REDUCAOZ SET IDLIBERAPROV = 'N', CDOPERLIBERCUPOM = NULL, NRVERSAO = NRVERSAO + 1 WHERE DTREDUCAOZ = ?",
             {sqlDay(zs[1].day)});
    // The fixed old date makes an overwrite visible: a second approval would store the current
    // date here.
    db->exec("UPDATE REDUCAOZ SET IDSTATUS = 'A', DTFECHCUPOM = '2026-01-01T10:00:00.000', NRVERSAO = NRVERSAO + 1"
             " WHERE DTREDUCAOZ = ?", {sqlDay(zs[2].day)});
    // Neither status nor release changes here, so a changed counter must be enough for a refusal.
    // Like the other updates, this one raises NRVERSAO too.
    db->exec("UPDATE REDUCAOZ SET NRLEITREDZ = '000011', NRVERSAO = NRVERSAO + 1 WHERE DTREDUCAOZ = ?", {sqlDay(zs[3].day)});

    const Answer a = as("OP1")->approve(packet(rows), "OP1");
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    const auto result = rowsOf(a.data);
    EXPECT_EQ(resultOf(result, zs[0]).value("Retorno").toString(), "S");
    for (int i = 1; i < 4; ++i) {
        const Row r = resultOf(result, zs[size_t(i)]);
        EXPECT_EQ(r.value("Retorno").toString(), "N") << i;
        EXPECT_TRUE(r.value("ERROS").toString().startsWith("Fechamento alterado por outro usuário")) << i;
        EXPECT_EQ(db->count("LOTECONTABIL", zs[size_t(i)]), 0);
    }
    // The refusal names the field that changed, here the release withdrawn from zs[1].
    EXPECT_TRUE(resultOf(result, zs[1]).value("ERROS").toString().contains("Lib. Aprovação"));
    EXPECT_EQ(db->status(zs[1]), "P");
    EXPECT_EQ(db->field(zs[2], "DTFECHCUPOM").toString(), "2026-01-01T10:00:00.000");   // not overwritten
    EXPECT_EQ(db->status(zs[3]), "P");
}

TEST_P(AprovRedZ, AnotherOperatorsCodeIsRefused)
{
    auto zs = chain("0001", "001", "000001", today().addDays(-1), 1);
    db->insert(zs);
    start();
    auto rows = db->clientRows();
    mark(rows, zs);
    auto op1 = as("OP1");
    // Another operator, no operator and the session's own code in lower case: the comparison is
    // exact. A mismatch fails the whole call, not single rows, so no closing is processed.
    for (const QString& code : {QString("OP3"), QString(""), QString("op1")}) {
        const Answer a = op1->approve(packet(rows), code);
        EXPECT_FALSE(a.ok) << code.toStdString();
        EXPECT_TRUE(a.message.contains("não é o operador da sessão")) << a.message.toStdString();
    }
    EXPECT_EQ(db->status(zs[0]), "P");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE CDFILIAL IS NOT NULL").toInt(), 0);
}

// OP2 belongs to branch 0002. The limit applies row by row: the call succeeds, the closing of its
// own branch is approved and the other one gets N.
TEST_P(AprovRedZ, BoundOperatorApprovesOnlyItsBranch)
{
    Closing own = clean("0002", "001", "000021", today().addDays(-1), 1, 0);
    Closing other = clean("0001", "001", "000022", today().addDays(-1), 1, 0);
    db->insert({own, other});
    start();
    auto rows = db->clientRows();
    mark(rows, {own, other});
    const Answer a = as("OP2")->approve(packet(rows), "OP2");
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    const auto result = rowsOf(a.data);
    EXPECT_EQ(resultOf(result, own).value("Retorno").toString(), "S");
    EXPECT_EQ(resultOf(result, other).value("Retorno").toString(), "N");
    EXPECT_EQ(resultOf(result, other).value("ERROS").toString(),
              "Operador vinculado à filial 0002 não pode aprovar fechamentos da filial 0001.");
    // The refusal names nothing of the other branch (PesqCaixa would not show it either).
    EXPECT_EQ(resultOf(result, other).value("NMFILIAL").toString(), "");
    EXPECT_EQ(resultOf(result, other).value("NMCAIXA").toString(), "");
    EXPECT_EQ(resultOf(result, own).value("NMFILIAL").toString(), "Loja Norte");
    EXPECT_EQ(db->status(other), "P");
    EXPECT_EQ(db->status(own), "A");
}

// The answer of an approval was lost and the user sends the same list again: the refusal
// says who approved (or cancelled) the closing and when, so the user knows it is done.
TEST_P(AprovRedZ, ARetryAfterALostAnswerNamesWhoDidItAndWhen)
{
    auto zs = chain("0001", "001", "000001", today().addDays(-2), 2);
    db->insert(zs);
    start();
    auto rows = db->clientRows();
    mark(rows, {zs[1]});
    // Kept as bytes so that the second call sends exactly the same list, in which the closing is
    // still pending.
    const QByteArray sent = packet(rows);
    auto op1 = as("OP1");
    ASSERT_EQ(resultOf(rowsOf(op1->approve(sent, "OP1").data), zs[1]).value("Retorno").toString(), "S");
    const QString day = QDate::currentDate().toString("dd/MM/yyyy");

    const Row again = resultOf(rowsOf(op1->approve(sent, "OP1").data), zs[1]);
    EXPECT_EQ(again.value("Retorno").toString(), "N");
    const QString text = again.value("ERROS").toString();
    EXPECT_TRUE(text.startsWith("Fechamento alterado por outro usuário depois que a lista foi carregada (")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" Aprovado por OP1 (Operador Um) em %1 às ").arg(day))) << text.toStdString();
    EXPECT_EQ(db->count("LOTECONTABIL", zs[1]), 1);

    // The pre-validation of the same list says it too.
    const PreValid pv = parsePreValid(op1->preValid(sent).data);
    ASSERT_EQ(pv.findings.size(), 1u);
    EXPECT_TRUE(pv.findings[0].value("DSERRONFPRE").toString().contains("Aprovado por OP1 (Operador Um) em " + day))
        << pv.findings[0].value("DSERRONFPRE").toString().toStdString();

    // A cancellation whose answer was lost, sent again by another operator's screen.
    rows = db->clientRows();
    mark(rows, {zs[1]});
    const QByteArray approvedList = packet(rows);
    auto op3 = as("OP3");
    ASSERT_TRUE(op3->cancel(approvedList, "OP3").ok);
    // OP3 has just cancelled with the same bytes, so for OP1 the list is out of date. The text
    // names OP3, who acted last, not OP1, who approved.
    const Row cancelled = resultOf(rowsOf(op1->cancel(approvedList, "OP1").data), zs[1]);
    EXPECT_EQ(cancelled.value("Retorno").toString(), "N");
    EXPECT_TRUE(cancelled.value("ERROS").toString().contains(QStringLiteral("Cancelado por OP3 (Operador Três) em %1").arg(day)))
        << cancelled.value("ERROS").toString().toStdString();

    // Another field changed, status as the list has it: no one to name.
    db->exec("UPDATE REDUCAOZ SET NRLEITREDZ = '000099', NRVERSAO = NRVERSAO + 1 WHERE DTREDUCAOZ = ?", {sqlDay(zs[0].day)});
    // Loaded after the first update and outdated by the second: the list has counter 000099, the
    // table 000098, and both have status P.
    rows = db->clientRows();
    mark(rows, {zs[0]});
    db->exec("UPDATE REDUCAOZ SET NRLEITREDZ = '000098', NRVERSAO = NRVERSAO + 1 WHERE DTREDUCAOZ = ?", {sqlDay(zs[0].day)});
    const QString other = resultOf(rowsOf(op1->approve(packet(rows), "OP1").data), zs[0]).value("ERROS").toString();
    // With no approval or cancellation to report, the text ends with the advice to reload and has
    // no name after it.
    EXPECT_TRUE(other.endsWith("Recarregue a lista e tente novamente.")) << other.toStdString();
}

// TEST_P bodies run once their suite is instantiated, here for both databases.
ZEL_ON_BOTH_DATABASES(AprovRedZ);
