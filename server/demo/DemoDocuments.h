#pragma once
// Sample fiscal documents of a small chain for a month (appserver --demo-documents DIR): the
// branches-and-registers CSV (masterdata/BranchImport.h), authorised NFC-e 4.00 (nfeProc with
// protNFe) and their cancellation events (procEventoNFe 110111), CF-e SAT 0.08 and their
// cancellation CF-e, and one PAF-ECF electronic file (R01, R02, R03, R07) per fiscal printer, as
// the shops' systems hand them over. Deterministic: the same plan writes the same bytes.
//
// Every amount is whole cents and every tax is exact to the cent (prices chosen so), so a
// day's closing passes every pre-validation rule, except the mistakes the plan plants: each
// on one register and day, listed in the report with the rule that catches it.

#include <QDate>
#include <QString>
#include <QStringList>

namespace zel::server {

struct DemoDocumentsPlan {
    QDate month;               // its first day; invalid: the month before the current one
    int nfcePerDay = 40;       // NFC-e per NFC-e register and day
    int satPerDay = 30;        // CF-e per SAT register and day
    int printerPerDay = 60;    // receipts counted into each printer's day
    bool nfceOnly = false;     // only the NFC-e registers' documents (the benchmark's folder)
    bool mistakes = true;      // plant the mistakes
    quint64 seed = 971;
};

struct DemoDocumentsReport {
    int nfce = 0;
    int nfceCancelled = 0;
    int sat = 0;
    int satCancelled = 0;
    int printerFiles = 0;
    int zReductions = 0;
    qint64 bytes = 0;
    // "RZ03 0102 003 2026-11-15 IMP: ..." one per planted mistake.
    QStringList cases;
};

// Writes under dir (created; files already there with the same names are replaced):
// filiais.csv, nfce/<branch>-<register>/<key>-procNFe.xml and <key>-procEventoNFe.xml,
// sat/<branch>-<register>/AD<key>.xml and ADC<key>.xml, ecf/<serial>-<yyyyMM>.txt, and
// demo-report.txt. std::runtime_error when a file cannot be written.
DemoDocumentsReport writeDemoDocuments(const QString& dir, const DemoDocumentsPlan& plan);

// appserver --demo-documents: writes them and prints the report; the exit status.
int runDemoDocuments(const QString& dir, int nfcePerDay);

} // namespace zel::server
