#pragma once
// Fiscal pre-validation of one closing: pure functions over values already read from the
// database. Each rule is described, with its finding texts, in approval-rules.md.

#include "approval_money.h"
#include "layouts/CodeValues.h"

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace zel::server::approval {

namespace codes = zel::data::codes;

// The values of one closing the rules look at (money already in cents; null = not given).
struct ClosingFacts {
    QString filial, caixa, ecf;
    QDate data;
    QString status, origem, liberado;   // IDSTATUS, IDORIGEMREDZ, IDLIBERAPROV
    QString contadorZ;                  // NRREDREDZ
    std::optional<Cents> grandeTotal;   // VRGTREDZ (final)
    std::optional<Cents> vendaBruta;    // VRVENBRUREDZ
    std::optional<Cents> cancelamentos; // VRTOTCANREDZ
    std::optional<Cents> descontos;     // VRTOTDESREDZ
    std::optional<Cents> acrescimos;    // VRTOTACRREDZ
    std::optional<Cents> vendaLiquida;  // VRVENLIQREDZ
    std::optional<Cents> substTrib;     // VRSTRIBREDZ
    std::optional<Cents> isento;        // VRISENCREDZ
    std::optional<Cents> naoIncid;      // VRNINCIDREDZ
};

struct TaxLine {
    QString sigla;          // SGIMPOSTO
    double aliquota = 0;    // VRALIQIMPRZ, percent
    Cents base = 0;         // VRBCALCIMPRZ
    Cents imposto = 0;      // VRIMPOSTORZ
};

struct PaymentLine {
    QString tipo;           // CDTIPORECE
    Cents valor = 0;        // VRFORMPGTORZ
};

// Everything the rules need about one closing.
struct ClosingContext {
    ClosingFacts closing;
    std::optional<ClosingFacts> previous;   // previous closing of the same printer, if any
    std::vector<TaxLine> taxes;
    std::vector<PaymentLine> payments;
    int pendingSales = 0;                   // sales of the day still "P"
};

enum class Severity { Error, Warning };    // IDTPVALID "E" / "A"

struct Finding {
    QString rule;           // "RZ01".. (for logs and tests; not sent)
    Severity severity = Severity::Error;
    QString text;           // DSERRONFPRE
    QString help;           // DSAJUDA
};

inline QString validCode(Severity s) { return s == Severity::Error ? codes::ValidacaoErro : codes::ValidacaoAviso; }

// Closings of a fiscal printer (grand total and Z counter exist); NFC-e and SAT day totals
// have neither.
bool isPrinterOrigin(const QString& origem);

// The single rules, in the order checkClosing runs them. Each appends its findings.
void checkNetSales(const ClosingContext&, std::vector<Finding>&);          // RZ01
void checkInitialGrandTotal(const ClosingContext&, std::vector<Finding>&); // RZ02
void checkZCounter(const ClosingContext&, std::vector<Finding>&);          // RZ03
void checkPaymentForms(const ClosingContext&, std::vector<Finding>&);      // RZ04
void checkTaxBases(const ClosingContext&, std::vector<Finding>&);          // RZ05
void checkTaxAmounts(const ClosingContext&, std::vector<Finding>&);        // RZ06
void checkPendingSales(const ClosingContext&, std::vector<Finding>&);      // RZ07
void checkReleased(const ClosingContext&, std::vector<Finding>&);          // RZ08

std::vector<Finding> checkClosing(const ClosingContext&);

bool hasError(const std::vector<Finding>&);
const Finding* firstError(const std::vector<Finding>&);

// Findings the service itself raises before any rule can run.
Finding notFoundFinding();                                 // RZ90
Finding notPendingFinding(const QString& currentStatus);   // RZ91
Finding otherBranchFinding(const QString& operatorBranch, const QString& closingBranch); // RZ92

QString statusName(const QString& status);   // "Pendente", "Aprovado", "Com Erro"
QString formatDate(const QDate&);            // dd/MM/yyyy

} // namespace zel::server::approval
