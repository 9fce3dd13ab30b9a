/*
 * Checks the approval rules in memory, with no server or database. A consistent closing is built
 * first; each case of the table changes something in it, runs checkClosing and compares the
 * findings as rule and severity codes, so a lacking or an extra finding fails the case. Amounts
 * are whole cents, and an empty optional stands for a value not informed. The remaining tests
 * cover the conversion to cents, the money texts and the helpers that look for errors in a list.
 */
#include "approval_rules.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zel::server::approval;

namespace {

// A printer closing on which every rule passes: 1.000,00 gross, 10,00 cancelled, 5,00
// discount, 2,00 surcharge -> 987,00 net; grand total 50.000,00 after 49.000,00.
ClosingContext cleanContext()
{
    // The figures have to agree with each other, or unrelated rules would trip in the cases built
    // on them. Tax bases 60000 + 20000 plus 10000, 5000 and 3700 give 98700, as do payments of
    // 50000 + 48700; tax is 18% of 60000 = 10800 and 7% of 20000 = 1400.
    ClosingContext c;
    ClosingFacts& z = c.closing;
    z.filial = "0001"; z.caixa = "001"; z.ecf = "000007"; z.data = QDate(2026, 12, 5);
    z.status = "P"; z.origem = "IMP"; z.liberado = "S"; z.contadorZ = "000124";
    z.grandeTotal = 5000000; z.vendaBruta = 100000; z.cancelamentos = 1000; z.descontos = 500;
    z.acrescimos = 200; z.vendaLiquida = 98700; z.substTrib = 10000; z.isento = 5000; z.naoIncid = 3700;

    // Copied from the finished closing so that branch and printer match; day, Z counter and grand
    // total then go back one step. 5000000 less the day's gross of 100000 is the 4900000 set here.
    ClosingFacts p = z;
    p.data = QDate(2026, 12, 4); p.contadorZ = "000123"; p.grandeTotal = 4900000;
    c.previous = p;

    c.taxes = {{"ICMS", 18.0, 60000, 10800}, {"ICMS", 7.0, 20000, 1400}};
    c.payments = {{"001", 50000}, {"002", 48700}};
    return c;
}

std::vector<QString> rulesOf(const std::vector<Finding>& f)
{
    std::vector<QString> out;
    for (const Finding& x : f)
        out.push_back(x.rule + ":" + validCode(x.severity));
    return out;
}

} // namespace

TEST(ApprovalRules, CleanClosingHasNoFinding)
{
    EXPECT_TRUE(checkClosing(cleanContext()).empty());
}

struct RuleCase {
    const char* name;
    std::function<void(ClosingContext&)> change;
    std::vector<QString> expected;   // rule:severity, in order
    // Null skips the text and help checks, which suits cases that expect no finding or look at the
    // codes alone.
    const char* textPart;            // part of the first finding's text
};

class EachRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(EachRule, TripsExactlyItsFinding)
{
    ClosingContext c = cleanContext();
    GetParam().change(c);
    const auto findings = checkClosing(c);
    EXPECT_EQ(rulesOf(findings), GetParam().expected);
    if (!findings.empty() && GetParam().textPart) {
        EXPECT_TRUE(findings.front().text.contains(QString::fromUtf8(GetParam().textPart)))
            << findings.front().text.toStdString();
        EXPECT_FALSE(findings.front().help.isEmpty());
        // Text and help may have 300 characters each; this is checked on the first finding of
        // cases that give a text part.
        EXPECT_LE(findings.front().text.size(), 300);
        EXPECT_LE(findings.front().help.size(), 300);
    }
}

