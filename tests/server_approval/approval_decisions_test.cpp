/*
 * Checks the approval rules that need no database: lateness, release changes, reasons that block a
 * cancellation, and the sentence telling who last changed a status. Each test passes plain values
 * and compares the result, in several places down to the exact Portuguese text shown to the user.
 */
#include "approval_decisions.h"

#include <gtest/gtest.h>

using namespace zel::server::approval;

TEST(ApprovalDecisions, LateFlagCountsWholeDaysAfterTheClosing)
{
    // With a limit of 5, 6 December is 5 days after and on time, while 7 December is 6 days after
    // and late. A limit of 0 makes the next day late. An invalid closing date is not late.
    const QDate closing(2026, 12, 1);
    EXPECT_FALSE(isLate(closing, QDate(2026, 12, 1), 5));
    EXPECT_FALSE(isLate(closing, QDate(2026, 12, 6), 5));   // exactly 5 days: on time
    EXPECT_TRUE(isLate(closing, QDate(2026, 12, 7), 5));
    EXPECT_TRUE(isLate(closing, QDate(2026, 12, 2), 0));
    EXPECT_FALSE(isLate(closing, QDate(2026, 11, 30), 0));  // a closing dated ahead
    EXPECT_FALSE(isLate(QDate(), QDate(2026, 12, 7), 5));
}

TEST(ApprovalDecisions, ReleaseChanges)
{
    struct Case { ReleaseValues before, after; bool changes; bool refused; };
    // A valid release carries S with the connected operator's code, and taking one back needs N
    // with an empty operator, whoever released it.
    const Case cases[] = {
        {{"N", ""}, {"S", "OP1"}, true, false},     // release stamped by the signed-on operator
        {{"S", "OP1"}, {"N", ""}, true, false},     // taken back
        {{"S", "OP2"}, {"N", ""}, true, false},     // another's release taken back: audited
        {{"N", ""}, {"N", ""}, false, false},       // mark-only row
        {{"N", ""}, {"S", "OP2"}, true, true},      // stamped with another operator's code
        {{"N", ""}, {"S", ""}, true, true},         // no stamp
        {{"S", "OP1"}, {"N", "OP1"}, true, true},   // "N" keeping an operator
        {{"N", ""}, {"X", ""}, true, true},         // not a release value
        {{"S", "OP1"}, {"S", "OP2"}, true, true},   // re-stamp as someone else
    };
    for (const Case& c : cases) {
        // A refused change still reports changes as true, so a caller has to look at the error as
        // well before storing anything.
        const ReleaseCheck r = checkReleaseChange(c.before, c.after, "OP1");
        EXPECT_EQ(r.changes, c.changes) << c.after.liberado.toStdString() << c.after.operador.toStdString();
        EXPECT_EQ(!r.error.isEmpty(), c.refused) << r.error.toStdString();
    }
    EXPECT_EQ(checkReleaseChange({"N", ""}, {"S", "OP2"}, "OP1").error,
              "A liberação deve ser registrada com o código do operador conectado (OP1), não com \"OP2\".");
}

TEST(ApprovalDecisions, CancelBlockersFollowTheResultCatalog)
{
    // Without a released lot, a missing code, 0 and 9 do not block; the loop below shows that 1 to
    // 8 do.
    EXPECT_FALSE(cancelBlock(false, {}).has_value());
    EXPECT_FALSE(cancelBlock(false, "0").has_value());
    EXPECT_FALSE(cancelBlock(false, "9").has_value());

    // Code 1 would block by itself with the first text below, so getting Lot_Liber proves the
    // precedence.
    const auto lot = cancelBlock(true, "1");   // the released lot wins over documents
    ASSERT_TRUE(lot);
    EXPECT_EQ(lot->code, "Lot_Liber");
    EXPECT_EQ(lot->text, "Cancelamento Bloqueado. Lote contábil já foi liberado.");

    // The position gives the code: index 0 belongs to code 1, index 7 to code 8. The uneven
    // spacing and punctuation, such as the trailing space in the sixth text, is part of the exact
    // comparison and must not be tidied here alone.
    const char* texts[] = {
        "Cancelamento bloqueado. Documento possui boletos baixados.",
        "Cancelamento bloqueado. Documento possui vencimentos parcelados.",
        "Cancelamento bloqueado. Documento com vencimentos prorrogados.",
        "Cancelamento bloqueado. Documento com ajustes em boletos.",
        "Cancelamento bloqueado. Documento com boleto real.",
        "Cancelamento bloqueado.Documento relacionado à um boleto CNAB. ",
        "Cancelamento bloqueado. Documento com boleto associado.",
        "Cancelamento Bloqueado! Documento possui crédito já utilizado em um boleto financeiro.",
    };
    for (int i = 0; i < 8; ++i) {
        const QString code = QString::number(i + 1);
        const auto b = cancelBlock(false, code);
        // Stops the test before an empty optional is dereferenced.
        ASSERT_TRUE(b) << i;
        EXPECT_EQ(b->code, code);
        EXPECT_EQ(b->text, QString::fromUtf8(texts[i]));
    }
    EXPECT_TRUE(blockerText("S").isEmpty());
}

TEST(ApprovalDecisions, StatusChangeNamesWhoOnlyWhenItExplainsTheStoredStatus)
{
    // The 15 seconds are there to show that the text stops at the minutes, 09:30.
    const QDateTime at(QDate(2026, 12, 18), QTime(9, 30, 15));
    // An approval explains a stored A or E, and a cancellation explains P. Where the logged action
    // and the stored status disagree, the text is empty, so nobody is named for a change made
    // elsewhere. An operator without a name is shown by code, without parentheses.
    struct Case {
        const char* name;
        StatusChange change;
        const char* stored;
        const char* expected;
    } cases[] = {
        {"approved", {"APROVACAO", "OP1", "Operador Um", at}, "A", "Aprovado por OP1 (Operador Um) em 18/12/2026 às 09:30."},
        {"approved with error", {"APROVACAO", "OP1", "Operador Um", at}, "E", "Aprovado por OP1 (Operador Um) em 18/12/2026 às 09:30."},
        {"cancelled", {"CANCELAMENTO", "OP3", "", at}, "P", "Cancelado por OP3 em 18/12/2026 às 09:30."},
        {"approval then changed back outside", {"APROVACAO", "OP1", "Operador Um", at}, "P", ""},
        {"cancellation then approved outside", {"CANCELAMENTO", "OP1", "Operador Um", at}, "A", ""},
        {"release is no status change", {"LIBERACAO", "OP1", "Operador Um", at}, "P", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusChangeText(c.change, QString::fromLatin1(c.stored)), QString::fromUtf8(c.expected)) << c.name;
}
