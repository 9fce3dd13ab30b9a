#pragma once
// One fiscal document as the importer keeps it: what a closing needs of a receipt (NFC-e,
// CF-e SAT), of a cancellation, or of one Z reduction of a fiscal printer. Money in whole
// cents; rates in hundredths of a percent (18,00% = 1800).

#include <QDateTime>
#include <QString>

#include <vector>

namespace zel::server::import {

enum class DocumentKind {
    Nfce,   // authorised NFC-e (model 65)
    NfceCancel,   // cancellation event of an NFC-e
    Sat,   // CF-e SAT (model 59)
    SatCancel,   // cancellation CF-e
    PrinterZ,   // one Z reduction of a fiscal printer
};

// A tax line of one receipt or of one Z reduction: tax ("ICMS" or "ISS") and rate.
struct TaxPart {
    QString tax;   // "ICMS" or "ISS"
    qint64 rate = 0;   // hundredths of a percent
    qint64 base = 0;   // cents
    qint64 amount = 0;   // cents
};

// A payment: the standard payment code (tPag / cMP: "01" dinheiro, "03" crédito, ...).
struct PaymentPart {
    QString code;
    qint64 amount = 0;
};

struct FiscalDocument {
    DocumentKind kind = DocumentKind::Nfce;
    QString key;   // access key (44 digits); printers: "ECF <serial> CRZ <n> <day>"
    QString cancelsKey;   // cancellations: the key of the receipt they cancel
    QString cnpj;   // emitter
    QString series;   // NFC-e series; SAT serial (nserieSAT); printer serial
    QString registerNumber;   // SAT: numeroCaixa (the register the document carries)
    QString number;   // nNF / nCFe / CRZ
    QDateTime issued;   // local wall clock of emission (no zone): the closing's day
    qint64 gross = 0;   // vProd (printers: venda bruta)
    qint64 discount = 0;   // vDesc
    qint64 surcharge = 0;   // what vNF adds to vProd - vDesc (vOutro, vFrete, vSeg, ...)
    qint64 total = 0;   // vNF / vCFe (printers: net sales)
    qint64 cancelled = 0;   // printers: cancellations of the day
    qint64 substitution = 0;   // bases under tax substitution (ICMS ST)
    qint64 exempt = 0;   // exempt bases (and the reduced part of a reduced base)
    qint64 notTaxed = 0;   // bases with no incidence
    qint64 serviceTax = 0;   // ISSQN of the document
    std::vector<TaxPart> taxes;
    std::vector<PaymentPart> payments;
    // Printers: counters of the Z reduction.
    QString restartCounter;   // CRO
    QString operationCounter;   // COO
    bool hasGrandTotal = false;
    qint64 grandTotal = 0;
    QString customerId;   // dest CPF/CNPJ, when the receipt names the customer
    QString customerName;
};

// The result of reading one document: the document, or why it was refused.
struct ReadResult {
    bool ok = false;
    FiscalDocument doc;
    QString document;   // what names the document in a refusal (key, number)
    QString reason;   // Portuguese text of a refusal
};

}   // namespace zel::server::import