// A case also shows what must stay quiet: with net sales missing, RZ04 and RZ05 report nothing. A
// missing surcharge counts as zero: 100000 - 1000 - 500 = 98500. Counters compare as numbers, so
// going from "0100" to "000124" leaves 101 to 123, 23 closings, missing. RZ06 allows one cent:
// 10799 against 10800 passes, while 10700 gives a warning.
INSTANTIATE_TEST_SUITE_P(Cases, EachRule, ::testing::Values(
    // net sales moved by one cent: RZ01, and the sums compared with it follow
    RuleCase{"NetSalesOffByOneCent", [](ClosingContext& c) { *c.closing.descontos += 1; },
             {"RZ01:E"}, "Venda líquida (R$ 987,00) difere da venda bruta menos cancelamentos e descontos mais acréscimos (R$ 986,99)"},
    RuleCase{"SurchargeIgnored", [](ClosingContext& c) { c.closing.acrescimos.reset(); },
             {"RZ01:E"}, "R$ 985,00"},
    RuleCase{"NetSalesMissing", [](ClosingContext& c) { c.closing.vendaLiquida.reset(); },
             {"RZ01:E"}, "não informada"},
    RuleCase{"InitialGrandTotalDiffers", [](ClosingContext& c) { c.previous->grandeTotal = 4899999; },
             {"RZ02:E"}, "Grande total inicial (R$ 49.000,00) difere do grande total final da Redução Z anterior do ECF 000007, de 04/12/2026 (R$ 48.999,99)"},
    RuleCase{"GrandTotalMissing", [](ClosingContext& c) { c.closing.grandeTotal.reset(); },
             {"RZ02:E"}, "Grande total final não informado"},
    RuleCase{"FirstClosingOfPrinter", [](ClosingContext& c) { c.previous.reset(); }, {}, nullptr},
    RuleCase{"ZCounterRepeats", [](ClosingContext& c) { c.previous->contadorZ = "124"; },
             {"RZ03:E"}, "Contador de Redução Z (CRZ) 124 repete o da Redução Z anterior do ECF 000007, de 04/12/2026"},
    RuleCase{"ZCounterGapOfOne", [](ClosingContext& c) { c.previous->contadorZ = "122"; },
             {"RZ03:E"}, "pulou de 122 para 124: falta 1 Redução Z do ECF 000007"},
    RuleCase{"ZCounterGapOfMany", [](ClosingContext& c) { c.previous->contadorZ = "0100"; },
             {"RZ03:E"}, "faltam 23 Reduções Z"},
    RuleCase{"ZCounterBackwards", [](ClosingContext& c) { c.previous->contadorZ = "200"; },
             {"RZ03:E"}, "124 é menor que o da Redução Z anterior do ECF 000007, de 04/12/2026 (200)"},
    RuleCase{"ZCounterNotDigits", [](ClosingContext& c) { c.closing.contadorZ = "12A"; },
             {"RZ03:E"}, "inválido: \"12A\""},
    RuleCase{"PaymentFormsShort", [](ClosingContext& c) { c.payments.pop_back(); },
             {"RZ04:E"}, "Soma das formas de pagamento (R$ 500,00) difere da venda líquida (R$ 987,00)"},
    RuleCase{"NoPaymentForms", [](ClosingContext& c) { c.payments.clear(); },
             {"RZ04:E"}, "(R$ 0,00)"},
    RuleCase{"TaxBasesShort", [](ClosingContext& c) { c.closing.isento.reset(); },
             {"RZ05:E"}, "(R$ 937,00) difere da venda líquida (R$ 987,00)"},
    RuleCase{"TaxAmountWrong", [](ClosingContext& c) { c.taxes[0].imposto = 10700; },
             {"RZ06:A"}, "Imposto ICMS de 18,00%: valor R$ 107,00 difere da base vezes a alíquota (R$ 108,00)"},
    RuleCase{"TaxAmountOneCentSlack", [](ClosingContext& c) { c.taxes[0].imposto = 10799; }, {}, nullptr},
    RuleCase{"OnePendingSale", [](ClosingContext& c) { c.pendingSales = 1; },
             {"RZ07:E"}, "Existe 1 venda pendente no dia do fechamento."},
    RuleCase{"PendingSales", [](ClosingContext& c) { c.pendingSales = 3; },
             {"RZ07:E"}, "Existem 3 vendas pendentes no dia do fechamento."},
    RuleCase{"NotReleased", [](ClosingContext& c) { c.closing.liberado = "N"; },
             {"RZ08:A"}, "Fechamento não liberado para aprovação."},
    RuleCase{"ReleaseEmpty", [](ClosingContext& c) { c.closing.liberado.clear(); }, {"RZ08:A"}, nullptr},
    // electronic receipts have no grand total or Z counter
    RuleCase{"NfceSkipsPrinterRules", [](ClosingContext& c) {
                 // An empty grand total trips RZ02 on a printer closing, as GrandTotalMissing
                 // shows; with this origin it must not.
                 c.closing.origem = "NFCE"; c.closing.grandeTotal.reset(); c.closing.contadorZ.clear();
                 c.previous.reset(); }, {}, nullptr},
    RuleCase{"SatStillChecksSums", [](ClosingContext& c) {
                 c.closing.origem = "SAT"; c.previous.reset(); c.payments.pop_back(); c.pendingSales = 2; },
             {"RZ04:E", "RZ07:E"}, nullptr},
    RuleCase{"SeveralAtOnce", [](ClosingContext& c) {
                 // The second tax falls from 1400 to 0. Findings come in rule order, errors and
                 // warnings mixed, whatever the order of the changes.
                 c.previous->contadorZ = "124"; c.closing.liberado = "N"; c.taxes[1].imposto = 0; },
             {"RZ03:E", "RZ06:A", "RZ08:A"}, nullptr}
), [](const auto& info) { return std::string(info.param.name); });

