// CancRedZ against a real server: reversal, each blocker of the result catalog, refusals.

#include "ApprovalServerTest.h"

using namespace approvaltest;

namespace {

// Builds a closing on register 001 that already has an approval time. No lot comes with it, so
// tests add one where they need it. Closings of one branch sent together need different values of
// daysAgo, because their result rows are told apart by branch, register and day.
Closing approvedClosing(const QString& filial, const QString& ecf, int daysAgo, const QString& status = "A")
{
    Closing z = clean(filial, "001", ecf, QDate::currentDate().addDays(-daysAgo), 1, 0);
    z.status = status;
    // The fixed 09:00 lets a later check see that a refused cancellation left the value as it was.
    z.aprovadoEm = QDate::currentDate().toString("yyyy-MM-dd") + "T09:00:00.000";
    return z;
}

} // namespace

class CancRedZ : public ApprovalServerTest {};

// Runs the whole table in one call, so a blocked closing must not stop the ones beside it. S and 0
// both mean reversed: status back to P, approval date and lot number null, lot gone and one audit
// row. The other codes must leave closing, lot and audit as they were.
TEST_P(CancRedZ, ReversesUnlessBlocked)
{
    struct Case { const char* ecf; const char* status; bool lot; bool lotReleased; QStringList docs; const char* retorno; const char* erros; };
    // docs holds one code per document of the closing; empty and "0" do not block. A released lot
    // wins over a document: 000104 gives Lot_Liber despite its "1". With codes 7 and 3 together,
    // 000119 returns 3, though 7 was inserted first. The spacing inside the texts is compared
    // exactly.
    const Case cases[] = {
        {"000101", "A", true, false, {"", "0"}, "S", ""},
        {"000102", "E", false, false, {}, "0", ""},
        {"000103", "A", true, true, {}, "Lot_Liber", "Cancelamento Bloqueado. Lote contábil já foi liberado."},
        {"000104", "A", true, true, {"1"}, "Lot_Liber", "Cancelamento Bloqueado. Lote contábil já foi liberado."},
        {"000111", "A", true, false, {"1"}, "1", "Cancelamento bloqueado. Documento possui boletos baixados."},
        {"000112", "A", true, false, {"2"}, "2", "Cancelamento bloqueado. Documento possui vencimentos parcelados."},
        {"000113", "E", true, false, {"3"}, "3", "Cancelamento bloqueado. Documento com vencimentos prorrogados."},
        {"000114", "A", true, false, {"4"}, "4", "Cancelamento bloqueado. Documento com ajustes em boletos."},
        {"000115", "A", false, false, {"5"}, "5", "Cancelamento bloqueado. Documento com boleto real."},
        {"000116", "A", true, false, {"6"}, "6", "Cancelamento bloqueado.Documento relacionado à um boleto CNAB. "},
        {"000117", "A", true, false, {"7"}, "7", "Cancelamento bloqueado. Documento com boleto associado."},
        {"000118", "A", true, false, {"8"}, "8", "Cancelamento Bloqueado! Documento possui crédito já utilizado em um boleto financeiro."},
        {"000119", "A", true, false, {"", "7", "3"}, "3", "Cancelamento bloqueado. Documento com vencimentos prorrogados."},
    };
    std::vector<Closing> zs;
    int daysAgo = 3;   // one day each: a result row names branch, register and day
    for (const Case& c : cases)
        zs.push_back(approvedClosing("0001", c.ecf, daysAgo++, c.status));
    // Shares its day with the first case, so it sits on register 002 to keep the two apart.
    Closing pending = clean("0001", "002", "000120", today().addDays(-3), 1, 0);
    db->insert(zs);
    db->insert({pending});
    for (size_t i = 0; i < zs.size(); ++i) {
        if (cases[i].lot)
            db->lot(zs[i], cases[i].lotReleased);
        // Numbers the documents within a closing, giving 000119-0, 000119-1 and 000119-2 for the
        // last case.
        int n = 0;
        for (const QString& d : cases[i].docs)
            db->document(zs[i], QString("%1-%2").arg(cases[i].ecf).arg(n++), d);
    }
    start();

    auto rows = db->clientRows();
    mark(rows, zs);
    mark(rows, {pending});
    const Answer a = as("OP1")->cancel(packet(rows), "OP1");
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    const auto result = rowsOf(a.data);
    ASSERT_EQ(result.size(), zs.size());   // the pending closing is not processed

    for (size_t i = 0; i < zs.size(); ++i) {
        // Adds the printer of the case to a failure message from the loop body.
        SCOPED_TRACE(cases[i].ecf);
        const Row r = resultOf(result, zs[i]);
        EXPECT_EQ(r.value("Retorno").toString(), cases[i].retorno);
        EXPECT_EQ(r.value("ERROS").toString(), QString::fromUtf8(cases[i].erros));
        const bool done = QString(cases[i].retorno) == "S" || QString(cases[i].retorno) == "0";
        EXPECT_EQ(db->status(zs[i]), done ? QString("P") : QString(cases[i].status));
        EXPECT_EQ(db->count("AUDITORIA", zs[i]), done ? 1 : 0);
        if (done) {
            EXPECT_TRUE(db->field(zs[i], "DTFECHCUPOM").isNull());
            EXPECT_TRUE(db->field(zs[i], "NRLOTECTB").isNull());
            EXPECT_EQ(db->count("LOTECONTABIL", zs[i]), 0);
        } else {
            EXPECT_EQ(db->field(zs[i], "DTFECHCUPOM").toString(), zs[i].aprovadoEm);
            // 000115 has no lot from the start, so the expected count follows the setup.
            EXPECT_EQ(db->count("LOTECONTABIL", zs[i]), cases[i].lot ? 1 : 0);
        }
    }
    EXPECT_EQ(db->status(pending), "P");
}

