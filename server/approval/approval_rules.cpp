/*
 * Checks a closing against its own totals, the previous closing of the same printer, its payments,
 * taxes, pending sales and release, and collects what is wrong as findings with a rule code, a
 * severity, a text and a help text. checkClosing runs the checks one after another on a context
 * the caller has filled; each appends to the same list and none reads what another wrote. Amounts
 * are whole cents, so totals are compared exactly, and only the tax amount has a tolerance.
 * firstError and hasError then tell errors from warnings. The last three functions build findings
 * for conditions that checkClosing does not test.
 */
#include "approval_rules.h"
#include "layouts/CodeValues.h"

#include <cmath>

namespace zel::server::approval {

namespace codes = zel::data::codes;

namespace {

QString money(Cents c) { return QStringLiteral("R$ ") + formatMoney(c); }

// For parts of a total that may be left blank: a missing one counts as nothing in the sum. Totals
// that must be present are tested before use instead.
Cents orZero(const std::optional<Cents>& v) { return v.value_or(0); }

void add(std::vector<Finding>& out, const char* rule, Severity s, QString text, QString help)
{
    out.push_back(Finding{QString::fromLatin1(rule), s, std::move(text), std::move(help)});
}

// Counters are digit texts ("000123"); anything else is not a counter.
std::optional<qint64> counterValue(const QString& text)
{
    const QString t = text.trimmed();
    // Eighteen digits fit a qint64 whatever they are, so neither the conversion nor the later
    // subtraction of two counters can overflow.
    if (t.isEmpty() || t.size() > 18)
        return std::nullopt;
    // Only the digits 0 to 9 pass, so a sign, a letter or an inner blank makes the text no
    // counter. Leading zeros are harmless: "000123" gives 123.
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return t.toLongLong();
}

// Reads ctx.previous without testing it, so callers must have returned already when there is no
// previous closing.
QString previousName(const ClosingContext& ctx)
{
    return QStringLiteral("da Redução Z anterior do ECF %1, de %2")
        .arg(ctx.closing.ecf.trimmed(), formatDate(ctx.previous->data));
}

} // namespace

QString formatDate(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString(); }

QString statusName(const QString& status)
{
    if (status == codes::StatusPendente) return QStringLiteral("Pendente");
    if (status == codes::StatusAprovado) return QStringLiteral("Aprovado");
    if (status == codes::StatusComErro) return QStringLiteral("Com Erro");
    // An unknown code is shown as it is, so the user's message still tells what is stored.
    return status.isEmpty() ? QStringLiteral("sem status") : status;
}

// Origins for which the grand total and the Z counter are checked; for others both checks leave
// without a finding. The match is exact, so origem must arrive without padding.
bool isPrinterOrigin(const QString& origem)
{
    return origem == QLatin1String("IMP") || origem == QLatin1String("KOR") || origem == QLatin1String("VSK");
}

void checkNetSales(const ClosingContext& ctx, std::vector<Finding>& out)
{
    const ClosingFacts& z = ctx.closing;
    // Without both totals there is nothing to compare, so their absence is the finding. Later
    // checks stay silent about a missing amount because of this one.
    if (!z.vendaBruta || !z.vendaLiquida) {
        add(out, "RZ01", Severity::Error,
            QStringLiteral("Venda bruta ou venda líquida não informada no fechamento."),
            QStringLiteral("Informe a venda bruta e a venda líquida do fechamento conforme a Redução Z/cupom."));
        return;
    }
    // For example, gross 1.000,00 less 50,00 cancelled and 20,00 discount plus 5,00 surcharge is
    // 100000 - 5000 - 2000 + 500 = 93500 cents, so the net sale must be 935,00.
    const Cents expected = *z.vendaBruta - orZero(z.cancelamentos) - orZero(z.descontos) + orZero(z.acrescimos);
    if (expected != *z.vendaLiquida)
        add(out, "RZ01", Severity::Error,
            QStringLiteral("Venda líquida (%1) difere da venda bruta menos cancelamentos e descontos mais acréscimos (%2).")
                .arg(money(*z.vendaLiquida), money(expected)),
            QStringLiteral("Confira na Redução Z/cupom a venda bruta, os cancelamentos, os descontos, os acréscimos e a venda líquida, e corrija o valor digitado errado."));
}

void checkInitialGrandTotal(const ClosingContext& ctx, std::vector<Finding>& out)
{
    const ClosingFacts& z = ctx.closing;
    // Leaves before the missing-total test, so a closing of another origin may have no grand
    // total.
    if (!isPrinterOrigin(z.origem))
        return;
    if (!z.grandeTotal) {
        add(out, "RZ02", Severity::Error,
            QStringLiteral("Grande total final não informado na Redução Z."),
            QStringLiteral("Informe o grande total final conforme a Redução Z impressa pelo ECF."));
        return;
    }
    if (!ctx.previous || !ctx.previous->grandeTotal || !z.vendaBruta)
        return;   // first closing of the printer, or nothing to compare with
    // The grand total keeps running across closings, so taking off the day's gross sale gives its
    // value at the start of the day: 15.000,00 less 1.200,00 is 13.800,00, which must be the
    // previous closing's final total.
    const Cents initial = *z.grandeTotal - *z.vendaBruta;
    const Cents previousFinal = *ctx.previous->grandeTotal;
    if (initial != previousFinal)
        add(out, "RZ02", Severity::Error,
            QStringLiteral("Grande total inicial (%1) difere do grande total final %2 (%3).")
                .arg(money(initial), previousName(ctx), money(previousFinal)),
            QStringLiteral("O grande total inicial (grande total final menos venda bruta) deve ser igual ao grande total final da Redução Z anterior do mesmo ECF. Verifique se falta alguma Redução Z ou se o grande total ou a venda bruta foram digitados errado."));
}

void checkZCounter(const ClosingContext& ctx, std::vector<Finding>& out)
{
    const ClosingFacts& z = ctx.closing;
    if (!isPrinterOrigin(z.origem))
        return;
    const auto current = counterValue(z.contadorZ);
    // Tested before looking at the previous closing, so even a printer's first closing needs a
    // readable counter.
    if (!current) {
        add(out, "RZ03", Severity::Error,
            QStringLiteral("Contador de Redução Z (CRZ) inválido: \"%1\".").arg(z.contadorZ),
            QStringLiteral("O contador de Redução Z deve conter apenas dígitos, conforme a Redução Z impressa pelo ECF."));
        return;
    }
    if (!ctx.previous)
        return;
    const auto previous = counterValue(ctx.previous->contadorZ);
    if (!previous)
        return;   // the previous closing carries its own finding
    const QString help = QStringLiteral("O contador de Redução Z deve ser o da Redução Z anterior do mesmo ECF mais um. Verifique se falta alguma Redução Z, se ela foi importada em duplicidade ou se o contador foi digitado errado.");
    // The three branches cover a repeated, a lower and a skipped counter. The one case left,
    // previous plus one, is correct and adds nothing.
    if (*current == *previous)
        add(out, "RZ03", Severity::Error,
            QStringLiteral("Contador de Redução Z (CRZ) %1 repete o %2.").arg(*current).arg(previousName(ctx)),
            help);
    else if (*current < *previous)
        add(out, "RZ03", Severity::Error,
            QStringLiteral("Contador de Redução Z (CRZ) %1 é menor que o %2 (%3).").arg(*current).arg(previousName(ctx)).arg(*previous),
            help);
    else if (*current > *previous + 1) {
        // Counts the closings between the two: from 123 to 126 the numbers 124 and 125 are absent,
        // and 126 - 123 - 1 gives 2.
        const qint64 missing = *current - *previous - 1;
        add(out, "RZ03", Severity::Error,
            QStringLiteral("Contador de Redução Z (CRZ) pulou de %1 para %2: %3 do ECF %4.")
                .arg(*previous).arg(*current)
                .arg(missing == 1 ? QStringLiteral("falta 1 Redução Z") : QStringLiteral("faltam %1 Reduções Z").arg(missing))
                .arg(z.ecf.trimmed()),
            help);
    }
}

void checkPaymentForms(const ClosingContext& ctx, std::vector<Finding>& out)
{
    const ClosingFacts& z = ctx.closing;
    if (!z.vendaLiquida)
        return;   // RZ01 already says so
    // With no payment lines the sum is 0, which passes for a closing with a net sale of zero and
    // is an error for any other amount.
    Cents sum = 0;
    for (const PaymentLine& p : ctx.payments)
        sum += p.valor;
    if (sum != *z.vendaLiquida)
        add(out, "RZ04", Severity::Error,
            QStringLiteral("Soma das formas de pagamento (%1) difere da venda líquida (%2).")
                .arg(money(sum), money(*z.vendaLiquida)),
            QStringLiteral("Confira as formas de pagamento do fechamento: a soma dos valores recebidos deve ser igual à venda líquida."));
}

void checkTaxBases(const ClosingContext& ctx, std::vector<Finding>& out)
{
    const ClosingFacts& z = ctx.closing;
    if (!z.vendaLiquida)
        return;
    // The untaxed parts belong to the net sale as much as the taxed bases: 100,00 substitution,
    // 50,00 exempt and a taxed base of 850,00 match a net sale of 1.000,00.
    Cents sum = orZero(z.substTrib) + orZero(z.isento) + orZero(z.naoIncid);
    for (const TaxLine& t : ctx.taxes)
        sum += t.base;
    if (sum != *z.vendaLiquida)
        add(out, "RZ05", Severity::Error,
            QStringLiteral("Soma das bases de cálculo dos impostos, substituição tributária, isentos e não incidência (%1) difere da venda líquida (%2).")
                .arg(money(sum), money(*z.vendaLiquida)),
            QStringLiteral("Confira os totalizadores de impostos do fechamento: as bases tributadas por alíquota, a substituição tributária, os isentos e a não incidência devem somar a venda líquida."));
}

void checkTaxAmounts(const ClosingContext& ctx, std::vector<Finding>& out)
{
    for (const TaxLine& t : ctx.taxes) {
        // base (cents) x rate (%) / 100, rounded to the cent; one cent of slack for the
        // printer's own truncation.
        const double exact = double(t.base) * t.aliquota / 100.0;
        // Must come before llround, whose result is unspecified when the value does not fit. The
        // bound of 1e17 cents lies well inside 64 bits, and a rate that is not a number fails
        // isfinite.
        if (!std::isfinite(exact) || std::fabs(exact) > kMaxMoney * 100.0)
            continue;   // no sensible rate: nothing to compare
        const Cents expected = static_cast<Cents>(std::llround(exact));
        // A base of 33,33 at 18% is 3333 * 18 / 100 = 599.94, rounded to 600 cents. A printer that
        // cuts off the fraction reports 5,99, one cent less, and passes; 5,98 gives a warning.
        if (std::llabs(expected - t.imposto) > 1)
            add(out, "RZ06", Severity::Warning,
                QStringLiteral("Imposto %1 de %2%: valor %3 difere da base vezes a alíquota (%4).")
                    .arg(t.sigla.trimmed(), QString::number(t.aliquota, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')),
                         money(t.imposto), money(expected)),
                QStringLiteral("Confira a base de cálculo, a alíquota e o valor do imposto na Redução Z/cupom."));
    }
}

void checkPendingSales(const ClosingContext& ctx, std::vector<Finding>& out)
{
    if (ctx.pendingSales <= 0)
        return;
    add(out, "RZ07", Severity::Error,
        ctx.pendingSales == 1
            ? QStringLiteral("Existe 1 venda pendente no dia do fechamento.")
            : QStringLiteral("Existem %1 vendas pendentes no dia do fechamento.").arg(ctx.pendingSales),
        QStringLiteral("Conclua ou cancele as vendas pendentes desse caixa nesse dia antes de aprovar o fechamento."));
}

void checkReleased(const ClosingContext& ctx, std::vector<Finding>& out)
{
    // Whatever is not Sim counts as not released, an empty value included. As a warning it does
    // not make hasError true.
    if (ctx.closing.liberado == codes::Sim)
        return;
    add(out, "RZ08", Severity::Warning,
        QStringLiteral("Fechamento não liberado para aprovação."),
        QStringLiteral("Libere o fechamento na coluna \"Lib. Aprovação\" antes de aprovar, ou confirme a aprovação mesmo assim."));
}

// A failed check does not stop the next ones, so the user gets the problems of a closing together.
// The order of the calls is the order of the findings and thereby decides which error firstError
// returns.
std::vector<Finding> checkClosing(const ClosingContext& ctx)
{
    std::vector<Finding> out;
    checkNetSales(ctx, out);
    checkInitialGrandTotal(ctx, out);
    checkZCounter(ctx, out);
    checkPaymentForms(ctx, out);
    checkTaxBases(ctx, out);
    checkTaxAmounts(ctx, out);
    checkPendingSales(ctx, out);
    checkReleased(ctx, out);
    return out;
}

bool hasError(const std::vector<Finding>& findings) { return firstError(findings) != nullptr; }

// Skips warnings and points into the given vector. The pointer is valid only while that vector
// lives unchanged, so the list must be kept in a variable and not passed as a temporary.
const Finding* firstError(const std::vector<Finding>& findings)
{
    for (const Finding& f : findings)
        if (f.severity == Severity::Error)
            return &f;
    return nullptr;
}

Finding notFoundFinding()
{
    return {QStringLiteral("RZ90"), Severity::Error,
            QStringLiteral("Fechamento não encontrado no servidor."),
            QStringLiteral("O fechamento pode ter sido excluído ou a chave foi alterada. Recarregue a lista de fechamentos.")};
}

// Takes the stored code, not its label; statusName turns it into the word shown.
Finding notPendingFinding(const QString& currentStatus)
{
    return {QStringLiteral("RZ91"), Severity::Error,
            QStringLiteral("Fechamento não está mais pendente (status atual: %1).").arg(statusName(currentStatus)),
            QStringLiteral("Outro usuário alterou o fechamento depois que a lista foi carregada. Recarregue a lista de fechamentos.")};
}

Finding otherBranchFinding(const QString& operatorBranch, const QString& closingBranch)
{
    return {QStringLiteral("RZ92"), Severity::Error,
            QStringLiteral("Operador vinculado à filial %1 não pode validar fechamentos da filial %2.").arg(operatorBranch, closingBranch),
            QStringLiteral("Somente fechamentos da filial à qual o operador está vinculado podem ser validados e aprovados.")};
}

} // namespace zel::server::approval