TEST(ApprovalRules, MoneyIsComparedInCentsNotRawDoubles)
{
    // 0,30 - 0,10 - 0,20 is not 0 in doubles; it is in cents.
    const double gross = 0.3, cancelled = 0.1, discount = 0.2;
    // Guards the premise: if the raw subtraction gave exactly 0, the test would pass without
    // proving that cents are used.
    ASSERT_NE(gross - cancelled - discount, 0.0);
    ClosingContext c = cleanContext();
    // Takes away what no longer fits the new amounts: the previous closing, the taxes and the
    // payments, whose sums must now equal net sales of 0. In cents the net is 30 - 10 - 20 + 0 =
    // 0.
    c.closing.origem = "NFCE"; c.previous.reset(); c.taxes.clear(); c.payments.clear();
    c.closing.vendaBruta = toCents(gross); c.closing.cancelamentos = toCents(cancelled);
    c.closing.descontos = toCents(discount); c.closing.acrescimos = toCents(0.0);
    c.closing.vendaLiquida = toCents(0.0);
    c.closing.substTrib = c.closing.isento = c.closing.naoIncid = 0;
    EXPECT_TRUE(checkClosing(c).empty());
}

TEST(ApprovalRules, CentsAndMoneyTexts)
{
    EXPECT_EQ(toCents(0.1 + 0.2), 30);
    // Half a cent rounds away from zero: -0.5 becomes -1, and 123456789.5 in the next line becomes
    // 123456790.
    EXPECT_EQ(toCents(-0.005), -1);
    EXPECT_EQ(toCents(1234567.895), 123456790);
    EXPECT_EQ(toCents(QVariant()), std::nullopt);
    EXPECT_EQ(toCents(QVariant(QStringLiteral("12.5"))), 1250);
    EXPECT_EQ(toCents(QVariant(QStringLiteral("doze"))), std::nullopt);
    EXPECT_EQ(toCents(QVariant(1e300)), std::nullopt);
    EXPECT_EQ(toCents(QVariant(std::nan(""))), std::nullopt);
    EXPECT_EQ(formatMoney(0), "0,00");
    // -5 / 100 is 0 in integers and has no sign, so the minus must be kept apart from the whole
    // part.
    EXPECT_EQ(formatMoney(-5), "-0,05");
    EXPECT_EQ(formatMoney(123456789), "1.234.567,89");
    EXPECT_EQ(formatMoney(100000), "1.000,00");
}

TEST(ApprovalRules, ServiceFindingsAreErrors)
{
    EXPECT_EQ(notFoundFinding().severity, Severity::Error);
    EXPECT_EQ(notPendingFinding("A").text, "Fechamento não está mais pendente (status atual: Aprovado).");
    EXPECT_EQ(otherBranchFinding("0001", "0002").text,
              "Operador vinculado à filial 0001 não pode validar fechamentos da filial 0002.");
    std::vector<Finding> f{checkClosing(cleanContext())};
    EXPECT_FALSE(hasError(f));
    f.push_back({"RZ08", Severity::Warning, "w", "h"});
    EXPECT_FALSE(hasError(f));
    f.push_back(notFoundFinding());
    ASSERT_TRUE(hasError(f));
    // The warning stands first in the list, so this shows that firstError passes over it to the
    // RZ90 added last.
    EXPECT_EQ(firstError(f)->rule, "RZ90");
}