// Each call changes the stored status, so the next one needs a new list; the old one would be
// refused as changed by another user.
TEST_P(CancRedZ, ApproveThenCancelThenApproveAgain)
{
    auto zs = chain("0001", "001", "000001", today().addDays(-2), 2);
    db->insert(zs);
    start();
    auto op1 = as("OP1");
    auto rows = db->clientRows();
    mark(rows, {zs[1]});
    ASSERT_EQ(resultOf(rowsOf(op1->approve(packet(rows), "OP1").data), zs[1]).value("Retorno").toString(), "S");

    rows = db->clientRows();   // reload, as the screen does
    mark(rows, {zs[1]});
    const auto cancelled = rowsOf(op1->cancel(packet(rows), "OP1").data);
    EXPECT_EQ(resultOf(cancelled, zs[1]).value("Retorno").toString(), "S");
    EXPECT_EQ(db->status(zs[1]), "P");
    EXPECT_EQ(db->count("LOTECONTABIL", zs[1]), 0);

    rows = db->clientRows();
    mark(rows, {zs[1]});
    EXPECT_EQ(resultOf(rowsOf(op1->approve(packet(rows), "OP1").data), zs[1]).value("Retorno").toString(), "S");
    // One, not two: the cancellation removed the first lot.
    EXPECT_EQ(db->count("LOTECONTABIL", zs[1]), 1);
    // Approval, cancellation and second approval each add a row; a cancellation does not remove
    // the earlier audit.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM AUDITORIA WHERE NRECFREDZ = '000001'").toInt(), 3);
}

TEST_P(CancRedZ, ChangedSinceLoadedAndOtherOperatorRefused)
{
    Closing a = approvedClosing("0001", "000201", 2);
    Closing b = approvedClosing("0001", "000202", 3);
    db->insert({a, b});
    db->lot(a, false);
    db->lot(b, false);
    start();
    auto rows = db->clientRows();
    mark(rows, {a, b});

    // The session is OP1's but the code is OP3's, so the whole call fails and the same rows can be
    // sent again below.
    const Answer refused = as("OP1")->cancel(packet(rows), "OP3");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(db->status(a), "A");

    // someone cancelled a meanwhile (and the lot went with it)
    db->exec("UPDATE REDUCAOZ SET IDSTATUS = 'P', DTFECHCUPOM = NULL, NRLOTECTB = NULL, NRVERSAO = NRVERSAO + 1"
             " WHERE NRECFREDZ = '000201'");
    // The closing a is out of date by now and gets N, while b, unchanged since loading, is still
    // cancelled.
    const Answer r = as("OP3")->cancel(packet(rows), "OP3");
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    const auto result = rowsOf(r.data);
    EXPECT_EQ(resultOf(result, a).value("Retorno").toString(), "N");
    EXPECT_TRUE(resultOf(result, a).value("ERROS").toString().startsWith("Fechamento alterado por outro usuário"));
    EXPECT_EQ(resultOf(result, b).value("Retorno").toString(), "S");
    EXPECT_EQ(db->scalar("SELECT CDOPERADOR FROM AUDITORIA WHERE NRECFREDZ = '000202'").toString(), "OP3");
}

ZEL_ON_BOTH_DATABASES(CancRedZ);
